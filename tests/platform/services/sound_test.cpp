/*
 * Checks that named sounds are synthesized, written to WAV files and played or recorded as asked.
 * The WAV test uses synthesizeSound as its reference, which works because equal calls give equal
 * samples. Player tests start sounds by name and read them back with takeStarted, which empties
 * the list, so a read covers only what was started since the last one. Mixer tests choose SDL's
 * audio driver through the environment, so ScopedEnv must be constructed before MixerSound. Time
 * is handed to closeWhenSilent as a number, so no test waits for the clock.
 */
#include "kh/platform/services/sound.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kh {
namespace {

using Names = std::vector<std::string>;

// Sets an environment variable for one scope and restores it afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied before setenv runs, because changing the variable may invalidate the
    // pointer that getenv returned.
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value, 1);
  }
  ~ScopedEnv() {
    if (old_.empty()) {
      unsetenv(name_);
    } else {
      setenv(name_, old_.c_str(), 1);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive this object; the tests pass string
  // literals.
  const char* name_;
  std::string old_;
};

// Loudness as a share of full scale: samples all at 32767 give 1, silence gives 0. An empty sound
// also gives 0 instead of dividing by zero.
double rms(const std::vector<std::int16_t>& s) {
  double sum = 0;
  for (auto v : s) sum += double(v) * v;
  return s.empty() ? 0 : std::sqrt(sum / double(s.size())) / 32767.0;
}

TEST(Sound, RecordingKeepsOrderIgnoresUnknownAndCountsStopAll) {
  RecordingSound sound;
  // Names match exactly, so "button" is as unknown as "Nope" or the empty name, and three of the
  // six calls are recorded.
  for (const char* n : {"Button", "Door", "Nope", "Button", "button", ""}) sound.play(n);
  EXPECT_EQ(sound.takeStarted(), (Names{"Button", "Door", "Button"}));
  EXPECT_TRUE(sound.takeStarted().empty());
  sound.play("Win");
  sound.stopAll();
  sound.stopAll();
  EXPECT_EQ(sound.stopAllCount(), 2);
  EXPECT_EQ(sound.takeStarted(), Names{"Win"});  // stopAll does not forget what was started
}

TEST(Sound, SynthesizedSoundsAreAudibleWithTheirLengthsAndQuietEnds) {
  const std::vector<std::pair<std::string, int>> expected = {
      {"Button", 40}, {"Drawer", 520}, {"Unlock", 320},  {"Pickup", 160},    {"Wrong", 380},
      {"Door", 900},  {"Win", 760},    {"BigBell", 900}, {"SmallBell", 600}, {"WheelClick", 60},
  };
  Names names;
  for (const auto& [name, ms] : expected) names.push_back(name);
  // The order is compared too, so a new sound has to be added to the table at the same place.
  EXPECT_EQ(soundNames(), names);
  for (const auto& [name, ms] : expected) {
    SCOPED_TRACE(name);
    const auto s = synthesizeSound(name);
    // Multiplying before dividing matters in whole numbers, as 40 / 1000 alone would be 0. At
    // 44100 samples a second, for example, 40 ms would be 1764 samples.
    EXPECT_EQ(s.size(), size_t(ms) * kSoundSampleRate / 1000);
    EXPECT_GT(rms(s), 0.02);
    int peak = 0;
    for (auto v : s) peak = std::max(peak, std::abs(int(v)));
    EXPECT_GT(peak, 0.3 * 32767);
    EXPECT_LT(std::abs(int(s.front())) + std::abs(int(s.back())), 200);  // no click at the ends
    EXPECT_EQ(synthesizeSound(name), s);                                 // the same every time
  }
  EXPECT_TRUE(synthesizeSound("Nope").empty());
}

TEST(Sound, WavFileHoldsTheSound) {
  // The process id in the folder name keeps test runs at the same time apart.
  const auto dir =
      std::filesystem::temp_directory_path() / ("kh_sound_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto path = (dir / "door.wav").string();
  writeSoundWav("Door", path);

  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto samples = synthesizeSound("Door");
  // The header takes 44 bytes and a sample takes two. A wrong size ends the test here, since the
  // reads below index up to that length.
  ASSERT_EQ(bytes.size(), 44 + samples.size() * 2);
  // Reads four bytes, lowest first. Going through uint8_t keeps a byte such as 0xFF from being
  // widened as -1 and filling the upper bits.
  auto u32 = [&](size_t at) {
    return std::uint32_t(std::uint8_t(bytes[at])) |
           std::uint32_t(std::uint8_t(bytes[at + 1])) << 8 |
           std::uint32_t(std::uint8_t(bytes[at + 2])) << 16 |
           std::uint32_t(std::uint8_t(bytes[at + 3])) << 24;
  };
  EXPECT_EQ(bytes.substr(0, 4), "RIFF");
  EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(u32(24), std::uint32_t(kSoundSampleRate));
  EXPECT_EQ(bytes.substr(36, 4), "data");
  EXPECT_EQ(u32(40), samples.size() * 2);
  std::vector<std::int16_t> back(samples.size());
  for (size_t i = 0; i < back.size(); ++i) {
    // The low byte comes first: FE FF joins to 0xFFFE, which is -2 as a 16-bit sample.
    back[i] = std::int16_t(std::uint8_t(bytes[44 + 2 * i]) | std::uint8_t(bytes[45 + 2 * i]) << 8);
  }
  EXPECT_EQ(back, samples);
  EXPECT_GT(rms(back), 0.02);

  EXPECT_THROW(writeSoundWav("Nope", (dir / "x.wav").string()), std::invalid_argument);
  // The folder "missing" is never created, so opening the file fails. That is a runtime_error
  // naming the path, while the unknown sound above is an invalid_argument, which this handler
  // would not catch.
  const auto bad = (dir / "missing" / "x.wav").string();
  try {
    writeSoundWav("Button", bad);
    ADD_FAILURE() << "no error for " << bad;
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(bad), std::string::npos) << e.what();
  }
  std::filesystem::remove_all(dir);
}

TEST(Sound, MixerPlaysOverlappingSoundsOnTheDummyDevice) {
  ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
  MixerSound sound;
  ASSERT_TRUE(sound.audioOpen());
  EXPECT_FALSE(sound.muted());
  // The same sound three times takes three channels; a repeat does not restart the one already
  // playing.
  for (int i = 0; i < 3; ++i) sound.play("Door");
  sound.play("Nope");
  EXPECT_EQ(sound.playingChannels(), 3);
  EXPECT_EQ(sound.takeStarted(), (Names{"Door", "Door", "Door"}));
  // More at once than there are channels: the extra ones are dropped.
  for (int i = 0; i < MixerSound::kChannels + 4; ++i) sound.play("Win");
  EXPECT_EQ(sound.playingChannels(), MixerSound::kChannels);
  sound.stopAll();
  EXPECT_EQ(sound.playingChannels(), 0);
  EXPECT_EQ(sound.stopAllCount(), 1);

  // Empties the list of the "Win" sounds, so the last check sees only what happens after muting.
  sound.takeStarted();
  sound.setMute(Mute::On);
  sound.play("Door");
  EXPECT_EQ(sound.playingChannels(), 0);
  EXPECT_TRUE(sound.takeStarted().empty());
}

TEST(Sound, MixerClosesTheDeviceWhenSilentAndOpensItForTheNextSound) {
  ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
  MixerSound sound;
  ASSERT_TRUE(sound.audioOpen());
  constexpr std::uint64_t kQuiet = MixerSound::kSilenceBeforeCloseMs;
  sound.play("Door");
  // Playing: never closed, however long.
  sound.closeWhenSilent(1000);
  // Twice the quiet time passes by the numbers given, but "Door" still occupies a channel, so no
  // silence is counted.
  sound.closeWhenSilent(1000 + 2 * kQuiet);
  EXPECT_TRUE(sound.deviceOpen());
  sound.stopAll();
  // Silence is counted from the first turn that finds it.
  sound.closeWhenSilent(5000);
  sound.closeWhenSilent(5000 + kQuiet - 1);
  EXPECT_TRUE(sound.deviceOpen());
  sound.closeWhenSilent(5000 + kQuiet);
  EXPECT_FALSE(sound.deviceOpen());
  EXPECT_EQ(sound.playingChannels(), 0);
  sound.stopAll();  // nothing to halt on a closed device

  // The next sound opens it and plays at once; a new sound restarts the count.
  sound.play("Door");
  EXPECT_TRUE(sound.deviceOpen());
  EXPECT_EQ(sound.playingChannels(), 1);
  sound.stopAll();
  // Starts a count at 20000. "Win" then cancels it although it is stopped at once, so the call at
  // 20000 + kQuiet begins a new count and the device closes only one more kQuiet later.
  sound.closeWhenSilent(20000);
  sound.play("Win");
  sound.stopAll();
  sound.closeWhenSilent(20000 + kQuiet);
  EXPECT_TRUE(sound.deviceOpen());
  EXPECT_EQ(sound.takeStarted(), (Names{"Door", "Door", "Win"}));
  sound.closeWhenSilent(20000 + 2 * kQuiet);
  EXPECT_FALSE(sound.deviceOpen());  // and destroyed closed
}

TEST(Sound, MixerWithoutADeviceOnlyRecords) {
  // SDL cannot open a driver it does not know, which stands for a machine without sound. Started
  // names are still recorded then, whereas a muted mixer records none.
  ScopedEnv driver("SDL_AUDIODRIVER", "no-such-driver");
  MixerSound sound;
  EXPECT_FALSE(sound.audioOpen());
  sound.play("Button");
  sound.stopAll();
  EXPECT_EQ(sound.playingChannels(), 0);
  EXPECT_EQ(sound.takeStarted(), Names{"Button"});
}

TEST(Sound, MutedMixerPlaysNothing) {
  ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
  MixerSound sound(Mute::On);
  EXPECT_TRUE(sound.muted());
  sound.play("Button");
  EXPECT_EQ(sound.playingChannels(), 0);
  EXPECT_TRUE(sound.takeStarted().empty());
}

}  // namespace
}  // namespace kh
