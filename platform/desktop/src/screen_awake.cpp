#include "kh/platform/services/screen_awake.h"

#include <SDL.h>

namespace kh::detail {

// Only while SDL video runs: headless runs record the wish and nothing more.
void holdScreenAwake(bool on) {
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return;
  if (on) {
    SDL_DisableScreenSaver();
  } else {
    SDL_EnableScreenSaver();
  }
}

}  // namespace kh::detail
