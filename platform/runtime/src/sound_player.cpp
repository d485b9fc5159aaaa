#include "kh/platform/runtime/sound_player.h"

#include <algorithm>
#include <iterator>

namespace kh {

namespace {

// Every name here has its synthesis in the services' sound table.
const char* const kSoundNames[] = {
    "Button", "Drawer", "Unlock",  "Pickup",    "Wrong",
    "Door",   "Win",    "BigBell", "SmallBell", "WheelClick",
};

}  // namespace

std::vector<std::string> soundNames() { return {std::begin(kSoundNames), std::end(kSoundNames)}; }

bool isSoundName(const std::string& name) {
  return std::any_of(std::begin(kSoundNames), std::end(kSoundNames),
                     [&](const char* n) { return name == n; });
}

}  // namespace kh
