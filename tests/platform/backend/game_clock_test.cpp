// A gap the loop chose (it slept until a time it named) moves game time by
// all of it; only what comes later than that is capped as a jump.

#include "kh/platform/backend/game_clock.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace kh {
namespace {

TEST(GameClock, RestsTheLoopChoseAreNotJumps) {
  struct Case {
    const char* what;
    std::int64_t restUntil;  // real time named after the reading at 100 ms; 0 for none
    std::int64_t reading;    // the next reading
    std::int64_t gameUs;     // game time after it
  };
  const Case cases[] = {
      {"a rest of a second, woken a little late", 1'100'000, 1'120'000, 1'120'000},
      {"woken early by input", 5'100'000, 600'000, 600'000},
      {"a stop past the rest's end is capped there", 1'100'000, 60'000'000, 1'350'000},
      {"no rest: the usual cap", 0, 1'100'000, 350'000},
  };
  for (const Case& c : cases) {
    GameClock clock;
    clock.start(0);
    clock.update(100'000);
    if (c.restUntil > 0) clock.restUntil(c.restUntil);
    clock.update(c.reading);
    EXPECT_EQ(clock.nowUs(), c.gameUs) << c.what;
    // The rest counts for one reading only.
    clock.update(c.reading + 1'000'000);
    EXPECT_EQ(clock.nowUs(), c.gameUs + 250'000) << c.what;
  }
}

}  // namespace
}  // namespace kh
