// Frame steps with nothing to do are only counted: the frame count, the
// clips a step records for the next one and the order of a timer due at a
// step's own time are as if every step had run.

#include <gtest/gtest.h>

#include <memory>

#include "built_symbols.h"
#include "kh/platform/runtime/clip.h"
#include "kh/platform/runtime/stage.h"

namespace kh {
namespace {

using test::symbol;

std::shared_ptr<Clip> stoppedClip(Stage& stage, int frames) {
  auto c = std::make_shared<Clip>(symbol("Clip", frames));
  c->stop();
  stage.root()->addChild(c);
  return c;
}

TEST(IdleSteps, AreCountedAsIfRunAndSayWhenTheStageIsNextBusy) {
  Stage stage;
  const auto c = stoppedClip(stage, 3);
  EXPECT_EQ(stage.advanceBy(1000), 30);
  EXPECT_EQ(stage.frameCount(), 30u);
  EXPECT_EQ(stage.nextBusyUs(), -1) << "nothing to do and no timer";
  stage.timers().delay(250, [] {});
  EXPECT_EQ(stage.nextBusyUs(), stage.nowUs() + 250'000);
  // One long advance counts the same steps as many short ones.
  Stage other;
  (void)stoppedClip(other, 3);
  for (int i = 0; i < 30; ++i) other.advanceTo(other.nextFrameUs());
  EXPECT_EQ(other.frameCount(), stage.frameCount());

  // Whatever a step would move or call makes every step's time busy.
  c->play();
  EXPECT_EQ(stage.nextBusyUs(), stage.nextFrameUs());
  c->stop();
  int heard = 0;
  c->addListener(EventType::EnterFrame, "t", [&](const Event&) { ++heard; });
  EXPECT_EQ(stage.nextBusyUs(), stage.nextFrameUs());
  stage.advanceBy(100);
  EXPECT_EQ(heard, 3);
  c->removeListener(EventType::EnterFrame, "t");
  stage.post([] {});
  EXPECT_EQ(stage.nextBusyUs(), stage.nextFrameUs());
}

TEST(IdleSteps, ActAsRunStepsOnWhatTimersAndInputDoNext) {
  Stage stage;
  const auto played = stoppedClip(stage, 3);
  // Steps come every 1/30 s from 0: one second on, every third is on a
  // whole millisecond. A timer due at a step's very time fires in that step,
  // so a clip it starts moves in the same step.
  stage.advanceBy(1000);
  ASSERT_EQ(stage.nowUs(), 1'000'000);
  stage.timers().delay(100, [&] { played->play(); });
  stage.advanceBy(100);
  EXPECT_EQ(played->currentFrame(), 2);

  // A clip that came between steps, stopped, is recorded by the idle step
  // that follows: played by the next input, it moves in that step.
  played->stop();
  std::shared_ptr<Clip> late;
  stage.timers().delay(5, [&] { late = stoppedClip(stage, 3); });
  stage.advanceBy(200);
  ASSERT_TRUE(late);
  stage.post([&] { late->play(); });
  stage.advanceTo(stage.nextFrameUs());
  EXPECT_EQ(late->currentFrame(), 2);

  // So is one added straight to the display list between advances.
  late->stop();
  const auto direct = stoppedClip(stage, 3);
  stage.advanceTo(stage.nextFrameUs());
  stage.post([&] { direct->play(); });
  stage.advanceTo(stage.nextFrameUs());
  EXPECT_EQ(direct->currentFrame(), 2);
}

// A backend that rested catches the stage up to when input came: a resting
// stage counts its steps to then, a busy one is left to its own turns.
TEST(IdleSteps, CatchUpCountsARestingStageOnAndLeavesABusyOneAlone) {
  Stage stage;
  const auto c = stoppedClip(stage, 3);
  EXPECT_EQ(stage.catchUpTo(500'000), 15);
  EXPECT_EQ(stage.frameCount(), 15u);
  EXPECT_EQ(stage.catchUpTo(400'000), 0) << "a time already passed";
  c->play();
  EXPECT_EQ(stage.catchUpTo(900'000), 0) << "a busy stage steps in its own turns";
  EXPECT_EQ(stage.frameCount(), 15u);
}

}  // namespace
}  // namespace kh
