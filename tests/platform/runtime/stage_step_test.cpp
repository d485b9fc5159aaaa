// The display runtime: frame steps at the frame rate, the order of a step's
// phases, hooks and delays that would hold the step or the clock; the stage
// frees its tree.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "stage_test.h"

namespace kh {
namespace {

using test::buttonSymbol;
using test::StageTest;
using test::symbol;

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

TEST_F(StageTest, PerFrameHandlersFollowTheTreeFromStepToStep) {
  // Who hears a step's per-frame event, and in which order, is the tree as
  // it stands at that step: listeners added or removed between steps,
  // children restacked, added deeper down or taken off.
  auto a = add(symbol("A", 1));
  auto b = add(symbol("B", 1));
  const auto hear = [&](const ObjectRef& o, const std::string& name) {
    o->addListener(EventType::EnterFrame, "ef",
                   [this, name](const Event&) { log.push_back(name); });
  };
  const auto heard = [&] {
    log.clear();
    stepFrames(1);
    return log;
  };
  hear(a, "a");
  EXPECT_EQ(heard(), std::vector<std::string>{"a"});
  hear(b, "b");
  EXPECT_EQ(heard(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(heard(), (std::vector<std::string>{"a", "b"}));
  stage.root()->setChildIndex(b, 0);
  EXPECT_EQ(heard(), (std::vector<std::string>{"b", "a"}));
  auto inner = std::make_shared<Clip>();
  b->addChild(inner);
  hear(inner, "inner");
  EXPECT_EQ(heard(), (std::vector<std::string>{"b", "inner", "a"}));
  b->removeListener(EventType::EnterFrame, "ef");
  stage.root()->removeChild(a);
  EXPECT_EQ(heard(), std::vector<std::string>{"inner"});
  b->removeChild(inner);
  EXPECT_EQ(heard(), std::vector<std::string>{});
  // A clip of several frames added between steps starts to play once shown.
  auto playing = add(symbol("Long", 10));
  stepFrames(1);
  EXPECT_EQ(playing->currentFrame(), 1);
  stepFrames(2);
  EXPECT_EQ(playing->currentFrame(), 3);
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
