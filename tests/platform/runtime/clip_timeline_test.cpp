// The display runtime: frame hooks, labels, timeline children, stale
// references, stacking order.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "stage_test.h"

namespace kh {
namespace {

using test::buttonSymbol;
using test::clipAt;
using test::shapeAt;
using test::StageTest;
using test::symbol;

// --- frame hooks -----------------------------------------------------------------

TEST_F(StageTest, HookRunsWhenPlayheadArrives) {
  auto c = add(symbol("Five", 5));
  c->setFrameHook(3, "F3", note("F3"));
  stepFrames(1);  // not shown before this step: it shows frame 1 first
  EXPECT_EQ(c->currentFrame(), 1);
  stepFrames(1);
  EXPECT_EQ(c->currentFrame(), 2);
  // Two steps have shown frames 1 and 2, so the hook on frame 3 has not had its turn yet.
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
  // The child exists on the holder's frame 2 only, so the move posted below is what builds it.
  auto holder = add(symbol("Holder", 2, {}, {clipAt("kid", kid, 2, 2)}));
  holder->stop();
  // Runs inside the move to frame 2, when the child has already been built and shows frame 1. The
  // label hook is therefore bound to a shown frame and waits for the end of the step. If the child
  // advanced in that same step, it would stand on frame 2 and the hook would be skipped.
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
  // The inner move runs the hook of frame 4 to its end before it returns, so "F4" is logged
  // between the two lines of this hook, and the clip already stands on 4 when the second one is
  // written.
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
  // Leaves the clip stopped again after gotoAndPlay, so that the step below ends on frame 2, where
  // the pending hook can run.
  c->gotoAndStop(2);
  EXPECT_TRUE(log.empty());
  stepFrames(1);
  EXPECT_EQ(log, std::vector<std::string>{"F2"});  // once, from the end-of-step rule
}

TEST_F(StageTest, HookBoundToShownFrameRunsOnceAtEndOfStep) {
  auto c = add(symbol("Shown", 3));
  c->stop();
  // The trace callback receives the hook's name just before the hook itself runs, which gives
  // "trace F1" and then "F1".
  stage.trace = [&](const std::string& n) { log.push_back("trace " + n); };
  c->setFrameHook(1, "F1", note("F1"));
  EXPECT_TRUE(log.empty());  // not at bind time
  // Bound during a step: runs at the end of that same step, after the
  // per-frame handlers.
  c->addListener(EventType::EnterFrame, "ef", [&](const Event&) { log.push_back("enterFrame"); });
  stepFrames(1);
  EXPECT_EQ(log, (std::vector<std::string>{"enterFrame", "trace F1", "F1"}));
  // The clip stays on frame 1 for three more steps, but the pending run is used up by the first
  // one.
  stepFrames(3);
  EXPECT_EQ(std::count(log.begin(), log.end(), "F1"), 1);
}

TEST_F(StageTest, EndOfStepHookSkippedWhenClipMovedOn) {
  // A playing clip passes on before the step ends: its bound hook does not run.
  auto c = add(symbol("Curtain", 10, {{1, "a1"}, {2, "a2"}}));
  c->stop();
  // Frame 1 is shown, so the hook for "a1" becomes pending, while the one for "a2" waits for the
  // playhead.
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
    // Bound while the end-of-step hooks are already running. The stage must pick up hooks added
    // during that pass, or "inner" would only come a step later.
    inner->setFrameHook(1, "INNER", note("inner"));
  });
  stepFrames(1);
  EXPECT_EQ(log, (std::vector<std::string>{"outer", "inner"}));
}

TEST_F(StageTest, RebindingReplacesHookAndRunsOnlyTheLatest) {
  auto c = add(symbol("Rebind", 3));
  c->stop();
  c->setFrameHook(1, "A", note("A"));
  // Hooks are kept by frame, not by name, so "B" takes the place of "A" although the names differ.
  c->setFrameHook(1, "B", note("B"));
  stepFrames(1);
  EXPECT_EQ(log, std::vector<std::string>{"B"});
  // Leaving the frame and coming back is a new arrival, so the hook runs a second time. After
  // clearFrameHook the same round trip adds nothing to the log.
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
  // This reference keeps the child alive after the parent's timeline lets go of it, so it can
  // still be asked whether it is on stage.
  auto kid = parent->childClip("kid");
  ASSERT_TRUE(kid);
  kid->stop();
  // Moves the parent out of the child's range, frame 1 only, while the child is still inside its
  // own gotoAndStop. The hook must be able to carry on afterwards and write its line.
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
  // currentLabel gives the nearest label at or before the frame, so frame 6 still reports "a2"
  // from frame 4. currentFrameLabel answers only on the labelled frame itself.
  for (const Case& k : {Case{1, "a1", "a1"}, Case{3, "a1", ""}, Case{4, "a2", "a2"},
                        Case{6, "a2", ""}, Case{7, "a1", "a1"}, Case{10, "a1", ""}}) {
    c->gotoAndStop(k.frame);
    EXPECT_EQ(c->currentLabel(), k.label) << "frame " << k.frame;
    EXPECT_EQ(c->currentFrameLabel(), k.exact) << "frame " << k.frame;
  }
  EXPECT_EQ(c->labelMap().at("a1"), 7);  // the later frame wins
  EXPECT_EQ(c->frameOf("a2"), 4);
  // An unknown label is ignored, and the clip stays on frame 10 where the loop left it.
  c->gotoAndStop("nope");
  EXPECT_EQ(c->currentFrame(), 10);
  auto unlabelled = add(symbol("None", 3));
  EXPECT_EQ(unlabelled->currentLabel(), "");
}

TEST_F(StageTest, MovesClampAndStepControls) {
  auto c = add(symbol("Ten", 10));
  c->gotoAndStop(99);
  EXPECT_EQ(c->currentFrame(), 10);
  // At the last frame nextFrame stays put instead of looping round to 1, unlike normal play.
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
  // Places the child on frames 3 to 6 of the host, at 5,5.
  auto c = add(symbol("Host", 10, {}, {clipAt("kid", kidSym, 3, 6, 5, 5)}));
  c->stop();
  EXPECT_EQ(c->child("kid"), nullptr);
  c->gotoAndStop(3);
  auto first = c->childClip("kid");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->currentFrame(), 1);
  // The frame, the hook and the listener set here belong to this instance. They must survive a
  // move within 3 to 6 and be absent from the instance built after the range has been left.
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
  // The old instance is still held by "first", so the new one can't reuse its address and the
  // comparison is reliable.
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
  // Bound while the clip is on stage. Once it has been dropped, even a direct move to frame 3 must
  // not run this hook.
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
  // The second key sits on frame 5 with y -40, the first on frame 1 with y 0. For frame 3 the test
  // asks only for a value strictly between the two, and the clip must be the same object
  // throughout.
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
  // Index 0 is the bottom. The order goes from a b c to b c a, then to b a c with index 1, and the
  // 99 is clamped to the top place, 2, which gives b c a again.
  c->moveToTop(a);
  EXPECT_EQ(c->childIndex(*a), 2);
  EXPECT_EQ(c->childAt(0)->name, "b");
  c->setChildIndex(a, 1);
  EXPECT_EQ(c->childAt(1)->name, "a");
  c->setChildIndex(a, 99);
  EXPECT_EQ(c->childIndex(*a), 2);
}

}  // namespace
}  // namespace kh
