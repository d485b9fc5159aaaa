// The shell's lifecycle, exit dialog and adverts where a play script cannot
// reach: the level-complete countdown (the levels' exit doors are content,
// so the test takes the door's steps itself), a restart after the exit
// dialog's Yes, the window being closed, and ad services that must not be
// called at all. The play scripts in tests/scripts cover the rest.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "headless_game_test.h"
#include "kh/app/game.h"
#include "kh/app/headless_host.h"
#include "kh/platform/script/script.h"

namespace kh::app {
namespace {

// Frames of the countdown clip `ins`: it plays from "a2" (frame 2) to "a3"
// (frame 90) and "a4" (frame 100), one frame each 1/30 s.
constexpr int kCountdownToA3Ms = 88 * 1000 / 30;

class Lifecycle : public HeadlessGameTest {
 protected:
  int shown() { return std::stoi(fact("ads", "showInterstitial")); }

  // From the start into level `k`, playing, one second in.
  void playLevel(int k) {
    run("wait 4000\n"
        "press play_btn\n"
        "press next_btns\n"
        "press L" +
        std::to_string(k) +
        "\n"
        "wait 3000\n"
        "press level.Play_level\n"
        "wait 1000\n"
        "expect text level.Scoretxt = 7\n");
  }

  // What a level's exit door does when it opens: input locked, the level
  // marked complete, the level-complete panel shown and its countdown run.
  void openExitDoor() {
    shell().Main_DisabledFunc();
    shell().LevelCompletbg = true;
    const ClipRef panel = shell().nMcClip();
    ASSERT_TRUE(panel);
    panel->visible = true;
    panel->gotoAndStop("a2");
    // ADSCLIP_2 ran inside that move: the countdown is ready.
    ASSERT_TRUE(shell().adsSubClip());
    shell().adsSubClip()->gotoAndPlay("a2");
    EXPECT_TRUE(shell().FinalAdShow);
  }

