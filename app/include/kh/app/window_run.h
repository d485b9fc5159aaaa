#pragma once

#include "kh/app/game.h"
#include "kh/app/options.h"

namespace kh::app {

// Plays the game in a window until it quits (Back, closing the window,
// SIGTERM): sound through the audio device (silent with --mute), the system
// browser, the system's network (or a fixed one with --network up|down), and
// the real clock. Returns the process exit code. Throws std::runtime_error
// when no window can be opened.
int runWindow(const Options& options, const Assets& assets);

}  // namespace kh::app
