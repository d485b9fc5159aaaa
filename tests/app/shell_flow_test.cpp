// The app shell on the game's own clip library: start-up, the pages, the
// game screen's curtain and level slot, the next-level step. Driven headless
// through the same input path as a player, with simulated ads whose calls
// are counted.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "headless_game_test.h"
#include "kh/app/game.h"
#include "kh/app/headless_host.h"
#include "kh/platform/script/script.h"

namespace kh::app {
namespace {

class ShellFlow : public HeadlessGameTest {
 protected:
  void SetUp() override { start(AdsChoice::Simulated); }

  // Starts the game with every hook run recorded.
  void start(AdsChoice ads) {
    HeadlessGameTest::start(ads);
    hooks_.clear();
    host_->stage().trace = [this](const std::string& name) { hooks_.push_back(name); };
  }

  const SimulatedBannerInterstitialService::Calls& adCalls() {
    return host_->game().ads().simulatedBannerInterstitial->calls();
  }
  int hookRuns(const std::string& name) const {
    return static_cast<int>(std::count(hooks_.begin(), hooks_.end(), name));
  }

  // From the start to the level-select page, past the loading advert.
  void toLevelSelect() {
    run("wait 4000\n"
        "expect screen = a2\n"
        "press play_btn\n"
        "press next_btns\n"
        "expect screen = a4\n"
        "expect sounds = Button,Button\n");
  }
  // From the level-select page into level k, the curtain open.
  void enterLevel(int k) {
    run("press L" + std::to_string(k) +
        "\n"
        "expect screen = a5\n"
        "wait 3000\n");
  }

