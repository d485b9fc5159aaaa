// The stage mechanisms on fixture close-ups: stage hooks, auto-close, press
// spots, lock boxes with their sub-view, wheel locks and press-order locks
// of both forms, and their delays on the virtual clock.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "level1/level1.h"
#include "level2/level2.h"
#include "level3/level3.h"
#include "level_harness.h"
#include "nav_fixture.h"

namespace kh::engine {
namespace {

using level1::Level1;
using level2::Level2;
using level3::Level3;
using test::LevelHarness;
using test::startNavGame;

constexpr std::int64_t kMs = 1000;

// A fixture close-up on top of the level clip, held on frame 1.
ClipRef placeCloseUp(LevelHarness& h, const std::string& symbol) {
  auto clip = std::make_shared<Clip>(test::navLibrary().find(symbol));
  clip->name = "closeUp";
  clip->stop();
  h.levelClip->addChild(clip);
  return clip;
}

// Presses `path` in the next frame step and returns that step's time.
std::int64_t pressInNextStep(LevelHarness& h, const std::string& path) {
  auto obj = h.levelClip->find(path);
  EXPECT_TRUE(obj) << path;
  if (!obj) return h.stage.nowUs();
  const Rect b = obj->stageBounds();
  const std::int64_t at = h.stage.nextFrameUs();
  h.stage.pointerDown(b.x + b.w / 2, b.y + b.h / 2);
  h.stage.pointerUp(b.x + b.w / 2, b.y + b.h / 2);
  h.stage.advanceTo(at);
  return at;
}

void pressTimes(LevelHarness& h, const std::string& path, int times) {
  for (int i = 0; i < times; ++i) h.press(path);
}

bool inputOn(const LevelHarness& h) { return h.shell.rootClip()->mouseEnabled; }

int frameOf(const ClipRef& closeUp, int k) {
  ClipRef c = closeUp->childClip("c" + std::to_string(k));
  return c ? c->currentFrame() : -1;
}

// Turns wheel k of a lock box's sub-view from frame 1 to `value`.
void turnTo(LevelHarness& h, int k, int value) {
  pressTimes(h, "closeUp.c" + std::to_string(k), value - 1);
}

// Level 1's data without its content hooks, for the building blocks alone.
class BareLevel1 : public LevelBase {
 public:
  BareLevel1(ClipRef clip, Shell& shell, const LevelContext& context)
      : LevelBase(level1::levelData(), std::move(clip), shell, context) {}
};

// --- lock data ------------------------------------------------------------------------

TEST(LockData, AWheelThatCannotShowItsSolutionIsRejected) {
  struct Fault {
    const char* problem;
    std::function<void(LevelData&)> apply;
  };
  const Fault faults[] = {
      {"Z4_FIN_ARR: form A needs a wrap frame of 2 or more, not 0",
       [](LevelData& d) { d.wheelLocks[0].wrapFrame = 0; }},
      // W = 9 shows 1..8: wheel 1 needs 8.
      {"Z4_FIN_ARR wheel 1: frame 8 is outside 1..7",
       [](LevelData& d) { d.wheelLocks[0].wrapFrame = 8; }},
      {"Z4_FIN_ARR: form B wheels wrap at their last frame; wrap frame 9 given",
       [](LevelData& d) { d.wheelLocks[0].form = LockForm::B; }},
      {"Z13_ORDER_ARR item taken: item 25 is outside 1..24",
       [](LevelData& d) { d.pressOrderLocks[0].takesItem = 25; }},
      {"Z13_ORDER_ARR success label: empty label",
       [](LevelData& d) { d.pressOrderLocks[0].successLabel.clear(); }},
  };
  for (const Fault& f : faults) {
    LevelData d = level1::levelData();
    f.apply(d);
    try {
      validateLevelData(d);
      ADD_FAILURE() << "accepted: " << f.problem;
    } catch (const LevelDataError& e) {
      EXPECT_EQ(std::string(e.what()), std::string("level 1 ") + f.problem);
    }
  }
  for (const LevelData* d : {&level1::levelData(), &level2::levelData(), &level3::levelData()}) {
    EXPECT_NO_THROW(validateLevelData(*d));
  }
}

// --- wheel locks -----------------------------------------------------------------------

TEST(WheelLock, FormAWrapsAndSolvesOnlyAtTheSolutionWithItsPrecondition) {
  struct Case {
    const char* lock;
    std::function<std::shared_ptr<LevelBase>(LevelHarness&)> start;
  };
  const Case cases[] = {
      {"Z4_FIN_ARR", [](LevelHarness& h) { return startNavGame<Level1>(h); }},
      {"Z18_FIN_ARR", [](LevelHarness& h) { return startNavGame<Level2>(h); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lock);
    LevelHarness h;
    auto level = c.start(h);
    const WheelLock& lock = wheelLock(level->data(), c.lock);
    const int wheels = static_cast<int>(lock.solution.size());
    const std::string handler = "NUM_CHANGE_FUN_" + std::to_string(lock.zoomView);
    ClipRef box = placeCloseUp(h, "WheelBox");
    level->bindLockBox(box, lock, {7});
    h.step();
    EXPECT_EQ(box->currentLabel(), "a1");
    h.press("closeUp.clickmc");
    ASSERT_EQ(box->currentLabel(), "a2");
    EXPECT_EQ(level->DOWN_CLIP, box);
    for (int k = 1; k <= wheels; ++k) {
      ClipRef w = box->childClip("c" + std::to_string(k));
      EXPECT_EQ(w->currentFrame(), 1);
      EXPECT_FALSE(w->tabEnabled);
      EXPECT_TRUE(w->buttonMode);
      EXPECT_TRUE(w->hasListener(EventType::Press, handler));
    }

    // A wheel shows 1 .. W-1 in a cycle.
    std::vector<int> shown;
    for (int i = 1; i < lock.wrapFrame; ++i) {
      h.press("closeUp.c1");
      shown.push_back(frameOf(box, 1));
    }
    std::vector<int> cycle;
    for (int f = 2; f < lock.wrapFrame; ++f) cycle.push_back(f);
    cycle.push_back(1);
    EXPECT_EQ(shown, cycle);
    // Arming again puts every wheel back on frame 1.
    h.press("closeUp.c1");
    level->armWheelLock(box, lock);
    EXPECT_EQ(frameOf(box, 1), 1);

    // All wheels right while the precondition flag is 0: nothing opens.
    for (int k = 1; k <= wheels; ++k) turnTo(h, k, lock.solution[static_cast<size_t>(k - 1)]);
    h.stage.advanceBy(500);
    EXPECT_EQ(box->currentLabel(), "a2");
    EXPECT_TRUE(inputOn(h));
    EXPECT_TRUE(box->childClip("c1")->hasListener(EventType::Press, handler));

    // The flag alone changes nothing; the next press moves a wheel off the
    // solution, and that wheel must come round again.
    level->HIT_ID_ARR[lock.precondition] = 1;
    h.stage.advanceBy(500);
    EXPECT_EQ(box->currentLabel(), "a2");
    h.press("closeUp.c1");
    EXPECT_TRUE(inputOn(h));
    pressTimes(h, "closeUp.c1", lock.wrapFrame - 3);
    EXPECT_EQ(frameOf(box, 1), lock.solution[0] == 1 ? lock.wrapFrame - 1 : lock.solution[0] - 1);
    EXPECT_TRUE(inputOn(h));
    const std::int64_t solvedAt = pressInNextStep(h, "closeUp.c1");
    ASSERT_EQ(frameOf(box, 1), lock.solution[0]);
    EXPECT_FALSE(inputOn(h));
    for (int k = 1; k <= wheels; ++k) {
      ClipRef w = box->childClip("c" + std::to_string(k));
      EXPECT_FALSE(w->buttonMode);
      EXPECT_FALSE(w->hasListener(EventType::Press, handler));
    }
    h.stage.advanceTo(solvedAt + 300 * kMs - 1);
    EXPECT_EQ(box->currentLabel(), "a2");
    EXPECT_EQ(level->HIT_ID_ARR[lock.solvedFlag], 0);
    h.stage.advanceTo(solvedAt + 300 * kMs);
    EXPECT_EQ(box->currentLabel(), "a3");
    EXPECT_TRUE(box->isPlaying());
    EXPECT_EQ(level->HIT_ID_ARR[lock.solvedFlag], 1);
    EXPECT_EQ(level->DOWN_CLIP, nullptr);
    EXPECT_FALSE(inputOn(h));
    // The solve animation ends on "a4": input back on, the reward offered.
    h.stage.advanceBy(200);
    EXPECT_EQ(box->currentLabel(), "a4");
    EXPECT_FALSE(box->isPlaying());
    EXPECT_TRUE(inputOn(h));
    EXPECT_TRUE(box->childClip("obj7_0")->hasListener(EventType::Press, "S_CLIP_FUN"));

    // Every later visit lands on "a4" with the reward still offered.
    box = placeCloseUp(h, "WheelBox");
    level->bindLockBox(box, lock, {7});
    h.step();
    EXPECT_EQ(box->currentLabel(), "a4");
    EXPECT_TRUE(box->childClip("obj7_0")->hasListener(EventType::Press, "S_CLIP_FUN"));
  }
}

TEST(WheelLock, FormBCyclesAllFramesAndSolvesAfter100msWithInputBackOn) {
  LevelHarness h;
  auto level = startNavGame<Level3>(h);
  const WheelLock& lock = wheelLock(level->data(), "Z5_FIN_ARR");  // 10, 5, 2, 9
  level->GME_ARRAY = {26, 5};
  ClipRef box = placeCloseUp(h, "WheelBox");
  level->bindLockBox(box, lock, {7});
  h.step();
  h.press("closeUp.clickmc");
  ASSERT_EQ(box->currentLabel(), "a2");
  EXPECT_TRUE(box->childClip("c1")->hasListener(EventType::Press, "CLICK_FUNCTION5"));

  // The wheels have 12 frames: the last one goes back to 1.
  pressTimes(h, "closeUp.c1", 11);
  EXPECT_EQ(frameOf(box, 1), 12);
  h.press("closeUp.c1");
  EXPECT_EQ(frameOf(box, 1), 1);

  level->HIT_ID_ARR[lock.precondition] = 1;
  turnTo(h, 1, 10);
  turnTo(h, 2, 5);
  turnTo(h, 3, 2);
  turnTo(h, 4, 8);
  EXPECT_TRUE(inputOn(h));
  const std::int64_t solvedAt = pressInNextStep(h, "closeUp.c4");
  EXPECT_FALSE(inputOn(h));
  // The handlers stay.
  EXPECT_TRUE(box->childClip("c4")->hasListener(EventType::Press, "CLICK_FUNCTION5"));
  h.stage.advanceTo(solvedAt + 100 * kMs - 1);
  EXPECT_EQ(box->currentLabel(), "a2");
  h.stage.advanceTo(solvedAt + 100 * kMs);
  EXPECT_EQ(box->currentLabel(), "a3");
  EXPECT_EQ(level->HIT_ID_ARR[lock.solvedFlag], 1);
  // Input is back on at once, while the solve animation plays.
  EXPECT_TRUE(inputOn(h));
  EXPECT_EQ(level->GME_ARRAY, std::vector<int>{5});
}

// A lock without a precondition (flag 0) reacts with no flag set at all.
TEST(Locks, APreconditionOfZeroNeverHoldsALockBack) {
  LevelHarness h;
  auto level = startNavGame<BareLevel1>(h);
  WheelLock wheels = wheelLock(level->data(), "Z4_FIN_ARR");  // 8, 2, 4, 6
  wheels.precondition = 0;
  ClipRef wheelBox = placeCloseUp(h, "WheelBox");
  level->bindLockBox(wheelBox, wheels, {7});
  h.step();
  h.press("closeUp.clickmc");
  for (int k = 1; k <= 4; ++k) turnTo(h, k, wheels.solution[static_cast<size_t>(k - 1)]);
  h.stage.advanceBy(400);
  EXPECT_EQ(level->HIT_ID_ARR[wheels.solvedFlag], 1);
  h.levelClip->removeChild(wheelBox);

  PressOrderLock order = pressOrderLock(level->data(), "Z13_ORDER_ARR");  // 3, 4, 6, 9
  order.precondition = 0;
  ClipRef orderBox = placeCloseUp(h, "OrderBoxLit");
  level->bindLockBox(orderBox, order, {}, {});
  h.step();
  h.press("closeUp.clickmc");
  for (int k : {3, 4, 6, 9}) h.press("closeUp.c" + std::to_string(k));
  EXPECT_EQ(level->HIT_ID_ARR[order.solvedFlag], 1);
  EXPECT_EQ(level->HIT_ID_ARR, [&] {
    Table<int> expected = Table<int>::filled(37, 0);
    expected[wheels.solvedFlag] = 1;
    expected[order.solvedFlag] = 1;
    return expected;
  }());
}

// --- press-order locks -----------------------------------------------------------------

TEST(PressOrderLock, FormAResetsAfterAWrongSequenceAndSolvesOnTheRightOne) {
  LevelHarness h;
  auto level = startNavGame<Level1>(h);
  const PressOrderLock& lock = pressOrderLock(level->data(), "Z13_ORDER_ARR");  // 3, 4, 6, 9
  level->GME_ARRAY = {15, 2};
  ClipRef box = placeCloseUp(h, "OrderBoxLit");
  level->bindLockBox(box, lock, {&level->Z13_CLICK_COUNT, &level->Z13_ORDER_COUNT}, {});
  level->Z13_CLICK_COUNT = 7;
  h.step();
  h.press("closeUp.clickmc");
  ASSERT_EQ(box->currentLabel(), "a2");
  EXPECT_EQ(level->Z13_CLICK_COUNT, 0);
  for (int k = 1; k <= 12; ++k) {
    ClipRef b = box->childClip("c" + std::to_string(k));
    EXPECT_EQ(level->num(*b), k);
    EXPECT_FALSE(b->tabEnabled);
    EXPECT_TRUE(b->hasListener(EventType::Press, "Z13_ORDER_CLICK"));
  }
  auto pressAll = [&](const std::vector<int>& buttons) {
    for (int k : buttons) h.press("closeUp.c" + std::to_string(k));
  };

  // Without the precondition the right sequence is only counted as clicks.
  level->HIT_ID_ARR[lock.precondition] = 0;
  pressAll({3, 4, 6});
  EXPECT_EQ(level->Z13_CLICK_COUNT, 3);
  EXPECT_EQ(level->Z13_ORDER_COUNT, 0);
  pressAll({9});
  EXPECT_EQ(level->Z13_CLICK_COUNT, 0);
  EXPECT_EQ(frameOf(box, 3), 1);

  // A wrong press at position 2 shows nothing until the fourth counted press;
  // a lit button takes no press.
  level->HIT_ID_ARR[lock.precondition] = 1;
  pressAll({3, 5, 5, 6});
  EXPECT_EQ(level->Z13_CLICK_COUNT, 3);
  EXPECT_EQ(level->Z13_ORDER_COUNT, 2);
  EXPECT_EQ(frameOf(box, 5), 2);
  pressAll({9});
  EXPECT_EQ(level->Z13_CLICK_COUNT, 0);
  EXPECT_EQ(level->Z13_ORDER_COUNT, 0);
  for (int k : {3, 5, 6, 9}) EXPECT_EQ(frameOf(box, k), 1) << k;
  EXPECT_EQ(box->currentLabel(), "a2");

  pressAll({3, 4, 6});
  const std::int64_t solvedAt = pressInNextStep(h, "closeUp.c9");
  // Form A sets the solved flag and takes the item out in the press handler.
  EXPECT_EQ(level->HIT_ID_ARR[lock.solvedFlag], 1);
  EXPECT_EQ(level->GME_ARRAY, std::vector<int>{2});
  EXPECT_FALSE(inputOn(h));
  EXPECT_FALSE(box->childClip("c1")->hasListener(EventType::Press, "Z13_ORDER_CLICK"));
  h.stage.advanceTo(solvedAt + 300 * kMs - 1);
  EXPECT_EQ(box->currentLabel(), "a2");
  h.stage.advanceTo(solvedAt + 300 * kMs);
  EXPECT_EQ(box->currentLabel(), "a3");
  EXPECT_EQ(level->DOWN_CLIP, nullptr);
}

TEST(PressOrderLock, FormAWithSingleFrameButtonsCountsEveryRepeatedPress) {
  LevelHarness h;
  auto level = startNavGame<Level2>(h);
  // Zoom view 3: 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 3 on the close-up's "a1", success "a2".
  const PressOrderLock& lock = pressOrderLock(level->data(), "Z3_ORDER_ARR");
  level->HIT_ID_ARR[lock.precondition] = 1;
  ClipRef box = placeCloseUp(h, "OrderFirstStage");
  level->armPressOrder(box, lock,
                       {&level->Z3_CLICK_COUNT, &level->Z3_ORDER_COUNT, &level->Z3_ORDER_CLIP});
  for (int k : {1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3}) h.press("closeUp.c" + std::to_string(k));
  EXPECT_EQ(level->Z3_ORDER_COUNT, 11);
  EXPECT_EQ(level->Z3_ORDER_CLIP, box->childClip("c3"));
  const std::int64_t solvedAt = pressInNextStep(h, "closeUp.c3");
  EXPECT_EQ(level->HIT_ID_ARR[lock.solvedFlag], 1);
  h.stage.advanceTo(solvedAt + 300 * kMs - 1);
  EXPECT_EQ(box->currentLabel(), "a1");
  h.stage.advanceTo(solvedAt + 300 * kMs);
  EXPECT_EQ(box->currentLabel(), "a2");
}

TEST(PressOrderLock, FormBGlowsLocksEachPressAndNeedsReEntryAfterAMistake) {
  LevelHarness h;
  auto level = startNavGame<Level3>(h);
  const PressOrderLock& lock = pressOrderLock(level->data(), "Z22_ORDER_ARR");
  const std::vector<int> right = {16, 1, 7, 6, 13, 8, 4};
  level->HIT_ID_ARR[lock.precondition] = 1;
  int clicks = 0;
  int matches = 0;
  ClipRef box = placeCloseUp(h, "OrderBoxPlain");
  level->bindLockBox(box, lock, {&clicks, &matches}, {}, level->glow);
  h.step();
  h.press("closeUp.clickmc");
  ASSERT_EQ(box->currentLabel(), "a2");
  // Each press locks input for 300 ms.
  auto pressAndWait = [&](int k) {
    const std::int64_t at = pressInNextStep(h, "closeUp.c" + std::to_string(k));
    EXPECT_FALSE(inputOn(h));
    h.stage.advanceTo(at + 300 * kMs - 1);
    EXPECT_FALSE(inputOn(h));
    h.stage.advanceTo(at + 300 * kMs);
    return at;
  };

  pressAndWait(1);
  EXPECT_TRUE(inputOn(h));
  ClipRef c1 = box->childClip("c1");
  ASSERT_TRUE(c1->glow);
  EXPECT_EQ(c1->glow->color.g, 0xFF);
  EXPECT_EQ(c1->glow->blur, 5);
  // Eight presses with a wrong first one: nothing ever solves.
  for (int k : right) pressAndWait(k);
  pressAndWait(16);
  EXPECT_EQ(clicks, 9);
  EXPECT_EQ(box->currentLabel(), "a2");
  EXPECT_EQ(level->HIT_ID_ARR[lock.solvedFlag], 0);

  // Down and entering again re-arm it with both counters at 0.
  level->DOWN_SET_FUN();
  EXPECT_EQ(box->currentLabel(), "a1");
  EXPECT_EQ(level->DOWN_CLIP, nullptr);
  h.press("closeUp.clickmc");
  EXPECT_EQ(clicks, 0);
  EXPECT_EQ(matches, 0);
  for (size_t i = 0; i + 1 < right.size(); ++i) pressAndWait(right[i]);
  const std::int64_t solvedAt = pressInNextStep(h, "closeUp.c4");
  EXPECT_FALSE(box->childClip("c4")->hasListener(EventType::Press, "Z22_ORDER_CLICK"));
  h.stage.advanceTo(solvedAt + 300 * kMs - 1);
  EXPECT_EQ(box->currentLabel(), "a2");
  h.stage.advanceTo(solvedAt + 300 * kMs);
  EXPECT_EQ(box->currentLabel(), "a3");
  // Set by the "a3" hook, which also keeps input locked through the animation.
  EXPECT_EQ(level->HIT_ID_ARR[lock.solvedFlag], 1);
  EXPECT_FALSE(inputOn(h));
  EXPECT_TRUE(c1->glow);
}

// --- stage hooks, press spots, auto-close ----------------------------------------------

TEST(StageHooks, EntryStartEndAndPressSpots) {
  LevelHarness h;
  auto level = startNavGame<Level1>(h);
  ClipRef box = placeCloseUp(h, "StageBox");
  int armed = 0;
  auto arm = [&] { ++armed; };

  struct EntryCase {
    int done;
    int trigger;
    std::string label;
    bool plays;
    int arms;
  };
  // Done flag 10, trigger flag 11.
  for (const EntryCase& c : {EntryCase{0, 0, "a1", false, 1}, EntryCase{0, 1, "a2", true, 0},
                             EntryCase{1, 1, "a4", false, 0}}) {
    SCOPED_TRACE("done " + std::to_string(c.done) + " trigger " + std::to_string(c.trigger));
    box->gotoAndStop(3);
    armed = 0;
    level->HIT_ID_ARR[10] = c.done;
    level->HIT_ID_ARR[11] = c.trigger;
    level->entryStage(box, {.doneFlag = 10, .finalLabel = "a4", .triggerFlag = 11}, arm);
    EXPECT_EQ(box->currentLabel(), c.label);
    EXPECT_EQ(box->isPlaying(), c.plays);
    EXPECT_EQ(armed, c.arms);
  }

  level->startStage(12);
  EXPECT_EQ(level->HIT_ID_ARR[12], 1);
  EXPECT_FALSE(inputOn(h));
  level->OBJECTTAKE_ARR[3] = Table<int>({0});
  level->endStage(box, "a4", {3});
  EXPECT_EQ(box->currentLabel(), "a4");
  EXPECT_TRUE(inputOn(h));
  EXPECT_TRUE(box->childClip("obj3_0")->hasListener(EventType::Press, "S_CLIP_FUN"));

  // Press spots fire once per arming.
  box->gotoAndStop("a1");
  level->armPressSpot(box, {.spot = "clickmc1",
                            .handler = "Z_9_CLIP_CLICK",
                            .hitFlag = 13,
                            .label = "a2",
                            .go = Go::Play});
  ClipRef spot = box->childClip("clickmc1");
  EXPECT_TRUE(spot->buttonMode);
  h.press("closeUp.clickmc1");
  EXPECT_EQ(level->HIT_ID_ARR[13], 1);
  // Played from "a2".
  EXPECT_TRUE(box->isPlaying());
  EXPECT_GE(box->currentFrame(), 2);
  EXPECT_FALSE(spot->buttonMode);
  EXPECT_FALSE(spot->hasListener(EventType::Press, "Z_9_CLIP_CLICK"));
  box->gotoAndStop("a1");
  level->armPressSpot(box, {.spot = "clickmc", .handler = "Z_9_CLIP_CLICK", .label = "a4"});
  h.press("closeUp.clickmc");
  EXPECT_EQ(box->currentLabel(), "a4");
  EXPECT_FALSE(box->isPlaying());
}

TEST(StageHooks, ClosedSpotShowsTheActionAndItsItems) {
  LevelHarness h;
  auto level = startNavGame<Level1>(h);
  ClipRef m4 = h.child("Clip1.m4");
  ClipRef closed = h.child("Clip1.m4.m4_2");
  level->OBJECTTAKE_ARR[7] = Table<int>({1});

  level->closedSpot(m4, {.zoomView = 4, .actionFlag = 4, .items = {7, 8}});
  EXPECT_EQ(closed->currentLabel(), "a1");
  EXPECT_FALSE(closed->isPlaying());

  level->HIT_ID_ARR[4] = 1;
  level->closedSpot(
      m4, {.zoomView = 4, .actionFlag = 4, .items = {7, 8}, .itemsDo = ClosedItems::Hide});
  EXPECT_EQ(closed->currentLabel(), "a2");
  EXPECT_FALSE(closed->childClip("obj7_0")->visible);
  EXPECT_TRUE(closed->childClip("obj8_0")->visible);
  EXPECT_FALSE(closed->childClip("obj8_0")->hasListener(EventType::Press, "S_CLIP_FUN"));

  level->closedSpot(m4, {.zoomView = 4, .actionFlag = 4, .items = {7, 8}});
  EXPECT_TRUE(closed->childClip("obj8_0")->hasListener(EventType::Press, "S_CLIP_FUN"));

  // A later look shows by its own flag, with the action flag still 0.
  level->HIT_ID_ARR[4] = 0;
  level->HIT_ID_ARR[22] = 1;
  closed->gotoAndStop("a1");
  level->closedSpot(m4, {.zoomView = 4, .actionFlag = 4, .laterLooks = {{22, "a2"}}});
  EXPECT_EQ(closed->currentLabel(), "a2");
}

// A declared stage decides from the flags: done flag 10 skips to "a4",
// trigger flag 11 plays from "a2"; otherwise "a1" holds with its press spot.
TEST(DeclaredStages, SkipsTriggersAndArmingFollowTheFlags) {
  struct Case {
    int done;
    int trigger;
    const char* label;  // where the stages have brought the box once it rests
    bool spotArmed;
    std::vector<std::string> hooks;
  };
  const Case cases[] = {
      {0, 0, "a1", true, {"Z_9_CLIP_SUB_FUN_1"}},
      {0, 1, "a4", false, {"Z_9_CLIP_SUB_FUN_1", "Z_9_CLIP_SUB_FUN_2", "Z_9_CLIP_SUB_FUN_4"}},
      {1, 1, "a4", false, {"Z_9_CLIP_SUB_FUN_1", "Z_9_CLIP_SUB_FUN_4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label + std::string(" done ") + std::to_string(c.done));
    LevelHarness h;
    auto level = startNavGame<BareLevel1>(h);
    level->HIT_ID_ARR[10] = c.done;
    level->HIT_ID_ARR[11] = c.trigger;
    ClipRef box = placeCloseUp(h, "StageBox");
    level->bindStages(box, "Z_9_CLIP_SUB_FUN_",
                      {entryHook("a1").skipTo(10, "a4").playFromIf(11, "a2").arm(
                           {.handler = "Z_9_CLIP_CLICK", .label = "a2", .go = Go::Play}),
                       startHook("a2", 12), endHook("a4", {3})});
    h.hooks.clear();
    h.step();
    h.stage.advanceBy(200);
    EXPECT_EQ(box->currentLabel(), c.label);
    EXPECT_EQ(h.hooks, c.hooks);
    EXPECT_EQ(box->childClip("clickmc") != nullptr &&
                  box->childClip("clickmc")->hasListener(EventType::Press, "Z_9_CLIP_CLICK"),
              c.spotArmed);
    if (c.label == std::string("a4")) {
      // The end hook released the lock its start hook took, and offers item 3.
      EXPECT_TRUE(inputOn(h));
      EXPECT_EQ(level->HIT_ID_ARR[12], c.done ? 0 : 1);
      EXPECT_TRUE(box->childClip("obj3_0")->hasListener(EventType::Press, "S_CLIP_FUN"));
    }
  }
}

// A closed spot with stages of its own (the way out of level 1's zoom view
// 25): the "a1" hook binds the stages of m<n>_2 under their names.
TEST(DeclaredStages, AClosedSpotWithStagesOfItsOwn) {
  LevelHarness h;
  auto level = startNavGame<BareLevel1>(h);
  const ZoomViewSpec desc{.zoomView = 4,
                          .closedStages = {entryHook("a1").skipTo(30, "a2"), endHook("a2", {7})}};
  // As a closed spot is built when its zoom view shows frame 1.
  h.child("Clip1.m4.m4_2")->gotoAndStop(1);
  h.hooks.clear();
  level->bindZoomView(h.child("Clip1"), desc);
  h.step();
  EXPECT_EQ(h.child("Clip1.m4.m4_2")->currentLabel(), "a1");
  EXPECT_EQ(h.hooks, (std::vector<std::string>{"Z_4_CLIP_FUN_1", "Z_4_CLIP_SUB2_FUN_1"}));

  level->HIT_ID_ARR[30] = 1;
  h.hooks.clear();
  level->bindZoomView(h.child("Clip1"), desc);
  h.step();
  EXPECT_EQ(h.child("Clip1.m4.m4_2")->currentLabel(), "a2");
  EXPECT_EQ(h.hooks, (std::vector<std::string>{"Z_4_CLIP_FUN_1", "Z_4_CLIP_SUB2_FUN_1",
                                               "Z_4_CLIP_SUB2_FUN_2"}));
  EXPECT_TRUE(h.child("Clip1.m4.m4_2.obj7_0")->hasListener(EventType::Press, "S_CLIP_FUN"));
}

TEST(AutoClose, ClosesTheZoomViewAfter100msOnceByItsGuard) {
  struct Case {
    AutoClose kind;
    std::int64_t delayMs;
    bool guardAtOnce;
    bool guardAfter;
    bool inputAfter;
  };
  for (const Case& c : {Case{AutoClose::Standard, 100, false, true, true},
                        Case{AutoClose::KeepGuard, 100, false, false, true},
                        Case{AutoClose::Held, 300, true, true, false}}) {
    SCOPED_TRACE(c.delayMs);
    LevelHarness h;
    auto level = startNavGame<Level1>(h);
    h.press("Clip1.m1");
    ASSERT_EQ(level->GME_TOPCOUNT, 1);
    level->DisabledFunc();
    const std::int64_t at = h.stage.nowUs();
    level->autoClose(20, c.kind);
    EXPECT_EQ(level->HIT_ID_ARR[20], c.guardAtOnce ? 1 : 0);
    h.stage.advanceTo(at + c.delayMs * kMs - 1);
    EXPECT_EQ(level->GME_TOPCOUNT, 1);
    h.stage.advanceTo(at + c.delayMs * kMs);
    EXPECT_EQ(level->GME_TOPCOUNT, 0);
    EXPECT_EQ(h.child("Clip1.m1")->currentFrame(), 1);
    EXPECT_EQ(level->HIT_ID_ARR[20], c.guardAfter ? 1 : 0);
    EXPECT_EQ(inputOn(h), c.inputAfter);

    // With the guard set, a later visit stays open.
    level->EnabledFunc();
    level->HIT_ID_ARR[20] = 1;
    h.step();
    h.press("Clip1.m1");
    level->autoClose(20, c.kind);
    h.stage.advanceBy(500);
    EXPECT_EQ(level->GME_TOPCOUNT, 1);
  }
}

// --- a lock box in its zoom view -------------------------------------------------------

// Level 1 with zoom view 4 of the fixture wired as content would: a closed
// spot showing the solved flag, and a wheel-lock box on its close-up.
class WiredLevel1 : public Level1 {
 public:
  using Level1::Level1;

 protected:
  void ZOOM_SHOTS_FUN(int scene) override {
    ClipRef sc = sceneClip();
    ClipRef m4 = sc && scene == 1 ? sc->childClip("m4") : nullptr;
    if (!m4) return;
    const std::weak_ptr<Clip> weak = m4;
    m4->bindLabelHooks({
        {"a1", hook("Z_4_CLIP_FUN_1",
                    [this, weak] {
                      closedSpot(weak.lock(), {.zoomView = 4, .actionFlag = 4, .items = {7}});
                    })},
        {"a2", hook("Z_4_CLIP_FUN_2",
                    [this, weak] {
                      ClipRef view = weak.lock();
                      view->gotoAndStop("a2");
                      bindLockBox(view->childClip("m4_1"), wheelLock(data(), "Z4_FIN_ARR"), {7});
                    })},
    });
  }
};

TEST(LockBox, InItsZoomViewDownLeavesTheSubViewFirstThenTheView) {
  LevelHarness h;
  auto level = startNavGame<WiredLevel1>(h);
  EXPECT_EQ(h.child("Clip1.m4.m4_2")->currentLabel(), "a1");
  h.press("Clip1.m4");
  ClipRef box = h.child("Clip1.m4.m4_1");
  EXPECT_EQ(box->currentLabel(), "a1");
  EXPECT_FALSE(box->isPlaying());
  h.press("Clip1.m4.m4_1.clickmc");
  EXPECT_EQ(box->currentLabel(), "a2");
  h.press("Clip1.m4.m4_1.c1");
  EXPECT_EQ(box->childClip("c1")->currentFrame(), 2);

  // The first Down goes back to the close-up, the second closes the zoom view.
  h.press("DownBtn");
  EXPECT_EQ(box->currentLabel(), "a1");
  EXPECT_EQ(level->GME_TOPCOUNT, 4);
  EXPECT_TRUE(box->childClip("clickmc")->hasListener(EventType::Press, "Z_4_CLIP_CLICK"));
  h.press("Clip1.m4.m4_1.clickmc");
  EXPECT_EQ(box->childClip("c1")->currentFrame(), 1);

  // Solved: 8, 2, 4, 6 with flag 21.
  level->HIT_ID_ARR[21] = 1;
  const int solution[] = {8, 2, 4, 6};
  for (int k = 1; k <= 4; ++k) {
    pressTimes(h, "Clip1.m4.m4_1.c" + std::to_string(k), solution[k - 1] - 1);
  }
  h.stage.advanceBy(600);
  EXPECT_EQ(box->currentLabel(), "a4");
  EXPECT_TRUE(inputOn(h));
  // With the sub-view cleared by the solve, one Down closes the zoom view,
  // whose closed spot now shows the opened look.
  h.press("DownBtn");
  EXPECT_EQ(level->GME_TOPCOUNT, 0);
  EXPECT_EQ(h.child("Clip1.m4.m4_2")->currentLabel(), "a2");
  EXPECT_TRUE(h.child("Clip1.m4.m4_2.obj7_0")->hasListener(EventType::Press, "S_CLIP_FUN"));
}

}  // namespace
}  // namespace kh::engine
