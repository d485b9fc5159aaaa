#pragma once

// Sound assets looked up by name, with a stop-all. The sounds are not files:
// each is synthesised in code at start-up (tones, noise and envelopes).

#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kh/platform/runtime/sound_player.h"

struct Mix_Chunk;

namespace kh {

// Sample rate of the synthesised sounds: 16-bit signed, mono.
inline constexpr int kSoundSampleRate = 44100;

// The samples of a named sound; empty for an unknown name.
[[nodiscard]] std::vector<std::int16_t> synthesizeSound(const std::string& name);
// Writes 16-bit mono PCM as a WAV file. Throws std::runtime_error naming the
// file when it cannot be written.
void writeWav(const std::string& path, const std::vector<std::int16_t>& samples,
              int sampleRate = kSoundSampleRate);
// Writes the named sound as a WAV file; throws std::invalid_argument for an
// unknown name.
void writeSoundWav(const std::string& name, const std::string& path);

// Headless: remembers which sounds were started, for tests and play scripts.
class RecordingSound : public SoundPlayer {
 public:
  void play(const std::string& name) override;
  void stopAll() override { ++stopAllCount_; }

  // Names started since the last call, in order.
  std::vector<std::string> takeStarted();
  [[nodiscard]] int stopAllCount() const { return stopAllCount_; }
  [[nodiscard]] std::vector<std::string> names() const { return soundNames(); }

 private:
  std::vector<std::string> started_;
  int stopAllCount_{0};
};

enum class Mute { Off, On };

// Plays through the audio device, and records like RecordingSound. When the
// device cannot be opened it stays silent and only records. Muted, play does
// nothing at all.
class MixerSound : public RecordingSound {
 public:
  static constexpr int kChannels = 16;

  explicit MixerSound(Mute mute = Mute::Off);
  ~MixerSound() override;
  MixerSound(const MixerSound&) = delete;
  MixerSound& operator=(const MixerSound&) = delete;

  void play(const std::string& name) override;
  void stopAll() override;

  [[nodiscard]] bool audioOpen() const { return open_; }
  [[nodiscard]] bool muted() const { return mute_ == Mute::On; }
  void setMute(Mute mute) { mute_ = mute; }
  // Channels playing now; 0 when the device is not open.
  [[nodiscard]] int playingChannels() const;

  // Called once a turn of the main loop: after kSilenceBeforeCloseMs with
  // nothing playing the device is closed, so that its thread stops waking to
  // mix silence; the next play opens it again before it starts.
  static constexpr std::uint64_t kSilenceBeforeCloseMs = 3000;
  void closeWhenSilent(std::uint64_t nowMs);
  // Whether the device is open now (audioOpen: whether it can be).
  [[nodiscard]] bool deviceOpen() const { return deviceOpen_; }

 private:
  struct Asset {
    std::string name;
    std::vector<std::int16_t> samples;  // owned here; the chunk points into it
    Mix_Chunk* chunk{nullptr};
  };
  bool openDevice();
  void closeDevice();

  Mute mute_;
  bool open_{false};
  bool deviceOpen_{false};
  std::optional<std::uint64_t> silentSince_;  // ms, while the device is open and silent
  std::vector<Asset> assets_;
  std::thread closer_;  // closing the device, which takes a while
};

}  // namespace kh