  void expectFinalPage() {
    run("expect label level = FinalPage\n"
        "expect label nMc = a1\n"
        "expect visible nMc = yes\n"
        "expect locked = no\n"
        "expect shell GAME_STARTED = no\n"
        "expect shell adIsshowed = yes\n");
  }
};

// The countdown ends on the final page at its "a4"; with ads, the
// interstitial shown at its "a3" sets the page up again 700 ms later, to the
// same result. Without ads nothing is shown and the page comes once.
TEST_F(Lifecycle, CountdownShowsTheInterstitialAtA3AndEndsOnTheFinalPage) {
  for (const AdsChoice ads : {AdsChoice::Simulated, AdsChoice::Absent}) {
    const bool simulated = ads == AdsChoice::Simulated;
    SCOPED_TRACE(simulated ? "simulated ads" : "no ads");
    start(ads);
    playLevel(1);
    const int before = simulated ? shown() : 0;
    openExitDoor();
    run("expect locked = yes\n"
        "expect label nMc.ins = a2\n"
        "wait " +
        std::to_string(kCountdownToA3Ms - 100) + "\nexpect ad = none\nwait 150\n");
    EXPECT_EQ(shell().ADS_SUBCLIP->currentLabel(), "a3");
    if (simulated) {
      EXPECT_EQ(shown(), before + 1);
      run("expect ad = interstitial\n");
    }
    // "a4" comes 10 frames after "a3": the final page.
    run("wait 400\n");
    expectFinalPage();
    // The score counted on through the countdown: 1 s of play, then 3 s.
    const std::string total = printed("text level.total_txt");
    EXPECT_EQ(total, "28");
    // Only the end after an interstitial clears it.
    EXPECT_TRUE(shell().FinalAdShow);
    // 700 ms after the interstitial the page is set up again, unchanged; it
    // clears the store once more (written here to tell).
    shell().liveLevel()->SAVE_FUN();
    run("wait 500\n");
    expectFinalPage();
    EXPECT_EQ(printed("text level.total_txt"), total);
    EXPECT_EQ(shell().FinalAdShow, !simulated);
    EXPECT_EQ(fact("store", "Game01"), simulated ? "empty" : "saved");
    EXPECT_TRUE(shell().LevelCompletbg);
  }
}

// Held on the way (here by the exit dialog, opened at once since the
// countdown is running), the level still reaches its final page 700 ms
// after the interstitial, before the countdown's "a4".
TEST_F(Lifecycle, FinalPageComes700MsAfterTheInterstitialWhenTheCountdownIsHeld) {
  start(AdsChoice::Simulated);
  playLevel(1);
  openExitDoor();
  run("wait " + std::to_string(kCountdownToA3Ms + 50) + "\nexpect ad = interstitial\n");
  const int before = shown();
  run("key back\n"
      "expect pos ext_level = 0,0\n"
      "wait 400\n"
      "expect label nMc.ins = a3\n"
      "expect label level = a1\n"
      "wait 300\n");
  EXPECT_EQ(shown(), before);
  expectFinalPage();
  EXPECT_EQ(shell().ADS_SUBCLIP->currentLabel(), "a3");
}

// The end 700 ms after the interstitial comes after the countdown's "a4"
// has already shown the final page. A level entered in between, with
// NextLevel or with Again, is left alone by it: level 2's saved game stays
// and its play page offers Continue; level 1 played again stays on its play
// page and plays.
TEST_F(Lifecycle, TheDelayedEndLeavesALevelEnteredSinceTheFinalPageAlone) {
  for (const char* button : {"NextLevel", "again_btn"}) {
    SCOPED_TRACE(button);
    start(AdsChoice::Simulated);
    playLevel(2);
    run("press level.HOME_BTN\n"
        "press level.HomeMc.hmeYesBtn\n"
        "expect store trevolin = saved\n"
        "press L1\n"
        "wait 3000\n"
        "press level.Play_level\n"
        "wait 1000\n");
    openExitDoor();
    // The interstitial at "a3", closed by a press; the final page at "a4".
    run("wait " + std::to_string(kCountdownToA3Ms + 50) +
        "\n"
        "expect ad = interstitial\n"
        "tap 400 240\n"
        "frames 2\n"
        "expect ad = none\n"
        "wait 250\n"
        "expect label level = FinalPage\n"
        "press level." +
        button + "\n");
    if (std::string(button) == "NextLevel") {
      run("expect level = 2\n"
          "wait 3000\n"
          "expect label level = PLAYPAGE\n"
          "expect store trevolin = saved\n"
          "expect frame level.LOADBTN = 2\n"
          "press level.LOADBTN\n"
          "wait 1000\n"
          "expect text level.Scoretxt = 14\n");
    } else {
      run("expect level = 1\n"
          "wait 1000\n"
          "expect label level = PLAYPAGE\n"
          "expect store trevolin = saved\n"
          "press level.Play_level\n"
          "expect label level = a1\n"
          "wait 1000\n"
          "expect shell GAME_STARTED = yes\n"
          "expect text level.Scoretxt = 7\n");
    }
  }
}

// Going to the background or opening the exit dialog during the countdown
// holds it; it plays on when the app comes back or the dialog is answered
// No, and the interstitial is still asked for at its "a3".
TEST_F(Lifecycle, BackgroundAndExitDialogHoldTheCountdownAndTheInterstitialStillComes) {
  struct Case {
    const char* name;
    const char* hold;
    const char* resume;
  };
  const Case cases[] = {
      {"background", "background\n", "foreground\n"},
      {"exit dialog", "key back\nexpect pos ext_level = 0,0\n",
       "press ext_level.exNo\nexpect pos ext_level = 0,-800\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start(AdsChoice::Simulated);
    playLevel(1);
    openExitDoor();
    run("wait 1000\n");
    const int before = shown();
    run(c.hold);
    const int heldAt = shell().ADS_SUBCLIP->currentFrame();
    EXPECT_FALSE(shell().ADS_SUBCLIP->isPlaying());
    // Either way the level was saved as the countdown was held.
    run("expect store Game01 = saved\n"
        "wait 5000\n"
        "expect label level = a1\n");
    EXPECT_EQ(shell().ADS_SUBCLIP->currentFrame(), heldAt);
    run(c.resume);
    EXPECT_TRUE(shell().ADS_SUBCLIP->isPlaying());
    run("wait " + std::to_string(kCountdownToA3Ms - 1000 + 100) + "\n");
    EXPECT_EQ(shown(), before + 1);
    // The hold disposed the interstitial; it was loaded again, so an advert
    // is on screen.
    run("expect ad = interstitial\n");
    run("wait 1000\n");
    expectFinalPage();
  }
}

// Once a level is complete, Back on the game screen opens the exit dialog at
// once, without an interstitial, on this and every later game screen.
TEST_F(Lifecycle, AfterACompletedLevelBackOpensTheDialogAtOnceUntilTheAppEnds) {
  start(AdsChoice::Simulated);
  playLevel(1);
  openExitDoor();
  run("wait 5000\n");
  expectFinalPage();
  run("wait 2000\n");
  for (const char* where : {"final page", "next level"}) {
    SCOPED_TRACE(where);
    const int before = shown();
    run("key back\n"
        "expect pos ext_level = 0,0\n"
        "expect ad = none\n"
        "press ext_level.exNo\n"
        "expect pos ext_level = 0,-800\n");
    EXPECT_EQ(shown(), before);
    if (std::string(where) == "final page") {
      run("press level.NextLevel\n"
          "wait 3000\n"
          "expect level = 2\n"
          "press level.Play_level\n"
          "wait 1000\n");
    }
  }
}

// The final page cleared the store; going to the background there saves the
// level again.
TEST_F(Lifecycle, BackgroundOnTheFinalPageSaves) {
  start(AdsChoice::Absent);
  playLevel(1);
  openExitDoor();
  run("wait 5000\n");
  expectFinalPage();
  run("expect store Game01 = empty\n"
      "background\n"
      "expect store Game01 = saved\n");
}

// Yes saves the score reached at that moment (the clock ran on while the
// dialog was up); the next start offers Continue and plays on from there.
TEST_F(Lifecycle, YesDuringPlaySavesAndTheNextStartOffersContinue) {
  start(AdsChoice::Absent);
  playLevel(3);
  run("key back\n"
      "wait 2000\n"
      "press ext_level.exYes\n"
      "expect quit = yes\n");
  const SaveStore store = SaveStoreDir(data_.path()).open("Game03");
  ASSERT_TRUE(store.read("Score"));
  ASSERT_TRUE(store.read("Score")->number());
  EXPECT_EQ(*store.read("Score")->number(), 21);
  EXPECT_EQ(host_->act("restart", ""), "");
  run("wait 4000\n"
      "press play_btn\n"
      "press next_btns\n"
      "press L3\n"
      "wait 3000\n"
      "expect frame level.LOADBTN = 2\n"
      "press level.LOADBTN\n"
      "wait 1000\n"
      "expect text level.Scoretxt = 28\n");
}

// Closing the window saves the live level as Yes does and quits at once;
// off the game screen it only quits.
TEST_F(Lifecycle, ClosingTheWindowSavesTheLevelAndQuits) {
  start(AdsChoice::Absent);
  playLevel(2);
  run("expect store trevolin = empty\n");
  shell().onWindowClose();
  run("expect quit = yes\n"
      "expect store trevolin = saved\n"
      "expect pos ext_level = 0,-800\n");

  start(AdsChoice::Absent);
  run("wait 4000\n");
  shell().onWindowClose();
  run("expect quit = yes\n");
}

// With the video service supported but no video filled, the hint opens the
// walkthrough page at once.
TEST_F(Lifecycle, HintWithoutAVideoReadyOpensThePageAtOnce) {
  start(AdsChoice::Simulated);
  host_->game().ads().simulatedVideo->setLoads(Loads::Fail);
  // The video asked for at start-up is answered "not filled" and asked for
  // again; it never fills.
  playLevel(1);
  EXPECT_FALSE(shell().RequestFilled);
  EXPECT_GT(host_->game().ads().simulatedVideo->calls().requestInterstitial, 1);
  run("press level.HINT_BTN\n"
      "press level.watch_vid.vid_Btn\n"
      "expect ad = none\n"
      "expect shell HINT_PRESSED = no\n"
      "expect shell SCREEN_DISMISS = no\n"
      "expect page = walkthrough-1.html\n");
}

// Offline, the level's connection check follows the ad services (scripts
// offline_with_ads and offline_without_ads); the setting forces it either
// way: on without the ad services the popup shows, off with them it never
// does.
TEST(LifecycleConnection, TheSettingForcesTheConnectionCheckEitherWay) {
  const struct {
    ConnectionCheck check;
    AdsChoice ads;
    bool popup;
  } cases[] = {
      {ConnectionCheck::On, AdsChoice::Absent, true},
      {ConnectionCheck::Off, AdsChoice::Simulated, false},
      {ConnectionCheck::Auto, AdsChoice::Absent, false},
      {ConnectionCheck::Auto, AdsChoice::Simulated, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.check)) +
                 (c.ads == AdsChoice::Simulated ? " simulated ads" : " no ads"));
    Assets assets = gameAssets();
    assets.settings.connectionCheck = c.check;
    test::TempDir data;
    Options options;
    options.headless = true;
    options.dataDir = data.path();
    options.ads = c.ads;
    options.network = NetworkChoice::Down;
    HeadlessHost host(options, assets);
    std::ostringstream out;
    const std::string yes = c.popup ? "yes" : "no";
    const ScriptResult result = ScriptRunner(host, out).run(
        "wait 4000\n"
        "press play_btn\n"
        "press next_btns\n"
        "press L1\n"
        "wait 3000\n"
        "press level.Play_level\n"
        "wait 1100\n"
        "expect shell gameInterPause = " +
        yes + "\nexpect visible level.popUp = " + yes + "\n");
    EXPECT_EQ(result.failed, 0) << out.str();
  }
}

// The shipped settings open the privacy page and the walkthrough pages as
// local pages of the assets folder.
TEST(LifecyclePages, ShippedAddressesAreLocalPagesThatExist) {
  const Settings& settings = gameAssets().settings;
  std::vector<std::string> pages{settings.privacyPage};
  for (int k = 1; k <= 3; ++k) pages.push_back(settings.walkthroughPage(k));
  for (const std::string& page : pages) {
    SCOPED_TRACE(page);
    const std::string scheme = "file://";
    ASSERT_EQ(page.rfind(scheme, 0), 0U);
    EXPECT_TRUE(std::filesystem::is_regular_file(page.substr(scheme.size())));
  }
}

// --- no ad services ---------------------------------------------------------------

// Ad services that record every call made to them; neither is there.
class SpyAds final : public BannerInterstitialService {
 public:
  [[nodiscard]] bool onAndroid() const override { return false; }
  void start(StageSize, const std::string&) override { calls.emplace_back("start"); }
  void setUpBanner(const std::string&, BannerSize) override { calls.emplace_back("setUpBanner"); }
  void placeBanner(double, double) override { calls.emplace_back("placeBanner"); }
  void loadBanner(const AdRequest&) override { calls.emplace_back("loadBanner"); }
  void disposeBanner() override { calls.emplace_back("disposeBanner"); }
  void setUpInterstitial(const std::string&) override { calls.emplace_back("setUpInterstitial"); }
  void loadInterstitial(const AdRequest&) override { calls.emplace_back("loadInterstitial"); }
  [[nodiscard]] bool isInterstitialReady() const override { return false; }
  void showInterstitial() override { calls.emplace_back("showInterstitial"); }
  void disposeInterstitial() override { calls.emplace_back("disposeInterstitial"); }
  std::vector<std::string> calls;
};

class SpyVideo final : public VideoAdService {
 public:
  [[nodiscard]] bool isSupported() const override { return false; }
  void configure(const VideoAdOptions&, const std::string&,
                 const std::vector<std::string>&) override {
    calls.emplace_back("configure");
  }
  void requestInterstitial(const std::string&) override { calls.emplace_back("request"); }
  void show(const VideoAdRef&) override { calls.emplace_back("show"); }
  std::vector<std::string> calls;
};

// The shell on the game's clips with the spy services, driven by scripts.
class SpyHost final : public ScriptHost {
 public:
  explicit SpyHost(const std::filesystem::path& dataDir) : saves_(dataDir) {
    root_ = std::make_shared<Clip>(gameAssets().library->find("Root"));
    root_->stop();
    stage_.root()->addChild(root_);
    ShellServices services;
    services.stage = &stage_;
    services.application = &app_;
    services.sound = &sound_;
    services.browser = &browser_;
    services.ads = &ads;
    services.video = &video;
    services.settings = &gameAssets().settings;
    services.saves = &saves_;
    shell_ = std::make_unique<MainClass>(root_, services);
    shell_->onAddedToStage();
  }
  ~SpyHost() override { shell_.reset(); }

