#pragma once

// The navigation fixture (tests/fixtures/navigation) on top of the level
// fixture: a level clip whose scenes 1 and 3 hold zoom views, and the
// close-ups the stage mechanisms are tried on.

#include <memory>
#include <string>

#include "fixture_library.h"
#include "level_harness.h"

namespace kh::test {

inline const Library& navLibrary() { return fixtureLibrary({"level", "navigation"}); }

// Puts the navigation level clip in place of the harness's level clip.
inline void useNavLevelClip(LevelHarness& h) { h.useLevelClip(navLibrary().find("NavLevelClip")); }

// Builds level L on the navigation clip and starts a new game: scene "a1".
template <class L>
std::shared_ptr<L> startNavGame(LevelHarness& h) {
  useNavLevelClip(h);
  auto level = h.build<L>();
  h.step();
  h.press("Play_level");
  return level;
}

}  // namespace kh::test
