#include <SDL.h>
#include <SDL_mixer.h>

#include <thread>

#include "kh/platform/services/sound.h"

namespace kh {

MixerSound::MixerSound(Mute mute) : mute_(mute) {
  for (const auto& name : soundNames())
    assets_.push_back(Asset{name, synthesizeSound(name), nullptr});

  // Any failure below leaves the player recording only, without a word: a
  // machine without a sound card still plays the game.
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return;
  if (!openDevice()) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return;
  }
  for (auto& a : assets_) {
    a.chunk = Mix_QuickLoad_RAW(reinterpret_cast<Uint8*>(a.samples.data()),
                                static_cast<Uint32>(a.samples.size() * sizeof(std::int16_t)));
  }
  open_ = true;
}

MixerSound::~MixerSound() {
  if (closer_.joinable()) closer_.join();
  if (!open_) return;
  if (deviceOpen_) Mix_HaltChannel(-1);
  for (auto& a : assets_) {
    if (a.chunk) Mix_FreeChunk(a.chunk);  // the samples stay ours; freed with assets_
    a.chunk = nullptr;
  }
  closeDevice();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool MixerSound::openDevice() {
  // A close still under way finishes first (it takes a buffer's time or two).
  if (closer_.joinable()) closer_.join();
  // No format changes allowed: the chunks hold samples in exactly this format
  // and SDL converts for the device. They outlive a closed device.
  if (Mix_OpenAudioDevice(kSoundSampleRate, AUDIO_S16SYS, 1, 1024, nullptr, 0) != 0) return false;
  Mix_AllocateChannels(kChannels);
  deviceOpen_ = true;
  silentSince_.reset();
  return true;
}

void MixerSound::closeDevice() {
  if (!deviceOpen_) return;
  Mix_HaltChannel(-1);
  Mix_CloseAudio();
  deviceOpen_ = false;
  silentSince_.reset();
}

void MixerSound::closeWhenSilent(std::uint64_t nowMs) {
  if (!deviceOpen_) return;
  if (Mix_Playing(-1) != 0) {
    silentSince_.reset();
    return;
  }
  if (!silentSince_) silentSince_ = nowMs;
  if (nowMs - *silentSince_ < kSilenceBeforeCloseMs) return;
  // Closing waits for the device's thread to finish its buffer, tens of
  // milliseconds: that is done aside, not in a turn of the main loop. Nothing
  // here touches the mixer again before joining it.
  Mix_HaltChannel(-1);
  deviceOpen_ = false;
  silentSince_.reset();
  closer_ = std::thread([] { Mix_CloseAudio(); });
}

void MixerSound::play(const std::string& name) {
  if (muted()) return;
  RecordingSound::play(name);
  if (!open_) return;
  for (const auto& a : assets_) {
    if (a.name == name) {
      if (!a.chunk) return;
      // Opening again fails only when the device went away: then silence.
      if (!deviceOpen_ && !openDevice()) return;
      // -1: the first free channel; with all busy the sound is dropped.
      Mix_PlayChannel(-1, a.chunk, 0);
      silentSince_.reset();
      return;
    }
  }
}

void MixerSound::stopAll() {
  RecordingSound::stopAll();
  if (deviceOpen_) Mix_HaltChannel(-1);
}

int MixerSound::playingChannels() const { return deviceOpen_ ? Mix_Playing(-1) : 0; }

}  // namespace kh
