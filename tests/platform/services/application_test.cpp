// The application object: keyed listeners, key defaults, quitting, event
// order, the network and keeping awake.

#include "kh/platform/services/application.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kh {
namespace {

// Sends scripted events into an application with no window and checks what its listeners saw and
// what the application itself did about them. An event passes through the listeners of its type in
// the order they were added, and only then does the default action follow, so a listener can still
// hold it back. Listeners capture the test's locals by reference, and the counters and logs they
// fill are what the expectations read. One test builds the application over a separate network
// object to check which of the two may outlive the other.
TEST(Application, SameKeyTwiceIsOneListener) {
  HeadlessApplication app;
  int calls = 0;
  EXPECT_TRUE(app.addListener(AppEventType::Activate, "shell", [&](AppEvent&) { ++calls; }));
  // The refused listener would add 100, so the count tells the outcomes apart: 1 means the first
  // was kept, 100 that it was replaced, 101 that both ran.
  EXPECT_FALSE(app.addListener(AppEventType::Activate, "shell", [&](AppEvent&) { calls += 100; }));
  // The same key on another event type is a listener of its own.
  EXPECT_TRUE(app.addListener(AppEventType::Deactivate, "shell", [&](AppEvent&) { ++calls; }));
  app.sendActivate();
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(app.removeListener(AppEventType::Activate, "shell"));
  // The result says whether something was removed, so a second removal under the same key reports
  // false.
  EXPECT_FALSE(app.removeListener(AppEventType::Activate, "shell"));
  app.sendActivate();
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(app.hasListener(AppEventType::Deactivate, "shell"));
}

TEST(Application, BackQuitsUnlessPrevented) {
  struct Case {
    AppKey key;
    bool prevent;
    // Expected hasQuit() after the key; only Back has a default action here, so preventing Menu or
    // Search changes nothing but the result of sendKey.
    bool quits;
  };
  const std::vector<Case> cases{{AppKey::Back, false, true},    {AppKey::Back, true, false},
                                {AppKey::Menu, false, false},   {AppKey::Menu, true, false},
                                {AppKey::Search, false, false}, {AppKey::Search, true, false}};
  for (const auto& c : cases) {
    // The flag fills the lowest bit, which gives each case its own number; an odd one means the
    // key was prevented.
    SCOPED_TRACE(static_cast<int>(c.key) * 2 + c.prevent);
    // A new application for each case, so that a quit in one cannot show up in the next.
    HeadlessApplication app;
    AppKey seen = AppKey::Menu;
    app.addListener(AppEventType::KeyDown, "keys", [&](AppEvent& e) {
      seen = e.key();
      if (c.prevent) e.preventDefault();
    });
    // A later listener still hears the key and sees the suppression.
    bool laterSawPrevented = false;
    app.addListener(AppEventType::KeyDown, "later",
                    [&](AppEvent& e) { laterSawPrevented = e.defaultPrevented(); });
    // The result tells whether a listener prevented the default: false for the plain Back, which
    // then quits.
    EXPECT_EQ(app.sendKey(c.key), c.prevent);
    EXPECT_EQ(seen, c.key);
    EXPECT_EQ(laterSawPrevented, c.prevent);
    EXPECT_EQ(app.hasQuit(), c.quits);
  }
}

TEST(Application, QuitIsAFlagForTheMainLoop) {
  HeadlessApplication app;
  EXPECT_FALSE(app.hasQuit());
  EXPECT_FALSE(app.isAndroid());
  app.quit();
  EXPECT_TRUE(app.hasQuit());
  // Quitting twice must leave the flag set, not toggle it.
  app.quit();
  EXPECT_TRUE(app.hasQuit());
}

TEST(Application, EventsArriveInOrderToListenersInOrder) {
  HeadlessApplication app{Connection::Offline};
  std::vector<std::string> log;
  const auto logger = [&](const std::string& who) {
    // The name is captured by value because the parameter is gone once logger returns, while the
    // log outlives the listeners' calls.
    return [&log, who](AppEvent& e) {
      static const char* const kNames[] = {"activate", "deactivate", "key", "network"};
      // The type is used as an index, so the names must stay in the order of the enum's values.
      log.push_back(who + ":" + kNames[static_cast<int>(e.type())]);
    };
  };
  for (const auto type : {AppEventType::Activate, AppEventType::Deactivate, AppEventType::KeyDown,
                          AppEventType::NetworkChange}) {
    app.addListener(type, "a", logger("a"));
    app.addListener(type, "b", logger("b"));
  }
  // A listener added while an event is delivered hears only later events;
  // one removed after it has heard the event keeps what it heard.
  app.addListener(AppEventType::Activate, "adder", [&](AppEvent&) {
    // On the second activation this runs again: c is already there, so the add is refused and c
    // logs once, and b is no longer there to remove. Only b's Activate listener goes; its
    // Deactivate one still logs.
    app.addListener(AppEventType::Activate, "c", logger("c"));
    app.removeListener(AppEventType::Activate, "b");
  });
  app.sendActivate();
  app.sendKey(AppKey::Menu);
  app.setNetwork(Connection::Online);
  app.sendDeactivate();
  app.sendActivate();
  EXPECT_EQ(log, (std::vector<std::string>{"a:activate", "b:activate", "a:key", "b:key",
                                           "a:network", "b:network", "a:deactivate", "b:deactivate",
                                           "a:activate", "c:activate"}));
}

TEST(Application, NetworkInterfacesFollowTheScriptedState) {
  HeadlessApplication app{Connection::Offline};
  int changes = 0;
  app.addListener(AppEventType::NetworkChange, "level", [&](AppEvent&) {
    // The new list is in place when the listener runs.
    if (anyActive(app.networkInterfaces())) ++changes;
  });
  EXPECT_FALSE(anyActive(app.networkInterfaces()));
  app.setNetwork(Connection::Online);
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(anyActive(app.networkInterfaces()));
  // Scripted changes are reported from within setNetwork, so there is nothing left to poll and no
  // descriptor to wait on.
  EXPECT_FALSE(app.pollNetwork());
  EXPECT_EQ(app.networkFd(), -1);
}

TEST(Application, NetworkOutlivingTheApplicationIsLeftWithoutCallback) {
  ScriptedNetwork net;
  {
    Application app{net};
    int changes = 0;
    app.addListener(AppEventType::NetworkChange, "x", [&](AppEvent&) { ++changes; });
    net.set(Connection::Offline);
    // Shows that the callback was connected, without which the call after the block would prove
    // nothing.
    EXPECT_EQ(changes, 1);
  }
  net.set(Connection::Online);  // must not reach the destroyed application
}

TEST(Application, KeepAwakeIsRecordedAndHandedToTheScreenAwakeHandler) {
  HeadlessApplication app;
  app.keepAwake(true);  // no handler (no window): only recorded
  EXPECT_TRUE(app.keepingAwake());
  std::vector<bool> held;
  app.setScreenAwakeHandler([&](bool on) { held.push_back(on); });
  EXPECT_EQ(held, std::vector<bool>{true}) << "the wish made before it is handed over at once";
  app.keepAwake(false);
  EXPECT_FALSE(app.keepingAwake());
  EXPECT_EQ(held, (std::vector<bool>{true, false}));
  // An empty handler detaches the old one; the wish is still recorded, but the list stays at its
  // two entries.
  app.setScreenAwakeHandler({});
  app.keepAwake(true);
  EXPECT_TRUE(app.keepingAwake());
  EXPECT_EQ(held.size(), 2u) << "a removed handler was called";
}

}  // namespace
}  // namespace kh
