#pragma once

#include "kh/platform/runtime/stage.h"
#include "kh/platform/services/application.h"
#include "kh/platform/services/save_store.h"
#include "kh/platform/services/sound.h"

namespace kh::engine {

// What a level object is given besides the shell. Everything is borrowed and
// must outlive the level object. `stage` and `saves` are required (a level
// object throws std::invalid_argument without them); `application` (the
// network interfaces and their change event) and `sound` (stopping all sounds
// at the end of a level) may be null, which makes those steps do nothing.
struct LevelContext {
  // The runtime: its timers run the level's score and countdown timers, its
  // tweener the level's animations.
  Stage* stage{nullptr};
  // Where the level opens its save store by name.
  const SaveStoreDir* saves{nullptr};
  Application* application{nullptr};
  SoundPlayer* sound{nullptr};
  // Whether the level needs a network connection to be played; without the
  // check a level always finds one and the no-connection popup never shows.
  bool checksConnection{true};
};

}  // namespace kh::engine
