/*
 * A count guarded by a mutex starts the libraries on going from 0 to 1 and stops them on returning
 * to 0. Later instances report a failed font start without trying again.
 */
#include "kh/platform/desktop/media_init.h"

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>

#include <mutex>

namespace kh {

namespace {
std::mutex gMediaMutex;
int gMediaUsers = 0;
bool gTtfStarted = false;
}  // namespace

MediaInit::MediaInit() {
  std::lock_guard lock(gMediaMutex);
  if (gMediaUsers++ == 0) {
    gTtfStarted = TTF_Init() == 0;
    IMG_Init(IMG_INIT_PNG);
  }
  if (!gTtfStarted) error_ = std::string("font library failed to start: ") + TTF_GetError();
}

MediaInit::~MediaInit() {
  std::lock_guard lock(gMediaMutex);
  if (--gMediaUsers == 0) {
    if (gTtfStarted) TTF_Quit();
    gTtfStarted = false;
    IMG_Quit();
  }
}

}  // namespace kh
