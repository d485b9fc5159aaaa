// The lifetime guard: a callback wrapped by it runs while its owner lives and
// does nothing after, also when the owner goes during the callback's own
// dispatch (a listener list, a timer round).

#include "kh/platform/runtime/lifetime.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kh/platform/runtime/clip.h"
#include "kh/platform/runtime/timers.h"

namespace kh {
namespace {

// An object that hands out callbacks. They write what ran into a log that
// outlives it, so a callback that wrongly runs late shows in the log rather
// than as a read of a dead object.
struct Owner {
  std::vector<std::string>& log;
  LifetimeGuard life;
  explicit Owner(std::vector<std::string>& l) : log(l) {}
  auto says(std::string word) {
    return life.wrap([&to = log, word = std::move(word)] { to.push_back(word); });
  }
};

TEST(LifetimeGuard, RunsWhileTheOwnerLivesAndNeverAfter) {
  std::vector<std::string> log;
  auto owner = std::make_unique<Owner>(log);
  auto early = owner->says("early");
  // Arguments pass through, a non-const reference too.
  int seen = 0;
  auto adds = owner->life.wrap([&seen](int& n, int by) {
    n += by;
    seen = n;
  });
  int n = 1;
  early();
  adds(n, 2);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(seen, 3);

  owner.reset();
  early();
  adds(n, 2);
  EXPECT_EQ(log, std::vector<std::string>{"early"});
  EXPECT_EQ(n, 3);
}

TEST(LifetimeGuard, EndSilencesTheCallbacksBeforeTheOwnerGoes) {
  std::vector<std::string> log;
  Owner owner(log);
  auto made = owner.says("made before");
  EXPECT_TRUE(owner.life.alive());
  owner.life.end();
  EXPECT_FALSE(owner.life.alive());
  made();
  owner.says("made after")();
  EXPECT_TRUE(log.empty());
}

TEST(LifetimeGuard, AnOwnerGoneDuringItsOwnDispatchSilencesTheRestOfThePass) {
  // Three listeners of one press, two of them the owner's: the first drops
  // the owner, and then, inside its own call, calls one of the owner's
  // callbacks again. Neither that nested call nor the owner's second listener
  // does anything; a listener of nobody's still runs.
  std::vector<std::string> log;
  auto owner = std::make_unique<Owner>(log);
  auto button = std::make_shared<Clip>();
  auto nested = owner->says("nested");
  button->addListener(EventType::Press, "drops", owner->life.wrap([&](const Event&) {
    log.push_back("drops");
    owner.reset();
    nested();
  }));
  button->addListener(EventType::Press, "second",
                      owner->life.wrap([&log](const Event&) { log.push_back("second"); }));
  button->addListener(EventType::Press, "nobody's",
                      [&log](const Event&) { log.push_back("nobody's"); });
  button->dispatch(Event{});
  EXPECT_EQ(log, (std::vector<std::string>{"drops", "nobody's"}));
}

TEST(LifetimeGuard, TimersOwnedByTheGuardStopWithIt) {
  // Two delays due in one round: the first drops the owner, so the second
  // fires nothing, and the owner's interval is no longer pending either.
  std::vector<std::string> log;
  auto owner = std::make_unique<Owner>(log);
  Timers timers;
  timers.delay(10, owner->life.owner(), [&] {
    log.push_back("first");
    owner.reset();
  });
  timers.delay(10, owner->life.owner(), [&log] { log.push_back("second"); });
  timers.interval(10, owner->life.owner(), [&log] { log.push_back("interval"); });
  timers.delay(20, [&log] { log.push_back("nobody's"); });
  EXPECT_EQ(timers.pendingDelays(), 3U);
  timers.advanceTo(10'000);
  EXPECT_EQ(timers.pendingDelays(), 1U);
  timers.advanceTo(30'000);
  EXPECT_EQ(log, (std::vector<std::string>{"first", "nobody's"}));
}

}  // namespace
}  // namespace kh
