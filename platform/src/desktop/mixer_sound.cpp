#include <SDL.h>
#include <SDL_mixer.h>

#include "kh/platform/sound.h"

namespace kh {

MixerSound::MixerSound(Mute mute) : mute_(mute) {
  for (const auto& name : soundNames())
    assets_.push_back(Asset{name, synthesizeSound(name), nullptr});

  // Any failure below leaves the player recording only, without a word: a
  // machine without a sound card still plays the game.
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return;
  // No format changes allowed: the chunks hold samples in exactly this format
  // and SDL converts for the device.
  if (Mix_OpenAudioDevice(kSoundSampleRate, AUDIO_S16SYS, 1, 1024, nullptr, 0) != 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return;
  }
  Mix_AllocateChannels(kChannels);
  for (auto& a : assets_) {
    a.chunk = Mix_QuickLoad_RAW(reinterpret_cast<Uint8*>(a.samples.data()),
                                static_cast<Uint32>(a.samples.size() * sizeof(std::int16_t)));
  }
  open_ = true;
}

MixerSound::~MixerSound() {
  if (!open_) return;
  Mix_HaltChannel(-1);
  for (auto& a : assets_) {
    if (a.chunk) Mix_FreeChunk(a.chunk);  // the samples stay ours; freed with assets_
    a.chunk = nullptr;
  }
  Mix_CloseAudio();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void MixerSound::play(const std::string& name) {
  if (muted()) return;
  RecordingSound::play(name);
  if (!open_) return;
  for (const auto& a : assets_) {
    if (a.name == name) {
      // -1: the first free channel; with all busy the sound is dropped.
      if (a.chunk) Mix_PlayChannel(-1, a.chunk, 0);
      return;
    }
  }
}

void MixerSound::stopAll() {
  RecordingSound::stopAll();
  if (open_) Mix_HaltChannel(-1);
}

int MixerSound::playingChannels() const { return open_ ? Mix_Playing(-1) : 0; }

}  // namespace kh
