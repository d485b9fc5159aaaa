// The dialogs of a level's scene frames: Home (save and leave, or stay), the
// hint offer, and the no-connection popup with the network scan behind it,
// its 1000 ms delay and the network-change subscription.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "level1/level1.h"
#include "save_dialogs_harness.h"

namespace kh::engine {
namespace {

using level1::Level1;
using test::SaveHarness;

// Stage time runs in microseconds, so a test's 1500 ms becomes 1,500,000 in stage units.
constexpr std::int64_t kMs = 1000;

// Builds level 1 and starts a new game outside a frame step, so the timers
// count from exactly now; returns the time play started. The sounds recorded
// so far are dropped.
std::int64_t startPlay(SaveHarness& h, std::shared_ptr<Level1>& level) {
  level = h.playPage<Level1>();
  level->Play_level_Fun(Event{});
  h.shell.sounds.clear();  // Play's own press sound
  return h.stage.nowUs();
}

// Moves to an absolute point, ms after startUs, not by a further ms. Calls with 1500 and then 4500
// against the same start therefore move the stage 3000 ms the second time.
void advanceToMs(SaveHarness& h, std::int64_t startUs, std::int64_t ms) {
  h.stage.advanceTo(startUs + ms * kMs);
}

// One flag fills both middle fields, so an entry is either fully active or fully inactive. The
// last field stays false here; the loopback case of the scan test builds its entry by hand to set
// it.
NetInterface iface(const char* name, bool active) {
  return NetInterface{name, active, active, false};
}

TEST(DialogWiring, EveryButtonGetsOneHandlerHoweverOftenItIsWired) {
  SaveHarness h;
  std::shared_ptr<Level1> level;
  startPlay(h, level);
  // Scene entries wire the dialogs again.
  level->HINT_HOME_FUN();
  // Repeated wiring is the point of the test: the listener, sound and timer checks below must come
  // out as if the dialogs had been wired once.
  level->HINT_HOME_FUN();
  struct Button {
    const char* path;
    const char* handler;
    bool tabEnabled;
  };
  for (const Button& b :
       {Button{"HOME_BTN", "HOME_CLICK_FUN", false},
        Button{"HomeMc.hmeYesBtn", "HOME_YES_FUN", false},
        Button{"HomeMc.hmeNoBtn", "HOME_NO_FUN", false}, Button{"HINT_BTN", "HINT_CLICK_FUN", true},
        Button{"watch_vid.vid_Btn", "HINT_YES_FUN", false},
        Button{"watch_vid.vidNo_Btn", "HINT_NO_FUN", false},
        Button{"popUp.okBtn", "okBtnFun", false}}) {
    SCOPED_TRACE(b.path);
    ClipRef clip = h.child(b.path);
    // Finding the handler by name proves it is there but not that it is there once. The press
    // further down covers duplicates.
    EXPECT_TRUE(clip->hasListener(EventType::Press, b.handler));
    EXPECT_TRUE(clip->buttonMode);
    EXPECT_EQ(clip->tabEnabled, b.tabEnabled);
  }
  for (const char* dialog : {"HomeMc", "watch_vid", "popUp"}) {
    EXPECT_FALSE(h.child(dialog)->visible) << dialog;
  }
  // One press, one sound: no handler was added twice.
  h.press("HOME_BTN");
  // The whole list is compared, so a second handler on the button would show up as a second
  // "Button" entry.
  EXPECT_EQ(h.shell.sounds, std::vector<std::string>{"Button"});
  // One subscription: a loss schedules one popup delay, not one per wiring.
  const size_t pending = h.stage.timers().pending();
  h.app.setNetwork(Connection::Offline);
  // Every live subscription would react to the loss with its own delay, so the timer count rises
  // by exactly one only if repeated wiring left a single subscription.
  EXPECT_EQ(h.stage.timers().pending(), pending + 1);
}

TEST(HomeDialog, NoClosesItAndTheClockResumesWithNothingSaved) {
  SaveHarness h;
  std::shared_ptr<Level1> level;
  const std::int64_t start = startPlay(h, level);
  advanceToMs(h, start, 1500);
  ASSERT_EQ(level->Score, 7);
  h.press("HOME_BTN");
  EXPECT_TRUE(h.shell.HOME_PRESSED);
  EXPECT_TRUE(h.child("HomeMc")->visible);
  // Opening the dialog takes no input lock.
  EXPECT_TRUE(h.shell.rootClip()->mouseChildren);
  // The ticks due at 2000, 3000 and 4000 ms fall while the dialog is open and must leave both
  // Score and TIMECNT as they were at 1500 ms.
  advanceToMs(h, start, 4500);
  EXPECT_EQ(level->Score, 7);
  EXPECT_EQ(level->TIMECNT, 479);

  h.press("HomeMc.hmeNoBtn");
  EXPECT_FALSE(h.shell.HOME_PRESSED);
  EXPECT_FALSE(h.child("HomeMc")->visible);
  EXPECT_EQ(h.shell.sounds, (std::vector<std::string>{"Button", "Button"}));
  // The dialog closes at 4500 ms and the next tick still counts at 5000 ms, only 500 ms later.
  // Closing resumes the running one-second rhythm instead of starting a new second, and the
  // skipped ticks are not made up: 7 + 7 = 14.
  advanceToMs(h, start, 5000);
  EXPECT_EQ(level->Score, 14);
  EXPECT_EQ(h.saves.open("Game01").size(), 0u);
  EXPECT_EQ(h.shell.rootClip()->currentLabel(), "a5");
}

TEST(HomeDialog, YesSavesDropsTheLevelAndShowsLevelSelect) {
  SaveHarness h;
  // A weak pointer lets the test see the level being destroyed without keeping it alive. The
  // strong pointer lives in the inner block so that it is gone before Yes is pressed.
  std::weak_ptr<Level1> alive;
  {
    std::shared_ptr<Level1> level;
    const std::int64_t start = startPlay(h, level);
    // Two ticks have passed by 2500 ms, at 7 points each, which gives the 14 expected in the save
    // and in the next level.
    advanceToMs(h, start, 2500);
    // Sets one array element to a known value, so the check on the stored array shows that the
    // level's current contents were written.
    level->HIT_ID_ARR[3] = 1;
    alive = level;
  }
  h.press("HOME_BTN");
  h.press("HomeMc.hmeYesBtn");

  EXPECT_EQ(h.shell.sounds, (std::vector<std::string>{"Button", "Button"}));
  EXPECT_EQ(h.shell.count("clearLevelObject 1"), 1);
  EXPECT_TRUE(alive.expired());
  EXPECT_FALSE(h.shell.HOME_PRESSED);
  EXPECT_FALSE(h.shell.GAME_STARTED);
  EXPECT_EQ(h.shell.rootClip()->currentLabel(), "a4");
  EXPECT_FALSE(h.child("HomeMc")->visible);
  const SaveStore saved = h.saves.open("Game01");
  EXPECT_EQ(saved.size(), 17u);
  EXPECT_EQ(*saved.read("Score"), StoreValue{14});
  EXPECT_EQ(saved.read("HIT_ID_ARR")->array()->at(3), StoreValue{1});

  // The network-change subscription went with the level object.
  const size_t pending = h.stage.timers().pending();
  // With the level gone the loss must neither start a popup delay nor pause the shell. The network
  // is set back to online afterwards so that the next level is built with a connection.
  h.app.setNetwork(Connection::Offline);
  EXPECT_EQ(h.stage.timers().pending(), pending);
  EXPECT_FALSE(h.shell.gameInterPause);
  h.app.setNetwork(Connection::Online);

  // The level's play page offers Continue on the next visit.
  h.newLevelClip();
  auto next = h.playPage<Level1>();
  // The saved score is already in the new level when its play page appears, before Continue is
  // pressed.
  EXPECT_EQ(next->Score, 14);
  EXPECT_EQ(h.child("LOADBTN")->currentFrame(), 2);
  EXPECT_TRUE(h.child("LOADBTN")->hasListener(EventType::Press, "LOADBTN_Fun"));
}

TEST(HintDialog, AcceptedHandsOverToTheShellRefusedResumesTheClock) {
  struct Case {
    const char* button;
    int hintChecks;
    bool pressedAfter;  // the shell clears HINT_PRESSED itself once it served the hint
  };
  // Each answer gets its own harness and level, so sounds, call counts and the clock start fresh.
  for (const Case c : {Case{"watch_vid.vid_Btn", 1, true}, Case{"watch_vid.vidNo_Btn", 0, false}}) {
    SCOPED_TRACE(c.button);
    SaveHarness h;
    std::shared_ptr<Level1> level;
    const std::int64_t start = startPlay(h, level);
    h.press("HINT_BTN");
    EXPECT_TRUE(h.shell.HINT_PRESSED);
    EXPECT_TRUE(h.child("watch_vid")->visible);
    advanceToMs(h, start, 3500);
    EXPECT_EQ(level->Score, 0);

    h.press(c.button);
    EXPECT_EQ(h.shell.sounds, (std::vector<std::string>{"Button", "Button"}));
    EXPECT_EQ(h.shell.count("HINT_CHECK_FUN"), c.hintChecks);
    EXPECT_EQ(h.shell.HINT_PRESSED, c.pressedAfter);
    EXPECT_FALSE(h.child("watch_vid")->visible);
    advanceToMs(h, start, 4000);
    // After a refusal the tick at 4000 ms scores 7. After an acceptance HINT_PRESSED is still set,
    // which keeps the clock stopped, so the same tick scores nothing.
    EXPECT_EQ(level->Score, c.pressedAfter ? 0 : 7);
  }
}

TEST(NoConnection, ThePopupShowsOneSecondAfterTheLossAndGoesWhenTheNetworkReturns) {
  SaveHarness h;
  std::shared_ptr<Level1> level;
  const std::int64_t start = startPlay(h, level);
  advanceToMs(h, start, 1500);
  ASSERT_EQ(level->Score, 7);

  h.app.setNetwork(Connection::Offline);
  // The popup delay is measured from the loss, which lies 1500 ms after the start of play. The
  // steps to 999 and 1000 ms pin the delay to the exact millisecond.
  const std::int64_t lost = h.stage.nowUs();
  EXPECT_FALSE(level->hasWifi);
  EXPECT_TRUE(h.shell.gameInterPause);  // paused at once
  advanceToMs(h, lost, 999);
  EXPECT_FALSE(h.child("popUp")->visible);
  EXPECT_EQ(h.sound.stopAllCount(), 0);
  advanceToMs(h, lost, 1000);
  EXPECT_TRUE(h.child("popUp")->visible);
  EXPECT_EQ(h.sound.stopAllCount(), 1);
  // This is 5500 ms after the start of play. The ticks from 2000 to 5000 ms were all skipped
  // because the pause began with the loss, not with the popup.
  advanceToMs(h, lost, 4000);
  EXPECT_EQ(level->Score, 7);
  EXPECT_EQ(level->TIMECNT, 479);
  EXPECT_EQ(h.shell.count("destroyAd"), 0);

  h.app.setNetwork(Connection::Online);
  EXPECT_TRUE(level->hasWifi);
  EXPECT_FALSE(h.child("popUp")->visible);
  EXPECT_FALSE(h.shell.gameInterPause);
  // Stepping two entries back from the end is only valid if the list has at least two, so the test
  // must stop here otherwise.
  ASSERT_GE(h.shell.calls.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(h.shell.calls.end() - 2, h.shell.calls.end()),
            (std::vector<std::string>{"destroyAd", "banner_new"}));
  EXPECT_EQ(h.shell.count("destroyAd"), 1);
  advanceToMs(h, start, 6000);
  EXPECT_EQ(level->Score, 14);

  // A further change while connected leaves the banner alone.
  h.app.setNetwork(Connection::Online);
  // The banner is renewed on the change from offline to online, so a repeated online report keeps
  // the count at 1.
  EXPECT_EQ(h.shell.count("banner_new"), 1);
}

TEST(NoConnection, AConnectionBackWithinTheSecondShowsNoPopup) {
  SaveHarness h;
  std::shared_ptr<Level1> level;
  startPlay(h, level);
  h.app.setNetwork(Connection::Offline);
  const std::int64_t lost = h.stage.nowUs();
  advanceToMs(h, lost, 500);
  h.app.setNetwork(Connection::Online);
  // Goes past the moment the popup was due, 1000 ms after the loss. The stop-all count of 0 shows
  // that the pending delay had no effect once the connection was back.
  advanceToMs(h, lost, 1500);
  EXPECT_FALSE(h.child("popUp")->visible);
  EXPECT_FALSE(h.shell.gameInterPause);
  EXPECT_EQ(h.sound.stopAllCount(), 0);
}

TEST(NoConnection, OnThePlayPageALossChangesNothingAndPlayOfflineShowsThePopup) {
  SaveHarness h;
  h.app.setNetwork(Connection::Offline);
  auto level = h.playPage<Level1>();
  level->isConnectionOn();
  EXPECT_FALSE(level->hasWifi);
  EXPECT_FALSE(h.shell.gameInterPause);
  // Waits twice the popup delay, so a delay started on the play page would have run out by now.
  h.stage.advanceBy(2000);
  EXPECT_EQ(h.sound.stopAllCount(), 0);

  // Starting play reacts to the loss already on record: the pause is immediate and the popup's
  // second counts from here, not from the loss.
  level->Play_level_Fun(Event{});
  const std::int64_t start = h.stage.nowUs();
  EXPECT_TRUE(h.shell.gameInterPause);
  advanceToMs(h, start, 999);
  EXPECT_FALSE(h.child("popUp")->visible);
  advanceToMs(h, start, 1000);
  EXPECT_TRUE(h.child("popUp")->visible);
  // The first clock tick falls due at this same moment and scores nothing, because the game has
  // been paused since play began.
  EXPECT_EQ(level->Score, 0);
}

TEST(NoConnection, SceneEntryWhileOfflineHidesThePopupAndShowsItASecondLater) {
  SaveHarness h;
  std::shared_ptr<Level1> level;
  startPlay(h, level);
  h.app.setNetwork(Connection::Offline);
  h.stage.advanceBy(1500);
  ASSERT_TRUE(h.child("popUp")->visible);

  // Right to scene "a2": its scene hook ends with the dialogs' wiring.
  h.levelClip->gotoAndStop("a2");
  const std::int64_t entered = h.stage.nowUs();
  EXPECT_FALSE(h.child("popUp")->visible);
  // Entering the scene hides the popup but does not lift the pause, so the game stays stopped
  // during the new one-second delay.
  EXPECT_TRUE(h.shell.gameInterPause);
  advanceToMs(h, entered, 999);
  EXPECT_FALSE(h.child("popUp")->visible);
  advanceToMs(h, entered, 1000);
  EXPECT_TRUE(h.child("popUp")->visible);
}

TEST(NoConnection, TheScanTakesTheFirstActiveInterface) {
  struct Case {
    const char* name;
    bool before;  // result of the previous scan
    std::vector<NetInterface> list;
    bool connected;
  };
  // Where the list decides the result, the previous state is its opposite, so a scan that changed
  // nothing would fail. The empty list runs with both previous states because it must preserve
  // either one.
  const Case cases[] = {
      {"inactive then active", false, {iface("wlan0", false), iface("eth0", true)}, true},
      {"active then inactive", false, {iface("eth0", true), iface("wlan0", false)}, true},
      {"only inactive", true, {iface("wlan0", false)}, false},
      {"loopback alone", true, {NetInterface{"lo", true, true, true}}, false},
      {"no interfaces keeps a connection", true, {}, true},
      {"no interfaces keeps a loss", false, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SaveHarness h;
    auto level = h.playPage<Level1>();
    h.app.setNetwork(c.before ? Connection::Online : Connection::Offline);
    level->isConnectionOn();
    // Confirms the starting state; without it the cases that keep the previous result would prove
    // nothing.
    ASSERT_EQ(level->hasWifi, c.before);
    h.app.setInterfaces(c.list);
    level->isConnectionOn();
    EXPECT_EQ(level->hasWifi, c.connected);
  }
}

TEST(NoConnection, WithoutAnInterfaceListANewLevelCountsAsOffline) {
  SaveHarness h;
  // Has to be set before the level is built. An empty list leaves the last result standing, and a
  // new level has none but its initial false, so play starts paused.
  h.app.setInterfaces({});
  std::shared_ptr<Level1> level;
  const std::int64_t start = startPlay(h, level);
  EXPECT_FALSE(level->hasWifi);
  EXPECT_TRUE(h.shell.gameInterPause);
  advanceToMs(h, start, 1000);
  EXPECT_TRUE(h.child("popUp")->visible);
}

TEST(NoConnection, ALevelWithoutAnApplicationObjectChecksNoNetwork) {
  SaveHarness h;
  // Cleared before the level is created, so the level never sees an application object. The clock
  // then runs unpaused and two ticks bring the score to 14.
  h.context.application = nullptr;
  std::shared_ptr<Level1> level;
  const std::int64_t start = startPlay(h, level);
  advanceToMs(h, start, 2000);
  EXPECT_FALSE(h.shell.gameInterPause);
  EXPECT_FALSE(h.child("popUp")->visible);
  EXPECT_EQ(level->Score, 14);
  // The popup's button has nothing to quit: it only plays its sound.
  level->okBtnFun(Event{});
  EXPECT_EQ(h.shell.sounds, std::vector<std::string>{"Button"});
}

TEST(NoConnection, ThePopupButtonQuitsTheApp) {
  SaveHarness h;
  std::shared_ptr<Level1> level;
  startPlay(h, level);
  h.app.setNetwork(Connection::Offline);
  h.stage.advanceBy(1100);
  ASSERT_TRUE(h.child("popUp")->visible);
  // Checked before the press, so that the quit seen afterwards can only come from the button.
  EXPECT_FALSE(h.app.hasQuit());
  h.press("popUp.okBtn");
  EXPECT_EQ(h.shell.sounds, std::vector<std::string>{"Button"});
  EXPECT_TRUE(h.app.hasQuit());
}

TEST(NoConnection, TheSubscriptionEndsWithTheLevelObject) {
  SaveHarness h;
  std::shared_ptr<Level1> level;
  startPlay(h, level);
  // The shell holds the level as well as the local pointer does. Both must be released, or the
  // object and its subscription would live on.
  h.shell.held.reset();
  level.reset();
  const size_t pending = h.stage.timers().pending();
  h.app.setNetwork(Connection::Offline);
  // With a live level the same loss adds one timer, as the wiring test shows; here the count must
  // not move.
  EXPECT_EQ(h.stage.timers().pending(), pending);
  EXPECT_FALSE(h.shell.gameInterPause);
}

}  // namespace
}  // namespace kh::engine
