// The display runtime: tweens.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "stage_test.h"

namespace kh {
namespace {

using test::buttonSymbol;
using test::StageTest;

// --- tweens ------------------------------------------------------------------------

TEST_F(StageTest, TweenReachesTargetAndCallsBackOnce) {
  auto c = add(buttonSymbol());
  int done = 0;
  // The duration is in seconds: 0.5 is 500 ms, so the first advance of 250 stops half way and the
  // next, to 550, runs past the end.
  stage.tweens().to(c, TweenSpec{100.0, 50.0, 0.5, TweenEase::SineIn, {}}, [&] { ++done; });
  stage.advanceBy(250);
  EXPECT_GT(c->x, 0);
  EXPECT_LT(c->x, 50);  // sine ease-in is slow at first: under half way at half time
  EXPECT_EQ(done, 0);
  stage.advanceBy(300);
  EXPECT_DOUBLE_EQ(c->x, 100);
  EXPECT_DOUBLE_EQ(c->y, 50);
  EXPECT_EQ(done, 1);
  stage.advanceBy(1000);
  EXPECT_EQ(done, 1);
}

TEST_F(StageTest, TweenYAloneAndReplacement) {
  auto c = add(buttonSymbol());
  c->x = 7;
  int first = 0, second = 0;
  stage.tweens().to(c, TweenSpec{std::nullopt, 200.0, 0.2, TweenEase::Default, {}},
                    [&] { ++first; });
  stage.advanceBy(100);
  // Starts 100 ms into the first tween's 200 ms and takes its place, so the first callback never
  // runs. The empty x in both specs leaves x at 7.
  stage.tweens().to(c, TweenSpec{std::nullopt, -10.0, 0.2, TweenEase::Default, {}},
                    [&] { ++second; });
  stage.advanceBy(400);
  EXPECT_DOUBLE_EQ(c->x, 7);
  EXPECT_DOUBLE_EQ(c->y, -10);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
}

TEST_F(StageTest, TweenAlongWayPointsPassesThemAndEndsOnTarget) {
  auto c = add(buttonSymbol());
  // The legs to (200,200) and on to (400,0) are equally long, so linear easing is at the way point
  // after half the second. A straight tween would keep y at 0.
  TweenSpec params{400.0, 0.0, 1.0, TweenEase::Linear, {{200, 200}}};
  stage.tweens().to(c, params);
  stage.advanceBy(500);
  EXPECT_NEAR(c->x, 200, 1);
  EXPECT_NEAR(c->y, 200, 1);
  stage.advanceBy(600);
  EXPECT_DOUBLE_EQ(c->x, 400);
  EXPECT_DOUBLE_EQ(c->y, 0);
}

}  // namespace
}  // namespace kh
