// The display runtime: frame hooks, timeline children, labels, events, input
// lock, hit test, tweens, timers, stale references.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "built_symbols.h"
#include "kh/platform/runtime/clip.h"
#include "kh/platform/runtime/stage.h"
#include "kh/platform/services/sound.h"

namespace kh {
namespace {

using test::box;
using test::clipAt;
using test::shapeAt;
using test::symbol;

// A button: a 100 x 50 box.
std::shared_ptr<Symbol> buttonSymbol() { return symbol("Button", 1, {}, {shapeAt(0, 0, 100, 50)}); }

struct StageTest : ::testing::Test {
  Stage stage;
  std::vector<std::string> log;
  ClipRef add(std::shared_ptr<const Symbol> sym) {
    auto c = std::make_shared<Clip>(std::move(sym));
    stage.root()->addChild(c);
    return c;
  }
  std::function<void()> note(std::string s) {
    return [this, s] { log.push_back(s); };
  }
  void stepFrames(int n) {
    for (int i = 0; i < n; ++i) stage.advanceTo(stage.nextFrameUs());
  }
};

// --- frame hooks -----------------------------------------------------------------

TEST_F(StageTest, HookRunsWhenPlayheadArrives) {
  auto c = add(symbol("Five", 5));
  c->setFrameHook(3, "F3", note("F3"));
  stepFrames(1);  // not shown before this step: it shows frame 1 first
  EXPECT_EQ(c->currentFrame(), 1);
  stepFrames(1);
  EXPECT_EQ(c->currentFrame(), 2);
  EXPECT_TRUE(log.empty());
  stepFrames(1);
  EXPECT_EQ(log, std::vector<std::string>{"F3"});
  stepFrames(5);  // loops round: 4 5 1 2 3
  EXPECT_EQ(log.size(), 2u);
}

TEST_F(StageTest, ChildBuiltByAMoveShowsItsFirstFrameFirst) {
  // A press moves a holder to a frame that builds a playing child; the hook
  // that binds the child's stages finds it on frame 1 at the end of the step.
  auto kid = symbol("Stages", 4, {{1, "a1"}, {3, "a2"}});
  auto holder = add(symbol("Holder", 2, {}, {clipAt("kid", kid, 2, 2)}));
  holder->stop();
  holder->setFrameHook(2, "OPEN", [&] {
    holder->childClip("kid")->bindLabelHooks({{"a1", {"KID_1", note("kid a1")}}});
  });
  stepFrames(1);
  stage.post([&] { holder->gotoAndStop(2); });
  stepFrames(1);
  EXPECT_EQ(log, std::vector<std::string>{"kid a1"});
  EXPECT_EQ(holder->childClip("kid")->currentFrame(), 1);
  stepFrames(1);
  EXPECT_EQ(holder->childClip("kid")->currentFrame(), 2);
}

TEST_F(StageTest, MoveByCodeRunsHookAtOnceAndNested) {
  auto c = add(symbol("Nest", 5));
  c->stop();
  c->setFrameHook(2, "F2", [&] {
    log.push_back("F2 start");
    c->gotoAndStop(4);
    log.push_back("F2 end at " + std::to_string(c->currentFrame()));
  });
  c->setFrameHook(4, "F4", note("F4"));
  c->gotoAndStop(2);
  log.push_back("after move");
  EXPECT_EQ(log, (std::vector<std::string>{"F2 start", "F4", "F2 end at 4", "after move"}));
}

TEST_F(StageTest, MoveToShownFrameRunsNothing) {
  auto c = add(symbol("Same", 3));
  c->gotoAndStop(2);
  c->setFrameHook(2, "F2", note("F2"));  // bound to the shown frame: pending
  c->gotoAndStop(2);
  c->gotoAndPlay(2);
  c->gotoAndStop(2);
  EXPECT_TRUE(log.empty());
  stepFrames(1);
  EXPECT_EQ(log, std::vector<std::string>{"F2"});  // once, from the end-of-step rule
}

TEST_F(StageTest, HookBoundToShownFrameRunsOnceAtEndOfStep) {
  auto c = add(symbol("Shown", 3));
  c->stop();
  stage.trace = [&](const std::string& n) { log.push_back("trace " + n); };
  c->setFrameHook(1, "F1", note("F1"));
  EXPECT_TRUE(log.empty());  // not at bind time
  // Bound during a step: runs at the end of that same step, after the
  // per-frame handlers.
  c->addListener(EventType::EnterFrame, "ef", [&](const Event&) { log.push_back("enterFrame"); });
  stepFrames(1);
  EXPECT_EQ(log, (std::vector<std::string>{"enterFrame", "trace F1", "F1"}));
  stepFrames(3);
  EXPECT_EQ(std::count(log.begin(), log.end(), "F1"), 1);
}

TEST_F(StageTest, EndOfStepHookSkippedWhenClipMovedOn) {
  // A playing clip passes on before the step ends: its bound hook does not run.
  auto c = add(symbol("Curtain", 10, {{1, "a1"}, {2, "a2"}}));
  c->stop();
  c->bindLabelHooks({{"a1", {"LOADPANCLIP_1", note("a1")}}, {"a2", {"LOADPANCLIP_2", note("a2")}}});
  c->gotoAndPlay("a2");  // runs a2 at once
  stepFrames(1);
  EXPECT_EQ(log, std::vector<std::string>{"a2"});
}

TEST_F(StageTest, HooksBoundByEndOfStepHooksRunInSameStep) {
  auto outer = add(symbol("Outer", 2));
  auto inner = add(symbol("Inner", 2));
  outer->stop();
  inner->stop();
  outer->setFrameHook(1, "OUTER", [&] {
    log.push_back("outer");
    inner->setFrameHook(1, "INNER", note("inner"));
  });
  stepFrames(1);
  EXPECT_EQ(log, (std::vector<std::string>{"outer", "inner"}));
}

TEST_F(StageTest, RebindingReplacesHookAndRunsOnlyTheLatest) {
  auto c = add(symbol("Rebind", 3));
  c->stop();
  c->setFrameHook(1, "A", note("A"));
  c->setFrameHook(1, "B", note("B"));
  stepFrames(1);
  EXPECT_EQ(log, std::vector<std::string>{"B"});
  c->gotoAndStop(2);
  c->gotoAndStop(1);
  EXPECT_EQ(log, (std::vector<std::string>{"B", "B"}));
  c->clearFrameHook(1);
  c->gotoAndStop(2);
  c->gotoAndStop(1);
  EXPECT_EQ(log.size(), 2u);
}

TEST_F(StageTest, HookMayDropItsOwnClip) {
  // A hook that makes the parent's timeline discard the clip running it.
  auto childSym = symbol("Child", 3);
  auto parent = add(symbol("Parent", 2, {}, {clipAt("kid", childSym, 1, 1)}));
  parent->stop();
  auto kid = parent->childClip("kid");
  ASSERT_TRUE(kid);
  kid->stop();
  kid->setFrameHook(2, "DROP", [&] {
    parent->gotoAndStop(2);
    log.push_back("dropped");
  });
  kid->gotoAndStop(2);
  EXPECT_EQ(log, std::vector<std::string>{"dropped"});
  EXPECT_FALSE(kid->onStage());
  EXPECT_EQ(parent->child("kid"), nullptr);
}

// --- labels ----------------------------------------------------------------------

TEST_F(StageTest, CurrentLabelAndLabelMap) {
  auto c = add(symbol("Labels", 10, {{1, "a1"}, {4, "a2"}, {7, "a1"}}));
  struct Case {
    int frame;
    std::string label;
    std::string exact;
  };
  for (const Case& k : {Case{1, "a1", "a1"}, Case{3, "a1", ""}, Case{4, "a2", "a2"},
                        Case{6, "a2", ""}, Case{7, "a1", "a1"}, Case{10, "a1", ""}}) {
    c->gotoAndStop(k.frame);
    EXPECT_EQ(c->currentLabel(), k.label) << "frame " << k.frame;
    EXPECT_EQ(c->currentFrameLabel(), k.exact) << "frame " << k.frame;
  }
  EXPECT_EQ(c->labelMap().at("a1"), 7);  // the later frame wins
  EXPECT_EQ(c->frameOf("a2"), 4);
  c->gotoAndStop("nope");
  EXPECT_EQ(c->currentFrame(), 10);
  auto unlabelled = add(symbol("None", 3));
  EXPECT_EQ(unlabelled->currentLabel(), "");
}

TEST_F(StageTest, MovesClampAndStepControls) {
  auto c = add(symbol("Ten", 10));
  c->gotoAndStop(99);
  EXPECT_EQ(c->currentFrame(), 10);
  c->nextFrame();
  EXPECT_EQ(c->currentFrame(), 10);
  c->gotoAndStop(-3);
  EXPECT_EQ(c->currentFrame(), 1);
  c->nextFrame();
  EXPECT_EQ(c->currentFrame(), 2);
  EXPECT_FALSE(c->isPlaying());
  c->prevFrame();
  c->prevFrame();
  EXPECT_EQ(c->currentFrame(), 1);
  EXPECT_EQ(c->totalFrames(), 10);
}

// --- timeline children ------------------------------------------------------------

TEST_F(StageTest, ChildKeptInsideRangeAndRebuiltOnReentry) {
  auto kidSym = symbol("Kid", 4);
  auto c = add(symbol("Host", 10, {}, {clipAt("kid", kidSym, 3, 6, 5, 5)}));
  c->stop();
  EXPECT_EQ(c->child("kid"), nullptr);
  c->gotoAndStop(3);
  auto first = c->childClip("kid");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->currentFrame(), 1);
  first->gotoAndStop(3);
  first->setFrameHook(2, "K", note("K"));
  first->addListener(EventType::Press, "p", [](const Event&) {});
  c->gotoAndStop(6);
  EXPECT_EQ(c->childClip("kid"), first);  // same instance, state kept
  EXPECT_EQ(first->currentFrame(), 3);
  c->gotoAndStop(8);
  EXPECT_EQ(c->child("kid"), nullptr);
  c->gotoAndStop(4);
  auto second = c->childClip("kid");
  ASSERT_TRUE(second);
  EXPECT_NE(second, first);
  EXPECT_EQ(second->currentFrame(), 1);
  EXPECT_TRUE(second->isPlaying());
  EXPECT_FALSE(second->hasFrameHook(2));
  EXPECT_FALSE(second->hasListener(EventType::Press, "p"));
  EXPECT_DOUBLE_EQ(second->x, 5);
}

TEST_F(StageTest, StaleReferenceIsSafeAndInert) {
  auto kidSym = symbol("Kid", 4);
  auto c = add(symbol("Host", 2, {}, {clipAt("kid", kidSym, 1, 1)}));
  c->stop();
  auto stale = c->childClip("kid");
  stale->setFrameHook(3, "STALE", note("stale"));
  c->gotoAndStop(2);
  ASSERT_FALSE(stale->onStage());
  // Every call works and changes nothing on the stage.
  stale->gotoAndPlay(3);
  stale->visible = false;
  stale->addChild(std::make_shared<Clip>());
  stale->setFrameHook(1, "X", note("x"));
  stale->gotoAndStop(1);
  stepFrames(3);
  EXPECT_EQ(stale->stage(), nullptr);
  EXPECT_TRUE(std::find(log.begin(), log.end(), "stale") == log.end());
  EXPECT_EQ(c->numChildren(), 0);
}

TEST_F(StageTest, MotionBetweenKeysMovesTheSameInstance) {
  auto kid = symbol("Kid", 1, {}, {shapeAt(0, 0, 10, 10)});
  Placement p = clipAt("lid", kid, 1, 5, 0, 0);
  p.keys.push_back(PlaceKey{5, PlaceProps{0, -40}});
  auto c = add(symbol("Box", 5, {}, {p}));
  c->stop();
  auto lid = c->child("lid");
  c->gotoAndStop(3);
  EXPECT_EQ(c->child("lid"), lid);
  EXPECT_LT(lid->y, 0);
  EXPECT_GT(lid->y, -40);
  c->gotoAndStop(5);
  EXPECT_DOUBLE_EQ(lid->y, -40);
}

TEST_F(StageTest, StackingOrderReadSetAndTop) {
  auto c = add(symbol("Stack", 1, {},
                      {clipAt("a", buttonSymbol(), 1, 1), clipAt("b", buttonSymbol(), 1, 1),
                       clipAt("c", buttonSymbol(), 1, 1)}));
  auto a = c->child("a");
  EXPECT_EQ(c->childIndex(*a), 0);
  c->moveToTop(a);
  EXPECT_EQ(c->childIndex(*a), 2);
  EXPECT_EQ(c->childAt(0)->name, "b");
  c->setChildIndex(a, 1);
  EXPECT_EQ(c->childAt(1)->name, "a");
  c->setChildIndex(a, 99);
  EXPECT_EQ(c->childIndex(*a), 2);
}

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

// --- tweens ------------------------------------------------------------------------

TEST_F(StageTest, TweenReachesTargetAndCallsBackOnce) {
  auto c = add(buttonSymbol());
  int done = 0;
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
  TweenSpec params{400.0, 0.0, 1.0, TweenEase::Linear, {{200, 200}}};
  stage.tweens().to(c, params);
  stage.advanceBy(500);
  EXPECT_NEAR(c->x, 200, 1);
  EXPECT_NEAR(c->y, 200, 1);
  stage.advanceBy(600);
  EXPECT_DOUBLE_EQ(c->x, 400);
  EXPECT_DOUBLE_EQ(c->y, 0);
}

// --- timers ------------------------------------------------------------------------

TEST_F(StageTest, DelaysFireOnTimeInOrderBetweenFrames) {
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
  const TimerId id = stage.timers().interval(1000, {}, [&] { ++ticks; });
  stage.advanceBy(999);
  EXPECT_EQ(ticks, 0);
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
  owner.reset();
  stage.advanceBy(1000);
  EXPECT_EQ(fired, 0);
  EXPECT_EQ(stage.timers().pending(), 0u);
}

TEST_F(StageTest, FrameStepsFollowTheFrameRate) {
  auto c = add(symbol("Long", 100));
  EXPECT_EQ(stage.advanceBy(1000), 30);
  EXPECT_EQ(c->currentFrame(), 30);  // the first step shows frame 1
  // A delay made inside a timer waits for its own time.
  stage.timers().delay(10, [&] { stage.timers().delay(0, note("chained")); });
  stage.advanceBy(10);
  EXPECT_EQ(log, std::vector<std::string>{"chained"});
}

TEST_F(StageTest, StepPhaseOrder) {
  // Input, timers, tweens, playheads, per-frame handlers, end-of-step hooks.
  stage.advanceBy(1934);  // past frame 58; frames 59 and 60 fall on 1966.7 and 2000 ms
  stage.timers().delay(66, note("timer"));  // due at frame 60's own time
  auto c = add(symbol("Order", 3));
  auto btn = add(buttonSymbol());
  auto shown = add(symbol("Shown", 2));
  shown->stop();
  stepFrames(1);  // frame 59: everything is on show from now on
  btn->addListener(EventType::PressDown, "d", [&](const Event&) { log.push_back("input"); });
  c->setFrameHook(2, "PLAYHEAD", note("playhead"));
  c->addListener(EventType::EnterFrame, "ef", [&](const Event&) {
    if (log.size() < 6) log.push_back("enterFrame");
  });
  shown->setFrameHook(1, "END", note("end"));
  stage.tweens().to(btn, TweenSpec{1.0, 0.0, 0.0, TweenEase::Linear, {}}, note("tween"));
  stage.pointerDown(10, 10);
  stepFrames(1);
  EXPECT_EQ(log,
            (std::vector<std::string>{"input", "timer", "tween", "playhead", "enterFrame", "end"}));
}

TEST_F(StageTest, RunawayHooksAndDelaysDoNotHoldTheClock) {
  // A hook that binds itself again to the frame its clip shows: the step
  // still ends, and the hook goes on at the next step's end.
  auto c = add(symbol("Again", 2));
  c->stop();
  int hookRuns = 0;
  std::function<void()> again = [&] {
    ++hookRuns;
    c->setFrameHook(1, "AGAIN", again);
  };
  c->setFrameHook(1, "AGAIN", again);
  stepFrames(1);
  const int firstStep = hookRuns;
  EXPECT_GT(firstStep, 1);
  stepFrames(1);
  EXPECT_GT(hookRuns, firstStep);
  c->clearFrameHook(1);
  stepFrames(1);

  // A delay that makes a new zero delay each time it fires: the advance
  // still reaches its time, and the frames go on once the chain stops.
  bool chaining = true;
  int delays = 0;
  std::function<void()> chain = [&] {
    ++delays;
    if (chaining) stage.timers().delay(0, chain);
  };
  stage.timers().delay(5, chain);
  const std::int64_t from = stage.nowMs();
  stage.advanceBy(100);
  EXPECT_EQ(stage.nowMs(), from + 100);
  EXPECT_GT(delays, 1);
  chaining = false;
  EXPECT_EQ(stage.advanceBy(100), 3);
}

TEST(StageLifetime, StageFreesTreeEvenWithSelfReferencingHooks) {
  // LeakSanitizer checks this one: hooks that hold their own clip.
  auto stage = std::make_unique<Stage>();
  auto c = std::make_shared<Clip>(symbol("Self", 3));
  stage->root()->addChild(c);
  c->setFrameHook(2, "SELF", [c] { c->stop(); });
  c->addListener(EventType::Press, "self", [c](const Event&) { c->play(); });
  std::weak_ptr<Clip> weak = c;
  c.reset();
  stage.reset();
  EXPECT_TRUE(weak.expired());
}

}  // namespace
}  // namespace kh
