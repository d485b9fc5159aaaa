// The display runtime: events, input lock, hit test, press feedback.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "kh/platform/services/sound.h"
#include "stage_test.h"

namespace kh {
namespace {

using test::buttonSymbol;
using test::shapeAt;
using test::StageTest;
using test::symbol;

// --- events, input lock and hit test --------------------------------------------------

struct InputTest : StageTest {
  ClipRef level, panel, slot;
  void SetUp() override {
    level = add(symbol("Level", 1, {}, {shapeAt(0, 0, 800, 480)}));
    panel = std::make_shared<Clip>(symbol("Panel", 1, {}, {shapeAt(0, 0, 400, 100)}));
    panel->name = "panel";
    panel->x = 100;
    panel->y = 300;
    level->addChild(panel);
    slot = std::make_shared<Clip>(buttonSymbol());
    slot->name = "slot";
    slot->x = 10;
    slot->y = 10;
    panel->addChild(slot);
  }
  void click(double px, double py) {
    stage.pointerDown(px, py);
    stage.pointerUp(px, py);
    stepFrames(1);
  }
};

TEST_F(InputTest, TopmostEnabledObjectIsTargetAndEventsBubble) {
  slot->addListener(EventType::Press, "slot",
                    [&](const Event& e) { log.push_back("slot press target=" + e.target->name); });
  level->addListener(EventType::Release, "up", [&](const Event& e) {
    log.push_back("level release target=" + e.target->name);
  });
  level->addListener(EventType::Press, "lvl", [&](const Event& e) {
    log.push_back("level press current=" +
                  std::string(e.currentTarget == level.get() ? "level" : "?"));
  });
  click(115, 315);
  EXPECT_EQ(log, (std::vector<std::string>{"level release target=slot", "slot press target=slot",
                                           "level press current=level"}));
  log.clear();
  click(450, 350);  // on the panel, off the slot
  EXPECT_EQ(log,
            (std::vector<std::string>{"level release target=panel", "level press current=level"}));
}

TEST_F(InputTest, DelayMadeByPressCountsFromThatStepsTime) {
  std::int64_t pressedAt = -1, firedAt = -1;
  slot->addListener(EventType::Press, "p", [&](const Event&) {
    pressedAt = stage.nowUs();
    stage.timers().delay(100, [&] { firedAt = stage.nowUs(); });
  });
  stage.advanceBy(500);
  click(115, 315);
  ASSERT_GT(pressedAt, 0);
  stage.advanceBy(200);
  EXPECT_EQ(firedAt - pressedAt, 100000);
}

TEST_F(InputTest, SameHandlerRegisteredTwiceCountsOnce) {
  int presses = 0;
  for (int i = 0; i < 3; ++i) {
    slot->addListener(EventType::Press, "SELECT_LEVEL_FUN", [&](const Event&) { ++presses; });
  }
  click(115, 315);
  EXPECT_EQ(presses, 1);
  EXPECT_TRUE(slot->removeListener(EventType::Press, "SELECT_LEVEL_FUN"));
  click(115, 315);
  EXPECT_EQ(presses, 1);
}

TEST_F(InputTest, PressNeedsDownAndUpOnSameTarget) {
  int presses = 0;
  slot->addListener(EventType::Press, "p", [&](const Event&) { ++presses; });
  stage.pointerDown(115, 315);
  stage.pointerUp(600, 350);
  stepFrames(1);
  EXPECT_EQ(presses, 0);
}

TEST_F(InputTest, InputLockStopsEverythingUntilReleased) {
  int presses = 0;
  slot->addListener(EventType::Press, "p", [&](const Event&) { ++presses; });
  level->setInputEnabled(false);
  click(115, 315);
  EXPECT_EQ(presses, 0);
  EXPECT_EQ(stage.targetAt({115, 315}), nullptr);
  level->setInputEnabled(true);
  click(115, 315);
  EXPECT_EQ(presses, 1);
}

TEST_F(InputTest, DisabledObjectPassesPressToItsHolderAndInvisibleIsSkipped) {
  slot->mouseEnabled = false;
  EXPECT_EQ(stage.targetAt({115, 315}), panel.get());
  panel->mouseChildren = false;
  slot->mouseEnabled = true;
  EXPECT_EQ(stage.targetAt({115, 315}), panel.get());
  panel->mouseChildren = true;
  slot->visible = false;
  EXPECT_EQ(stage.targetAt({115, 315}), panel.get());
  panel->visible = false;
  EXPECT_EQ(stage.targetAt({115, 315}), level.get());
}

TEST_F(InputTest, AClipRectangleKeepsPressesAndBoundsInsideIt) {
  // In the panel's coordinates: the slot's left 10 units stay, the rest is cut.
  slot->clip = Rect{0, 0, 20, 100};
  EXPECT_EQ(stage.targetAt({115, 315}), slot.get());
  EXPECT_EQ(stage.targetAt({125, 315}), panel.get());
  slot->x = 30;  // the clip stays where it was: the slot moved out of it
  EXPECT_EQ(stage.targetAt({135, 315}), panel.get());
  // Bounds of the holder count only what the clip keeps of the child.
  slot->x = 350;
  slot->clip.reset();
  EXPECT_EQ(panel->localBounds().w, 450);
  slot->clip = Rect{0, 0, 400, 100};
  EXPECT_EQ(panel->localBounds().w, 400);
}

// A symbol's press feedback answers only presses that its instance handles
// itself: the sound first, then a swing that dies away back to where it was.
TEST_F(InputTest, PressFeedbackSoundsAndSwingsOnlyWhereAPressIsHandled) {
  auto bellSymbol = symbol("Bell", 1, {}, {shapeAt(0, 0, 100, 50)});
  bellSymbol->press = PressFeedback{"WheelClick", 10};
  auto bell = std::make_shared<Clip>(bellSymbol);
  bell->x = 500;
  bell->y = 10;
  bell->rotation = 3;
  panel->addChild(bell);
  RecordingSound sound;
  stage.sound = &sound;
  std::vector<std::string> heard;
  click(605, 315);
  EXPECT_TRUE(sound.takeStarted().empty());  // no handler: nothing to answer
  EXPECT_EQ(bell->rotation, 3);

  bell->addListener(EventType::Press, "ring", [&](const Event&) {
    heard = sound.takeStarted();  // the sound started before the handler ran
  });
  click(605, 315);
  EXPECT_EQ(heard, std::vector<std::string>{"WheelClick"});
  stepFrames(2);
  EXPECT_NE(bell->rotation, 3);
  EXPECT_LE(std::abs(bell->rotation - 3), 10);
  click(605, 315);  // struck again while swinging: swings about the same rest
  stepFrames(static_cast<int>(Stage::kSwingSeconds * stage.framesPerSecond()) + 1);
  EXPECT_EQ(bell->rotation, 3);
  // Under the input lock nothing is pressed, so nothing answers.
  level->setInputEnabled(false);
  click(605, 315);
  EXPECT_TRUE(sound.takeStarted().empty());
}

TEST_F(InputTest, HandCursorFollowsButtonMode) {
  slot->buttonMode = true;
  stage.pointerMove(115, 315);
  stepFrames(1);
  EXPECT_TRUE(stage.wantsHandCursor());
  stage.pointerMove(600, 350);
  stepFrames(1);
  EXPECT_FALSE(stage.wantsHandCursor());
}

TEST_F(InputTest, RectangleHitTestAndCoordinates) {
  auto other = std::make_shared<Clip>(buttonSymbol());
  other->x = 220;
  other->y = 300;
  level->addChild(other);
  EXPECT_FALSE(slot->hitTestObject(*other));  // slot spans 110..210 x 310..360
  other->x = 205;
  EXPECT_TRUE(slot->hitTestObject(*other));
  EXPECT_EQ(slot->localToStage({0, 0}), (Point{110, 310}));
  EXPECT_EQ(slot->stageToLocal({115, 315}), (Point{5, 5}));
  slot->scaleX = 2;
  EXPECT_EQ(slot->stageBounds(), (Rect{110, 310, 200, 50}));
}

}  // namespace
}  // namespace kh