  std::vector<std::string> hooks_;
};

TEST_F(ShellFlow, StartUpWiresThePhoneAndTheAdsThenRunsTheLoaderFromItsFirstLabel) {
  // Nothing has moved the root clip: its first hook runs because it is bound
  // to the frame the root shows, at the end of the first frame step.
  EXPECT_TRUE(hooks_.empty());
  run("frames 1\n"
      "expect screen = a1\n"
      "expect locked = yes\n");
  EXPECT_EQ(hooks_, (std::vector<std::string>{"MAIN_LOADER_FUN", "loader_FUN1", "loader_FUN2"}));
  EXPECT_EQ(adCalls().start, 1);
  EXPECT_EQ(adCalls().setUpBanner, 1);
  EXPECT_EQ(adCalls().loadBanner, 0);
  // Start-up preloads, and so does loader_FUN1.
  EXPECT_EQ(adCalls().loadInterstitial, 2);
  const auto& video = host_->game().ads().simulatedVideo->calls();
  EXPECT_EQ(video.configure, 1);
  EXPECT_EQ(video.requestInterstitial, 1);
  EXPECT_TRUE(host_->game().ads().simulatedVideo->options().gdprConsentRequired);
  EXPECT_FALSE(shell().onLoaderStart);

  // At "a4" the loading advert shows; 700 ms + 300 ms later the title page,
  // before the loader reaches its end.
  run("wait 2100\n"
      "expect label mainloadmc = a4\n");
  EXPECT_TRUE(shell().onLoaderStart);
  EXPECT_EQ(adCalls().interstitialsShown, 1);
  run("wait 1000\n"
      "expect screen = a2\n"
      "expect locked = no\n");
  EXPECT_EQ(hookRuns("loader_FUN5"), 0);
  EXPECT_EQ(hookRuns("PLAY_PAGE_FUN"), 1);
}

TEST_F(ShellFlow, WithoutAdsTheLoaderEndsOnTheTitlePage) {
  start(AdsChoice::Absent);
  run("wait 3000\n"
      "expect screen = a1\n"
      "wait 1000\n"
      "expect screen = a2\n"
      "expect locked = no\n");
  EXPECT_EQ(hookRuns("loader_FUN5"), 1);
  EXPECT_EQ(hookRuns("PLAY_PAGE_FUN"), 1);
}

TEST_F(ShellFlow, BackBeforeTheLoaderAsksQuitsAtOnce) {
  run("frames 3\n"
      "key back\n"
      "expect quit = yes\n");
}

TEST_F(ShellFlow, PageButtonsPlayTheirSoundAndLeadOn) {
  run("wait 4000\n"
      "press rateBtn\n"
      "expect sounds = Button\n"
      "expect screen = a2\n"
      "press play_btn\n"
      "expect screen = a3\n"
      "expect sounds = Button\n"
      "expect url = none\n"
      "press PrivacyClip\n"
      "expect sounds = Button\n"
      "expect screen = a3\n");
  EXPECT_EQ(fact("url"), gameAssets().settings.privacyPage);
  // Wired once more by name, the rate button still plays once per press.
  shell().INSTRUCTION_PAGE_FUN();
  run("press rateBtn\n"
      "expect sounds = Button\n"
      "press next_btns\n"
      "expect sounds = Button\n"
      "expect screen = a4\n"
      "expect level = 0\n");
}

TEST_F(ShellFlow, EachLevelButtonLeadsSilentlyToItsLevelsPlayPage) {
  for (int k = 1; k <= 3; ++k) {
    SCOPED_TRACE("level " + std::to_string(k));
    if (k > 1) {
      // The level's Home step: the level clears its slot, the root goes back.
      shell().clearLevelObject(k - 1);
      shell().GAME_MC->gotoAndStop("a4");
    } else {
      toLevelSelect();
    }
    enterLevel(k);
    run("expect sounds = none\n"
        "expect level = " +
        std::to_string(k) +
        "\n"
        "expect frame StartGameMc = " +
        std::to_string(k) +
        "\n"
        "expect label level = PLAYPAGE\n"
        "expect flag 1 = 0\n"
        "expect taken 1 = 0\n"
        "expect complete 1 = 0\n"
        "expect panel = empty\n"
        "expect exists StartGameMc.MainGameMc" +
        std::to_string(k) + ".Play_level = yes\n");
    EXPECT_EQ(fact("flag", "x").rfind("no entry \"x\"", 0), 0U) << fact("flag", "x");
    EXPECT_EQ(shell().LEVEL_NUM, k);
    EXPECT_EQ(shell().buttonNum(shell().SELECT_CLIP), k);
    const LevelRef& level = *shell().levelSlot(k);
    ASSERT_TRUE(level);
    EXPECT_EQ(host_->levelClip(), level->GAME_LEVEL);
    EXPECT_EQ(level->GAME_LEVEL->name, "MainGameMc" + std::to_string(k));
  }
}

TEST_F(ShellFlow, BannerIsRequestedOnTheFirstVisitToLevelSelectOnly) {
  toLevelSelect();
  EXPECT_EQ(adCalls().loadBanner, 1);
  EXPECT_TRUE(shell().GAME_ONCE);
  // Back through Home and through the next-level step: no new request.
  enterLevel(1);
  shell().clearLevelObject(1);
  shell().GAME_MC->gotoAndStop("a4");
  enterLevel(1);
  shell().clearLevelObject(1);
  shell().Level_next();
  EXPECT_EQ(hookRuns("LEVEL_SELECT_PAGE_FUN"), 3);
  EXPECT_EQ(adCalls().loadBanner, 1);
  EXPECT_EQ(adCalls().setUpBanner, 2);  // start-up and the first banner_new
}

TEST_F(ShellFlow, LevelButtonsWiredAgainStillActOncePerPress) {
  toLevelSelect();
  shell().LEVEL_SELECT_PAGE_FUN();
  shell().LEVEL_SELECT_PAGE_FUN();
  EXPECT_TRUE(shell().GAME_MC->childClip("L2")->buttonMode);
  EXPECT_FALSE(shell().GAME_MC->childClip("L4")->buttonMode);
  // Registered once, however often wired: taking the handler off once
  // leaves L1 with no press handler at all, and pressing it does nothing.
  const ClipRef l1 = shell().GAME_MC->childClip("L1");
  ASSERT_TRUE(l1->hasListener(EventType::Press, "SELECT_LEVEL_FUN"));
  l1->removeListener(EventType::Press, "SELECT_LEVEL_FUN");
  EXPECT_FALSE(l1->hasListeners(EventType::Press));
  run("press L1\n"
      "expect screen = a4\n");
  run("press L4\n"
      "expect screen = a4\n"
      "press L2\n"
      "expect screen = a5\n"
      "frames 2\n");
  EXPECT_EQ(hookRuns("GAME_PROCESS_FUN"), 1);
  EXPECT_EQ(hookRuns("LEVEL_2_FUN"), 1);
  EXPECT_EQ(fact("level"), "2");
}

TEST_F(ShellFlow, CurtainLocksInputFromItsSecondLabelToItsThird) {
  toLevelSelect();
  run("press L1\n"
      "expect label Loadpan_mc = a2\n"
      "expect locked = yes\n");
  const ClipRef curtain = shell().LOADPANCLIP;
  ASSERT_TRUE(curtain);
  const int a3 = curtain->frameOf("a3");
  const int a4 = curtain->frameOf("a4");
  ASSERT_GT(a3, 2);
  ASSERT_GE(a4, 75);
  // Step by step: locked while the curtain is before "a3", free from there.
  while (curtain->currentFrame() < a3 - 1) {
    run("frames 1\nexpect locked = yes\n");
  }
  run("frames 1\n"
      "expect label Loadpan_mc = a3\n"
      "expect locked = no\n");
  // At "a4" it goes back to rest at "a1", which shows nothing over the level.
  run("wait 2000\n"
      "expect label Loadpan_mc = a1\n"
      "expect locked = no\n");
  EXPECT_FALSE(curtain->isPlaying());
  EXPECT_TRUE(Stage::visibleStageBounds(*curtain).empty());
  // Binding its hooks while it held at "a1" did not run LOADPANCLIP_1: the
  // curtain had played on by the end of that step. It runs once, from "a4".
  EXPECT_EQ(hookRuns("LOADPANCLIP_1"), 1);
  EXPECT_EQ(hookRuns("LOADPANCLIP_4"), 1);
  EXPECT_EQ(hooks_.back(), "LOADPANCLIP_1");
}

TEST_F(ShellFlow, NextLevelGoesOnAndFromLevelThreeShowsTheSlotsLastFrame) {
  toLevelSelect();
  enterLevel(1);
  std::weak_ptr<engine::LevelBase> first = shell().Obj1;
  // What the next-level button does: the level clears its slot, then Level_next.
  shell().clearLevelObject(1);
  shell().Level_next();
  EXPECT_EQ(shell().LEVEL_NUM, 2);
  // The button of the next level, taken from the level-select page on the way.
  ASSERT_TRUE(shell().SELECT_CLIP);
  EXPECT_EQ(shell().SELECT_CLIP->name, "L2");
  EXPECT_EQ(shell().buttonNum(shell().SELECT_CLIP), 2);
  run("frames 1\n"
      "expect screen = a5\n"
      "expect level = 2\n"
      "expect label level = PLAYPAGE\n");
  EXPECT_TRUE(first.expired());

  shell().clearLevelObject(2);
  shell().Level_next();
  run("frames 1\nexpect level = 3\n");
  shell().clearLevelObject(3);
  shell().Level_next();
  run("wait 3000\n"
      "expect screen = a5\n"
      "expect frame StartGameMc = 4\n"
      "expect level = 0\n"
      "expect flag 1 = none\n"
      "expect locked = no\n");
  EXPECT_EQ(shell().LEVEL_NUM, 4);
  ASSERT_TRUE(shell().SELECT_CLIP);
  EXPECT_EQ(shell().SELECT_CLIP->name, "L4");
  EXPECT_EQ(shell().buttonNum(shell().SELECT_CLIP), 4);
  EXPECT_FALSE(shell().Obj1 || shell().Obj2 || shell().Obj3);
  EXPECT_FALSE(host_->levelClip());
}

TEST_F(ShellFlow, ANewLevelObjectReplacesTheOldOneOfItsLevel) {
  toLevelSelect();
  enterLevel(3);
  std::weak_ptr<engine::LevelBase> old = shell().Obj3;
  ASSERT_FALSE(old.expired());
  // Back to level select without the level clearing its slot, then in again.
  shell().GAME_MC->gotoAndStop("a4");
  enterLevel(3);
  EXPECT_TRUE(old.expired());
  ASSERT_TRUE(shell().Obj3);
  EXPECT_EQ(shell().Obj3->GAME_LEVEL, shell().GAME_MC_SUB_LEVEL3);
  EXPECT_EQ(hookRuns("LEVEL_3_FUN"), 2);
}

}  // namespace
}  // namespace kh::app