  Stage& stage() override { return stage_; }
  ClipRef rootClip() override { return root_; }
  ClipRef levelClip() override {
    const engine::LevelBase* level = shell_->liveLevel();
    return level ? level->GAME_LEVEL : nullptr;
  }
  std::optional<std::string> fact(std::string_view what, std::string_view) override {
    if (what == "page") return browser_.lastUrl().substr(browser_.lastUrl().rfind('/') + 1);
    return std::nullopt;
  }
  std::string act(std::string_view action, std::string_view arg) override {
    if (action == "key") app_.sendKey(arg == "back" ? AppKey::Back : AppKey::Menu);
    if (action == "background") app_.sendDeactivate();
    if (action == "foreground") app_.sendActivate();
    return {};
  }
  bool hasQuit() override { return app_.hasQuit(); }

  SpyAds ads;
  SpyVideo video;

 private:
  Stage stage_{Game::kFramesPerSecond};
  HeadlessApplication app_;
  RecordingSound sound_;
  RecordingBrowser browser_;
  SaveStoreDir saves_;
  ClipRef root_;
  std::unique_ptr<MainClass> shell_;
};

TEST(LifecycleNoAds, NothingOfTheAdServicesIsCalledAndHintsOpenThePageAtOnce) {
  test::TempDir data;
  SpyHost host(data.path());
  std::ostringstream out;
  ScriptRunner runner(host, out);
  const ScriptResult result = runner.run(
      "wait 4000\n"
      "expect screen = a2\n"
      "press play_btn\n"
      "press next_btns\n"
      "press L1\n"
      "wait 3000\n"
      "press level.Play_level\n"
      "press level.HINT_BTN\n"
      "press level.watch_vid.vid_Btn\n"
      "expect page = walkthrough-1.html\n"
      "background\n"
      "foreground\n"
      "key back\n"
      "expect pos ext_level = 0,0\n"
      "press ext_level.exNo\n"
      "press level.HOME_BTN\n"
      "press level.HomeMc.hmeYesBtn\n"
      "expect screen = a4\n"
      "key back\n"
      "press ext_level.exYes\n"
      "expect quit = yes\n");
  EXPECT_EQ(result.failed, 0) << out.str();
  EXPECT_EQ(host.ads.calls, std::vector<std::string>{});
  EXPECT_EQ(host.video.calls, std::vector<std::string>{});
}

}  // namespace
}  // namespace kh::app
