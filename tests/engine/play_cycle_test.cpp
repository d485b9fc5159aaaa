// The level play cycle: the play page and Continue's look, play start, the
// score and countdown timers with their pauses, the end of the level with the
// final page, again and next level, and what a dropped level leaves behind.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "level1/level1.h"
#include "level2/level2.h"
#include "level_harness.h"

namespace kh::engine {
namespace {

using level1::Level1;
using test::LevelHarness;

constexpr std::int64_t kMs = 1000;

bool ran(const LevelHarness& h, const std::string& hook) {
  return std::find(h.hooks.begin(), h.hooks.end(), hook) != h.hooks.end();
}

// Builds level 1 and lets its play page come up.
std::shared_ptr<Level1> playPage(LevelHarness& h) {
  auto level = h.build<Level1>();
  h.step();
  return level;
}

// Starts a new game outside a frame step, so the timers start exactly now;
// returns the time play started.
std::int64_t startPlay(LevelHarness& h, Level1& level) {
  level.Play_level_Fun(Event{});
  return h.stage.nowUs();
}

void advanceToMs(LevelHarness& h, std::int64_t startUs, std::int64_t ms) {
  h.stage.advanceTo(startUs + ms * kMs);
}

TEST(PlayPage, ContinueLooksAndReactsByTheStore) {
  struct Case {
    bool saved;
    int frame;
  };
  for (const Case c : {Case{false, 1}, Case{true, 2}}) {
    SCOPED_TRACE(c.saved ? "saved game" : "no saved game");
    LevelHarness h;
    if (c.saved) h.saveSomething<Level1>();
    auto level = h.build<Level1>();
    // Construction sets the look at once; the play page hook follows at the end of the step.
    EXPECT_EQ(h.child("LOADBTN")->currentFrame(), c.frame);
    EXPECT_FALSE(ran(h, "CLIP_PLAY_FUN"));
    h.step();
    EXPECT_TRUE(ran(h, "CLIP_PLAY_FUN"));
    EXPECT_EQ(h.levelClip->currentLabel(), "PLAYPAGE");
    EXPECT_FALSE(h.levelClip->isPlaying());
    ClipRef loadBtn = h.child("LOADBTN");
    EXPECT_EQ(loadBtn->currentFrame(), c.frame);
    EXPECT_EQ(loadBtn->hasListener(EventType::Press, "LOADBTN_Fun"), c.saved);
    EXPECT_EQ(h.storedKeys("Game01"), c.saved ? 17u : 0u);
    EXPECT_TRUE(h.child("Play_level")->hasListener(EventType::Press, "Play_level_Fun"));
    EXPECT_TRUE(h.child("rateBtn")->buttonMode);

    // Continue in its frame-1 look does not react.
    h.press("LOADBTN");
    EXPECT_EQ(h.levelClip->currentLabel(), c.saved ? "a1" : "PLAYPAGE");
    EXPECT_EQ(h.shell.GAME_STARTED, c.saved);
  }
}

TEST(PlayPage, PlayStartsANewGameAndDiscardsTheSave) {
  LevelHarness h;
  h.saveSomething<Level1>();
  auto level = playPage(h);
  h.press("Play_level");
  EXPECT_EQ(h.shell.sounds, std::vector<std::string>{"Button"});
  EXPECT_EQ(h.levelClip->currentFrame(), 2);
  EXPECT_TRUE(ran(h, "CLIP_1_FUN"));
  EXPECT_EQ(h.storedKeys("Game01"), 0u);
  EXPECT_TRUE(h.shell.GAME_STARTED);
  EXPECT_TRUE(level->GME_STARTED);

  // The next visit to the level offers no Continue.
  h.shell.held.reset();
  h.newLevelClip();
  playPage(h);
  EXPECT_EQ(h.child("LOADBTN")->currentFrame(), 1);
  EXPECT_FALSE(h.child("LOADBTN")->hasListener(EventType::Press, "LOADBTN_Fun"));
}

TEST(PlayStart, InitFunPreparesTheSceneFrameAndStartsTheTimers) {
  LevelHarness h;
  auto level = playPage(h);
  const std::int64_t start = startPlay(h, *level);
  for (const char* dialog : {"watch_vid", "HomeMc", "popUp"}) {
    EXPECT_FALSE(h.child(dialog)->visible) << dialog;
  }
  EXPECT_EQ(h.child("IN_WIN_PAN")->currentLabel(), "empty");
  EXPECT_FALSE(h.child("IN_WIN_PAN")->isPlaying());
  EXPECT_EQ(level->GME_VIS_BTNARR[1], h.child("RightBtn"));
  EXPECT_EQ(level->GME_VIS_BTNARR[4], h.child("DownBtn"));
  EXPECT_EQ(level->GME_PAN_CLIP, h.child("PAN_MC.CONT_MC"));
  EXPECT_EQ(level->GME_CAL_CLIP, h.child("called"));
  EXPECT_EQ(level->GME_IW_CLIP, h.child("IN_WIN_PAN"));
  EXPECT_TRUE(h.stage.timers().active(level->gid));
  EXPECT_TRUE(h.stage.timers().active(level->tInt));

  advanceToMs(h, start, 999);
  EXPECT_EQ(h.text("Scoretxt"), "0");
  EXPECT_EQ(h.text("TimeTxt"), "480");
  advanceToMs(h, start, 1000);
  EXPECT_EQ(h.text("Scoretxt"), "7");
  EXPECT_EQ(h.text("TimeTxt"), "479");
  advanceToMs(h, start, 3000);
  EXPECT_EQ(level->Score, 21);
  EXPECT_EQ(h.text("Scoretxt"), "21");
}

TEST(PlayStart, ContinueResumesOnTheRestoredSceneFrameAndKeepsTheSave) {
  LevelHarness h;
  h.saveSomething<Level1>();
  auto level = playPage(h);
  level->GME_FRAME = 4;  // as restored from the store
  h.press("LOADBTN");
  EXPECT_EQ(h.shell.sounds, std::vector<std::string>{"Button"});
  EXPECT_EQ(h.levelClip->currentLabel(), "a3");
  EXPECT_TRUE(ran(h, "CLIP_3_FUN"));
  EXPECT_TRUE(h.shell.GAME_STARTED);
  EXPECT_EQ(h.storedKeys("Game01"), 17u);
}

TEST(Timers, CountdownRunsFrom479To1ThenStartsAgainAt480) {
  LevelHarness h;
  auto level = playPage(h);
  const std::int64_t start = startPlay(h, *level);
  std::vector<std::string> shown;
  for (int s = 1; s <= 482; ++s) {
    advanceToMs(h, start, s * 1000);
    shown.push_back(h.text("TimeTxt"));
  }
  std::vector<std::string> expected;
  for (int v = 479; v >= 1; --v) expected.push_back(std::to_string(v));
  for (const char* v : {"480", "479", "478"}) expected.emplace_back(v);
  EXPECT_EQ(shown, expected);
  // The restarted countdown is the only one: the score kept counting too.
  EXPECT_EQ(h.stage.timers().pending(), 2u);
  EXPECT_EQ(level->Score, 482 * 7);
}

TEST(Timers, PausedWhileAnyPauseFlagIsSetOrPlayIsNotRunning) {
  struct Case {
    const char* name;
    bool Shell::*flag;
    bool value;  // the value that pauses
  };
  const Case cases[] = {
      {"hint dialog", &Shell::HINT_PRESSED, true},
      {"Home dialog", &Shell::HOME_PRESSED, true},
      {"background", &Shell::GAME_DEACTIVE, true},
      {"no connection", &Shell::gameInterPause, true},
      {"play not running", &Shell::GAME_STARTED, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LevelHarness h;
    auto level = playPage(h);
    const std::int64_t start = startPlay(h, *level);
    advanceToMs(h, start, 1000);
    h.shell.*c.flag = c.value;
    advanceToMs(h, start, 11000);
    EXPECT_EQ(level->Score, 7);
    EXPECT_EQ(level->TIMECNT, 479);
    EXPECT_EQ(h.text("Scoretxt"), "7");
    h.shell.*c.flag = !c.value;  // none of them: both count again
    advanceToMs(h, start, 12000);
    EXPECT_EQ(level->Score, 14);
    EXPECT_EQ(h.text("TimeTxt"), "478");
  }
}

// --- the end of the level ------------------------------------------------------

struct Finished {
  LevelHarness h;
  std::shared_ptr<Level1> level;
  std::int64_t start{0};
  ClipRef slot;  // a panel slot, which lives on the scene frames only

  // Plays 3 s, then does what the shell does after the level-complete advert.
  Finished() {
    level = playPage(h);
    start = startPlay(h, *level);
    advanceToMs(h, start, 3000);
    h.saveSomething<Level1>();
    slot = h.child("PAN_MC.CONT_MC.md5");
    slot->addListener(EventType::PressDown, "PAN_DOWN_FUN", [](const Event&) {});
    slot->buttonMode = true;
    level->DisabledFunc();
    level->REMOVE_LIST();
    advanceToMs(h, start, 5000);  // ticks after REMOVE_LIST do not count
    level->FINAL_PAGE_FUN();
    h.step();
    h.shell.sounds.clear();
  }
};

TEST(EndOfLevel, RemoveListThenFinalPageShowsTheScoreAndClearsTheStore) {
  Finished f;
  LevelHarness& h = f.h;
  EXPECT_FALSE(h.stage.timers().active(f.level->gid));
  EXPECT_FALSE(h.stage.timers().active(f.level->tInt));
  EXPECT_FALSE(h.shell.GAME_STARTED);
  const ClipRef& slot = f.slot;
  EXPECT_FALSE(slot->hasListener(EventType::PressDown, "PAN_DOWN_FUN"));
  EXPECT_FALSE(slot->buttonMode);
  EXPECT_FALSE(slot->tabEnabled);
  EXPECT_EQ(h.sound.stopAllCount(), 1);

  EXPECT_EQ(h.levelClip->currentLabel(), "FinalPage");
  EXPECT_EQ(h.text("total_txt"), "21");
  EXPECT_TRUE(h.shell.adIsshowed);
  EXPECT_TRUE(h.shell.LevelCompletbg);
  EXPECT_EQ(h.shell.count("disposeInterstitial"), 1);
  EXPECT_TRUE(h.shell.rootClip()->mouseEnabled);
  EXPECT_TRUE(h.shell.rootClip()->mouseChildren);
  EXPECT_EQ(h.shell.nMcClip()->currentLabel(), "a1");
  EXPECT_TRUE(h.shell.nMcClip()->visible);
  EXPECT_EQ(f.level->TIMECNT, 480);
  EXPECT_EQ(h.storedKeys("Game01"), 0u);
  EXPECT_TRUE(h.child("again_btn")->hasListener(EventType::Press, "AGAINBTN_FUN"));
  EXPECT_TRUE(h.child("NextLevel")->hasListener(EventType::Press, "NextLevelFun"));
  h.press("rateBtn");
  EXPECT_EQ(h.shell.count("rateBtnFun"), 1);
}

TEST(EndOfLevel, MovingTheClipToTheFinalPageRunsItThroughItsHook) {
  LevelHarness h;
  auto level = playPage(h);
  startPlay(h, *level);
  level->Score = 35;
  level->REMOVE_LIST();
  h.levelClip->gotoAndStop("FinalPage");  // what a restored open door does
  EXPECT_TRUE(ran(h, "FINAL_PAGE_FUN"));
  EXPECT_EQ(h.text("total_txt"), "35");
  EXPECT_EQ(h.shell.count("disposeInterstitial"), 1);
}

TEST(EndOfLevel, AgainShowsThePlayPageWithoutContinueAndPlaysAfresh) {
  Finished f;
  LevelHarness& h = f.h;
  const int preloads = h.shell.count("preloadInterstitialAd");
  h.saveSomething<Level1>();
  h.press("again_btn");
  EXPECT_TRUE(h.shell.sounds.empty());
  EXPECT_GE(h.shell.count("preloadInterstitialAd"), preloads + 1);
  EXPECT_EQ(f.level->Score, 0);
  EXPECT_EQ(h.storedKeys("Game01"), 0u);
  EXPECT_EQ(h.levelClip->currentLabel(), "PLAYPAGE");
  EXPECT_EQ(h.child("LOADBTN")->currentFrame(), 1);
  EXPECT_FALSE(h.child("LOADBTN")->hasListener(EventType::Press, "LOADBTN_Fun"));

  const std::int64_t start = startPlay(h, *f.level);
  advanceToMs(h, start, 1000);
  EXPECT_EQ(h.text("Scoretxt"), "7");
  EXPECT_EQ(h.text("TimeTxt"), "479");
}

TEST(EndOfLevel, NextLevelDropsTheLevelObjectBeforeTheShellGoesOn) {
  Finished f;
  LevelHarness& h = f.h;
  std::weak_ptr<Level1> weak = f.level;
  f.level.reset();  // only the shell's slot holds it now
  h.shell.HOME_PRESSED = true;
  h.shell.calls.clear();
  h.press("NextLevel");
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(h.shell.calls, (std::vector<std::string>{"preloadInterstitialAd", "clearLevelObject 1",
                                                     "Level_next"}));
  EXPECT_FALSE(h.shell.HOME_PRESSED);
  EXPECT_FALSE(h.shell.GAME_STARTED);
  EXPECT_TRUE(h.shell.sounds.empty());
  EXPECT_EQ(h.storedKeys("Game01"), 0u);
  // What the dropped level bound on its clip does nothing any more.
  h.levelClip->gotoAndStop("PLAYPAGE");
  h.press("Play_level");
  advanceToMs(h, h.stage.nowUs(), 2000);
  EXPECT_FALSE(h.shell.GAME_STARTED);
}

// --- lifetime and input lock ----------------------------------------------------------

TEST(LevelLife, ADroppedLevelsTimersStopAndANewObjectTakesOverItsClip) {
  LevelHarness h;
  auto level = playPage(h);
  const std::int64_t start = startPlay(h, *level);
  advanceToMs(h, start, 1000);
  h.shell.sounds.clear();
  h.shell.held.reset();
  level.reset();  // dropped at Home
  advanceToMs(h, start, 3000);
  EXPECT_EQ(h.text("Scoretxt"), "7");
  EXPECT_EQ(h.stage.timers().pending(), 0u);

  // A new level object on the same clip: its handlers replace the old ones.
  h.levelClip->gotoAndStop("PLAYPAGE");
  auto again = playPage(h);
  h.press("Play_level");
  EXPECT_EQ(h.shell.sounds, std::vector<std::string>{"Button"});
  EXPECT_TRUE(again->GME_STARTED);
}

TEST(LevelLife, InputLockActsOnTheShellsRootClip) {
  LevelHarness h;
  auto level = playPage(h);
  level->DisabledFunc();
  EXPECT_FALSE(h.shell.rootClip()->mouseEnabled);
  EXPECT_FALSE(h.shell.rootClip()->mouseChildren);
  h.press("Play_level");
  EXPECT_TRUE(h.shell.sounds.empty());
  level->DisabledFunc();  // nothing counts nesting
  level->EnabledFunc();
  h.press("Play_level");
  EXPECT_EQ(h.shell.sounds, std::vector<std::string>{"Button"});
}

TEST(LevelLife, LevelTwoBindsItsFourScenes) {
  LevelHarness h;
  auto level = h.build<level2::Level2>();
  h.step();
  for (int frame : {2, 3, 4, 5}) EXPECT_TRUE(h.levelClip->hasFrameHook(frame)) << frame;
  EXPECT_FALSE(h.levelClip->hasFrameHook(6));  // the fixture's fifth scene is not level 2's
  EXPECT_TRUE(h.levelClip->hasFrameHook(7));
  EXPECT_EQ(level->GAME_SO_2.name(), "trevolin");
}

}  // namespace
}  // namespace kh::engine
