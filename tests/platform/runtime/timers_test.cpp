// The display runtime: timers.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "stage_test.h"

namespace kh {
namespace {

using test::StageTest;

// --- timers ------------------------------------------------------------------------

TEST_F(StageTest, DelaysFireOnTimeInOrderBetweenFrames) {
  // The 300 ms delay is made first yet fires last: due time decides the order, and only the two
  // delays sharing 100 ms fall back to the order they were made in.
  stage.timers().delay(300, note("300"));
  stage.timers().delay(100, note("100a"));
  stage.timers().delay(100, note("100b"));
  stage.advanceBy(99);
  EXPECT_TRUE(log.empty());
  stage.advanceBy(1);
  EXPECT_EQ(log, (std::vector<std::string>{"100a", "100b"}));
  EXPECT_EQ(stage.nowMs(), 100);
  stage.advanceBy(199);
  EXPECT_EQ(log.size(), 2u);
  stage.advanceBy(1);
  EXPECT_EQ(log.back(), "300");
}

TEST_F(StageTest, IntervalTicksAndCancels) {
  int ticks = 0;
  // An empty owner leaves the interval free to tick, unlike an owner that has since gone.
  const TimerId id = stage.timers().interval(1000, {}, [&] { ++ticks; });
  stage.advanceBy(999);
  EXPECT_EQ(ticks, 0);
  // 999 + 3001 reaches 4000 ms, so one long advance must run the ticks at 1000, 2000, 3000 and
  // 4000.
  stage.advanceBy(3001);
  EXPECT_EQ(ticks, 4);
  stage.timers().cancel(id);
  stage.advanceBy(5000);
  EXPECT_EQ(ticks, 4);
}

TEST_F(StageTest, DelayOfGoneOwnerDoesNothing) {
  auto owner = std::make_shared<int>(1);
  int fired = 0;
  stage.timers().delay(100, owner, [&] { ++fired; });
  stage.timers().interval(100, owner, [&] { ++fired; });
  // Timers must not keep their owner alive, and the repeating one must leave the pending list too.
  owner.reset();
  stage.advanceBy(1000);
  EXPECT_EQ(fired, 0);
  EXPECT_EQ(stage.timers().pending(), 0u);
}

}  // namespace
}  // namespace kh
