#include "kh/app/main_class.h"

#include <algorithm>
#include <stdexcept>

#include "level1/level1.h"
#include "level2/level2.h"
#include "level3/level3.h"

namespace kh::app {

namespace {

constexpr const char* kButtonSound = "Button";
constexpr std::int64_t kAfterInterstitialMs = 700;
constexpr std::int64_t kBackToTitleMs = 300;
constexpr std::int64_t kExitDialogAfterAdMs = 200;
// The curtain's last frame before its "a4" end.
constexpr int kCurtainLastHeldFrame = 75;

std::string levelButtonName(int level) { return "L" + std::to_string(level); }

}  // namespace

LevelRef makeLevel(int level, ClipRef levelClip, engine::Shell& shell,
                   const engine::LevelContext& context) {
  switch (level) {
    case 1:
      return std::make_shared<level1::Level1>(std::move(levelClip), shell, context);
    case 2:
      return std::make_shared<level2::Level2>(std::move(levelClip), shell, context);
    case 3:
      return std::make_shared<level3::Level3>(std::move(levelClip), shell, context);
    default:
      return nullptr;
  }
}

// --- construction and start-up ----------------------------------------------------

MainClass::MainClass(ClipRef root, ShellServices services)
    : GAME_MC(std::move(root)), services_(std::move(services)) {
  if (!GAME_MC) throw std::invalid_argument("MainClass needs a root clip");
  if (!services_.stage) throw std::invalid_argument("MainClass needs a stage");
  levelContext_.stage = services_.stage;
  levelContext_.saves = services_.saves;
  levelContext_.application = services_.application;
  levelContext_.sound = services_.sound;
  // The connection is there for the adverts: without the ad services a level
  // does not ask for one, unless the setting says otherwise.
  switch (settings().connectionCheck) {
    case ConnectionCheck::Auto:
      levelContext_.checksConnection = onAndroid() || videoSupported();
      break;
    case ConnectionCheck::On:
      levelContext_.checksConnection = true;
      break;
    case ConnectionCheck::Off:
      levelContext_.checksConnection = false;
      break;
  }
  WalkIdArr = {"", settings().walkthroughPage(1), settings().walkthroughPage(2),
               settings().walkthroughPage(3), ""};

  GAME_MC->gotoAndStop(1);
  GAME_MC->stop();
  GAME_MC->x = 0;
  GAME_MC->y = 0;
}

MainClass::~MainClass() {
  // The level objects go first, while everything they may reach still lives.
  retired_.clear();
  Obj1.reset();
  Obj2.reset();
  Obj3.reset();
  life_.reset();
  if (Application* app = services_.application) {
    app->removeListener(AppEventType::Activate, "handleActivate");
    app->removeListener(AppEventType::Activate, "onResume");
    app->removeListener(AppEventType::Deactivate, "handleDeactivate");
    app->removeListener(AppEventType::KeyDown, "handleKeys");
  }
  if (BannerInterstitialService* ads = services_.ads) {
    ads->removeListener(AdEventType::Closed, "onAdClosed");
    ads->removeListener(AdEventType::Failed, "onAdFailed");
    ads->removeListener(AdEventType::Loaded, "onAdLoaded");
  }
  if (VideoAdService* video = services_.video) video->removeListener("handleInterstitialEvent");
}

void MainClass::onAddedToStage() {
  if (started_) return;
  started_ = true;
  // The stage already stretches the 800 x 480 content over the whole output,
  // top-left aligned, and single touches already arrive as presses; what is
  // left is wiring the phone's events. The stage and the application share
  // one activate event here, so it runs handleActivate, then onResume.
  if (Application* app = services_.application) {
    std::weak_ptr<int> alive = life_;
    app->addListener(AppEventType::Activate, "handleActivate", [this, alive](AppEvent&) {
      if (alive.lock()) handleActivate();
    });
    app->addListener(AppEventType::Activate, "onResume", [this, alive](AppEvent&) {
      if (alive.lock()) onResume();
    });
    app->addListener(AppEventType::Deactivate, "handleDeactivate", [this, alive](AppEvent&) {
      if (alive.lock()) handleDeactivate();
    });
    app->addListener(AppEventType::KeyDown, "handleKeys", [this, alive](AppEvent& e) {
      if (alive.lock()) handleKeys(e);
    });
  }
  adServiceInit();
  videoAdInit();
  preloadInterstitialAd();
  videoAdRequestFun();
  GAME_START_FUN();
}

void MainClass::GAME_START_FUN() {
  GAME_MC->bindLabelHooks({{"a1", hook("MAIN_LOADER_FUN", &MainClass::MAIN_LOADER_FUN)},
                           {"a2", hook("PLAY_PAGE_FUN", &MainClass::PLAY_PAGE_FUN)},
                           {"a3", hook("INSTRUCTION_PAGE_FUN", &MainClass::INSTRUCTION_PAGE_FUN)},
                           {"a4", hook("LEVEL_SELECT_PAGE_FUN", &MainClass::LEVEL_SELECT_PAGE_FUN)},
                           {"a5", hook("GAME_PROCESS_FUN", &MainClass::GAME_PROCESS_FUN)}});
}

// --- loading screen ------------------------------------------------------------------

void MainClass::MAIN_LOADER_FUN() {
  GAME_MC->gotoAndStop("a1");
  const ClipRef loader = rootChild("mainloadmc");
  if (!loader) return;
  // A placed clip plays from its first frame, so the loader may have moved
  // on before this hook ran; it is put back on "a1" (no hooks yet, so this
  // runs nothing) and loader_FUN1 follows at the end of this step.
  if (const int first = loader->frameOf("a1"); first != 0) loader->gotoAndStop(first);
  loader->bindLabelHooks({{"a1", hook("loader_FUN1", &MainClass::loader_FUN1)},
                          {"a2", hook("loader_FUN2", &MainClass::loader_FUN2)},
                          {"a3", hook("loader_FUN3", &MainClass::loader_FUN3)},
                          {"a4", hook("loader_FUN4", &MainClass::loader_FUN4)},
                          {"a5", hook("loader_FUN5", &MainClass::loader_FUN5)}});
}

void MainClass::loader_FUN1() {
  preloadInterstitialAd();
  if (const ClipRef loader = rootChild("mainloadmc")) loader->gotoAndPlay("a2");
}

void MainClass::loader_FUN2() { Main_DisabledFunc(); }

void MainClass::loader_FUN3() { onLoaderStart = true; }

void MainClass::loader_FUN4() {
  if (!isBackground && !BackPressed && !GAME_DEACTIVE) showPendingInterstitial();
}

void MainClass::loader_FUN5() {
  Main_EnabledFunc();
  disposeInterstitial();
  GAME_MC->gotoAndStop("a2");
  InterstitialAdFun();
}

// --- title and instructions pages ----------------------------------------------------

void MainClass::PLAY_PAGE_FUN() {
  GAME_MC->gotoAndStop("a2");
  disposeInterstitial();
  Main_EnabledFunc();
  wirePress(rootChild("play_btn"), "PLAY_FUN", &MainClass::PLAY_FUN);
  wirePress(rootChild("rateBtn"), "rateBtnFun", &MainClass::rateBtnFun);
}

void MainClass::PLAY_FUN(const Event& /*event*/) {
  playSound(kButtonSound);
  unwirePress(rootChild("play_btn"), "PLAY_FUN");
  GAME_MC->gotoAndStop("a3");
}

void MainClass::rateBtnFun(const Event& /*event*/) { playSound(kButtonSound); }

void MainClass::INSTRUCTION_PAGE_FUN() {
  GAME_MC->gotoAndStop("a3");
  wirePress(rootChild("PrivacyClip"), "PrivacyBtnFun", &MainClass::PrivacyBtnFun);
  wirePress(rootChild("next_btns"), "nextBtnFun", &MainClass::nextBtnFun);
  wirePress(rootChild("rateBtn"), "rateBtnFun", &MainClass::rateBtnFun);
}

void MainClass::PrivacyBtnFun(const Event& /*event*/) {
  playSound(kButtonSound);
  if (services_.browser) services_.browser->open(settings().privacyPage);
}

void MainClass::nextBtnFun(const Event& /*event*/) {
  playSound(kButtonSound);
  unwirePress(rootChild("next_btns"), "nextBtnFun");
  GAME_MC->gotoAndStop("a4");
}

// --- level select ---------------------------------------------------------------------

void MainClass::LEVEL_SELECT_PAGE_FUN() {
  GAME_MC->gotoAndStop("a4");
  dropPendingExit();
  SCREEN_DISMISS = false;
  GAME_STARTED = false;
  if (!GAME_ONCE) {
    GAME_ONCE = true;
    banner_new();
  }
  if (addisposed) {
    addisposed = false;
    preloadInterstitialAd();
  }
  for (int k = 1; k <= 3; ++k) {
    const ClipRef button = rootChild(levelButtonName(k));
    if (!button) continue;
    setButtonNum(button, k);
    wirePress(button, "SELECT_LEVEL_FUN", &MainClass::SELECT_LEVEL_FUN);
  }
}

void MainClass::SELECT_LEVEL_FUN(const Event& event) {
  if (!event.currentTarget) return;
  auto pressed = event.currentTarget->shared_from_this();
  if (pressed->kind() != DisplayObject::Kind::Clip) return;
  SELECT_CLIP = std::static_pointer_cast<Clip>(pressed);
  LEVEL_NUM = buttonNum(SELECT_CLIP);
  GAME_MC->gotoAndStop("a5");
}

// --- game screen ------------------------------------------------------------------------

void MainClass::GAME_PROCESS_FUN() {
  GAME_MC->gotoAndStop("a5");
  // A new visit: delays scheduled on an earlier game screen leave this one
  // alone.
  ++gameScreenVisit_;
  dropPendingExit();
  LOADPANCLIP = rootChild("Loadpan_mc");
  if (LOADPANCLIP) {
    LOADPANCLIP->gotoAndStop("a1");
    LOADPANCLIP->bindLabelHooks({{"a1", hook("LOADPANCLIP_1", &MainClass::LOADPANCLIP_1)},
                                 {"a2", hook("LOADPANCLIP_2", &MainClass::LOADPANCLIP_2)},
                                 {"a3", hook("LOADPANCLIP_3", &MainClass::LOADPANCLIP_3)},
                                 {"a4", hook("LOADPANCLIP_4", &MainClass::LOADPANCLIP_4)}});
    LOADPANCLIP->gotoAndPlay("a2");
  }
  GAME_MC_SUB = rootChild("StartGameMc");
  GAMELEVEL_START_FUN();
  GAME_AD_FUN();
}

void MainClass::LOADPANCLIP_1() {
  if (LOADPANCLIP) LOADPANCLIP->gotoAndStop("a1");
}

void MainClass::LOADPANCLIP_2() { Main_DisabledFunc(); }

void MainClass::LOADPANCLIP_3() { Main_EnabledFunc(); }

void MainClass::LOADPANCLIP_4() {
  if (!LOADPANCLIP) return;
  LOADPANCLIP->gotoAndStop("a4");
  LOADPANCLIP->gotoAndStop("a1");
}

void MainClass::GAMELEVEL_START_FUN() {
  GAME_MC->gotoAndStop("a5");
  if (!GAME_MC_SUB) return;
  GAME_MC_SUB->gotoAndStop(LEVEL_NUM);
  GAME_MC_SUB->bindLabelHooks({{"a1", hook("LEVEL_1_FUN", &MainClass::LEVEL_1_FUN)},
                               {"a2", hook("LEVEL_2_FUN", &MainClass::LEVEL_2_FUN)},
                               {"a3", hook("LEVEL_3_FUN", &MainClass::LEVEL_3_FUN)}});
}

void MainClass::LEVEL_FUN(int level) {
  if (!GAME_MC_SUB) return;
  GAME_MC_SUB->gotoAndStop("a" + std::to_string(level));
  ClipRef levelClip = GAME_MC_SUB->childClip("MainGameMc" + std::to_string(level));
  ClipRef& held = level == 1   ? GAME_MC_SUB_LEVEL1
                  : level == 2 ? GAME_MC_SUB_LEVEL2
                               : GAME_MC_SUB_LEVEL3;
  held = levelClip;
  LevelRef* slot = levelSlot(level);
  slot->reset();
  // A hint left pending in the level played before (accepted during the
  // no-connection pause) would hold the new level's clock.
  HINT_PRESSED = false;
  // The level clip has played on since the slot built it; the level object
  // takes it over on its first frame, the play page.
  if (levelClip) levelClip->gotoAndStop(1);
  if (levelClip && services_.makeLevel) {
    *slot = services_.makeLevel(level, levelClip, *this, levelContext_);
  }
}

void MainClass::Level_next() {
  GAME_MC->gotoAndStop("a4");
  LEVEL_NUM = buttonNum(SELECT_CLIP) + 1;
  SELECT_CLIP = rootChild(levelButtonName(LEVEL_NUM));
  if (SELECT_CLIP) setButtonNum(SELECT_CLIP, LEVEL_NUM);
  GAME_MC->gotoAndStop("a5");
}

void MainClass::clearLevelObject(int level) {
  LevelRef* slot = levelSlot(level);
  if (!slot || !*slot) return;
  retired_.push_back(std::move(*slot));
  slot->reset();
  std::weak_ptr<int> alive = life_;
  services_.stage->post([this, alive] {
    if (alive.lock()) retired_.clear();
  });
}

// --- input lock, interstitial re-arming, sound ------------------------------------------

void MainClass::InterstitialAdFun() {
  Main_EnabledFunc();
  if (OnAdComplete) {
    OnAdComplete = false;
    preloadInterstitialAd();
  }
  if (addisposed) {
    addisposed = false;
    preloadInterstitialAd();
  }
}

void MainClass::playSound(const std::string& name) {
  if (services_.sound) services_.sound->play(name);
}

void MainClass::Main_DisabledFunc() { GAME_MC->setInputEnabled(false); }

void MainClass::Main_EnabledFunc() { GAME_MC->setInputEnabled(true); }

// --- phone lifecycle and keys ------------------------------------------------------------

void MainClass::handleActivate() {
  if (services_.application) services_.application->keepAwake(true);
}

void MainClass::handleDeactivate() {
  GAME_DEACTIVE = true;
  disposeInterstitial();
  const bool gameScreen = onScreen("a5");
  if (gameScreen) {
    if (const ClipRef countdown = runningCountdown()) countdown->stop();
    // The curtain holds once it has reached "a3", up to the frame before its
    // end; before "a3" it plays on.
    if (LOADPANCLIP && LOADPANCLIP->currentLabel() == "a3") {
      const int frame = LOADPANCLIP->currentFrame();
      if (frame >= 2 && frame <= kCurtainLastHeldFrame) LOADPANCLIP->stop();
    }
  }
  if (onScreen("a1")) {
    const ClipRef loader = rootChild("mainloadmc");
    if (loader && loader->currentLabel() == "a4") {
      OnLoaderComplete = true;
      loader->stop();
    }
  }
  if (gameScreen) {
    saveFirstLiveLevel();
    if (services_.sound) services_.sound->stopAll();
  }
}

void MainClass::onResume() {
  GAME_DEACTIVE = false;
  isBackground = false;
  BackPressed = false;
  const bool gameScreen = onScreen("a5");
  const ClipRef countdown = runningCountdown();
  if (gameScreen && countdown && !adIsshowed) countdown->play();
  if (gameScreen && !countdown && addisposed && !LevelCompletbg) {
    addisposed = false;
    preloadInterstitialAd();
  }
  reloadForHeldCountdown();
  if (onScreen("a1") && OnLoaderComplete) {
    OnLoaderComplete = false;
    if (const ClipRef loader = rootChild("mainloadmc")) loader->play();
  }
  if (gameScreen && LOADPANCLIP && LOADPANCLIP->currentFrame() >= 2) LOADPANCLIP->play();
}

void MainClass::handleKeys(AppEvent& event) {
  // Before the loader's "a3" every key keeps its own action: Back quits the
  // app at once, Menu and Search do nothing.
  if (!onLoaderStart) return;
  event.preventDefault();
  ExitAdFun();
}

void MainClass::ExitAdFun() {
  BackPressed = true;
  if (onScreen("a5") && !LevelCompletbg && !FinalAdShow) {
    // The dialog is up already: a second Back changes nothing. Its own
    // position tells, since coming back from the background clears
    // isBackground while the dialog stays up.
    if (exitDialogShown()) return;
    if (onAndroid()) {
      // The interstitial first; PlayGoFun brings the dialog 200 ms after it,
      // on this visit of the game screen only.
      ExitAdShow = true;
      exitAdVisit_ = gameScreenVisit_;
      showPendingInterstitial();
      return;
    }
    // Off Android no interstitial shows, so nothing would ever bring the
    // dialog: it opens at once, as on the other screens.
  }
  disposeInterstitial();
  ETween1();
}

void MainClass::ETween1() {
  isBackground = true;
  if (onScreen("a1")) {
    const ClipRef loader = rootChild("mainloadmc");
    if (loader && loader->currentLabel() == "a4") {
      LoadOnce = true;
      loader->stop();
    }
  }
  if (onScreen("a5")) {
    if (LOADPANCLIP && LOADPANCLIP->currentFrame() >= 2) LOADPANCLIP->stop();
    if (const ClipRef countdown = runningCountdown()) countdown->stop();
    saveFirstLiveLevel();
  }
  if (services_.sound) services_.sound->stopAll();
  if (const ClipRef dialog = rootChild("ext_level")) {
    dialog->x = 0;
    dialog->y = kExitDialogShownY;
    wirePress(dialog->childClip("exYes"), "ETween2", &MainClass::ETween2);
    wirePress(dialog->childClip("exNo"), "ETween3", &MainClass::ETween3);
  }
  Main_EnabledFunc();
  disposeInterstitial();
}

void MainClass::ETween2(const Event& /*event*/) {
  isBackground = false;
  onLoaderStart = false;
  BackPressed = false;
  if (const ClipRef dialog = rootChild("ext_level")) {
    unwirePress(dialog->childClip("exYes"), "ETween2");
  }
  parkExitDialog();
  saveLevelsAndQuit();
}

void MainClass::ETween3(const Event& /*event*/) {
  isBackground = false;
  BackPressed = false;
  const bool gameScreen = onScreen("a5");
  if (gameScreen && LOADPANCLIP && LOADPANCLIP->currentFrame() >= 2) LOADPANCLIP->play();
  if (onScreen("a1") && LoadOnce) {
    LoadOnce = false;
    if (const ClipRef loader = rootChild("mainloadmc")) loader->play();
  }
  const ClipRef countdown = runningCountdown();
  if (gameScreen && !countdown && addisposed && !LevelCompletbg) {
    addisposed = false;
    preloadInterstitialAd();
  }
  if (gameScreen && countdown) countdown->play();
  reloadForHeldCountdown();
  if (const ClipRef dialog = rootChild("ext_level")) {
    unwirePress(dialog->childClip("exNo"), "ETween3");
  }
  parkExitDialog();
}

void MainClass::PlayGoFun() {
  if (onScreen("a1") && onLoaderStart) {
    const ClipRef loader = rootChild("mainloadmc");
    if (loader && loader->currentLabel() == "a4") {
      after(kBackToTitleMs, [this] {
        OnAdComplete = false;
        OnLoaderComplete = false;
        GAME_MC->gotoAndStop("a2");
      });
    }
  }
  if (onScreen("a5") && ExitAdShow && exitAdVisit_ == gameScreenVisit_) {
    ExitAdShow = false;
    OnAdComplete = false;
    const std::uint64_t visit = gameScreenVisit_;
    exitDialogDue_ = true;
    after(kExitDialogAfterAdMs, [this, visit] {
      if (!onScreen("a5") || visit != gameScreenVisit_) return;
      exitDialogDue_ = false;
      ETween1();
    });
  }
}

void MainClass::onWindowClose() { saveLevelsAndQuit(); }

void MainClass::saveLevelsAndQuit() {
  if (onScreen("a5")) {
    for (const LevelRef& level : {Obj1, Obj2, Obj3}) {
      if (level) level->SAVE_FUN();
    }
  }
  if (services_.application) services_.application->quit();
}

void MainClass::parkExitDialog() {
  if (const ClipRef dialog = rootChild("ext_level")) {
    dialog->x = 0;
    dialog->y = kExitDialogParkedY;
  }
}

void MainClass::saveFirstLiveLevel() {
  for (const LevelRef& level : {Obj1, Obj2, Obj3}) {
    if (level) {
      level->SAVE_FUN();
      return;
    }
  }
}

ClipRef MainClass::runningCountdown() const {
  if (!ADSCLIP || ADSCLIP->currentLabel() != "a2") return nullptr;
  return ADSCLIP->childClip("ins");
}

// --- banner and interstitial ---------------------------------------------------------------

void MainClass::adServiceInit() {
  if (!onAndroid()) return;
  BannerInterstitialService& ads = *services_.ads;
  ads.start(StageSize{Stage::kWidth, Stage::kHeight}, settings().adAppId);
  std::weak_ptr<int> alive = life_;
  ads.addListener(AdEventType::Closed, "onAdClosed", [this, alive](const AdEvent& e) {
    if (alive.lock()) onAdClosed(e);
  });
  ads.addListener(AdEventType::Failed, "onAdFailed", [this, alive](const AdEvent& e) {
    if (alive.lock()) onAdFailed(e);
  });
  ads.addListener(AdEventType::Loaded, "onAdLoaded", [this, alive](const AdEvent& e) {
    if (alive.lock()) onAdLoaded(e);
  });
  LOAD_BANNER();
}

void MainClass::LOAD_BANNER() {
  if (!onAndroid()) return;
  services_.ads->setUpBanner(settings().bannerUnitId, BannerSize::Adaptive);
}

void MainClass::showSmartBanner() {
  if (onAndroid() && !isBackground) services_.ads->loadBanner(AdRequest{});
}

void MainClass::banner_new() {
  LOAD_BANNER();
  showSmartBanner();
}

void MainClass::destroyAd() {
  if (onAndroid()) services_.ads->disposeBanner();
}

void MainClass::preloadInterstitialAd() {
  if (!onAndroid()) return;
  services_.ads->setUpInterstitial(settings().interstitialUnitId);
  if (!OnLoaderComplete && !isBackground && !GAME_DEACTIVE) {
    services_.ads->loadInterstitial(AdRequest{});
  }
}

void MainClass::showPendingInterstitial() {
  if (!onAndroid() || isBackground || GAME_DEACTIVE) return;
  services_.ads->showInterstitial();
  OnAdComplete = true;
  const LevelRef* slot = levelSlot(LEVEL_NUM);
  const std::weak_ptr<engine::LevelBase> level = slot ? *slot : nullptr;
  const std::uint64_t visit = gameScreenVisit_;
  after(kAfterInterstitialMs, [this, level, visit] {
    PlayGoFun();
    // The end of the countdown belongs to the level object and the game
    // screen it was scheduled on: a level entered since (next level, or the
    // same level played again) is left alone.
    const LevelRef* now = levelSlot(LEVEL_NUM);
    const LevelRef scheduled = level.lock();
    if (visit == gameScreenVisit_ && scheduled && now && *now == scheduled &&
        inLevelComplete(*scheduled)) {
      FinalPlayGoFun();
    }
  });
}

void MainClass::disposeInterstitial() {
  addisposed = true;
  OnAdComplete = true;
  if (onAndroid()) services_.ads->disposeInterstitial();
}

void MainClass::onAdClosed(const AdEvent& event) {
  if (event.unit == AdUnit::Interstitial) preloadInterstitialAd();
}

void MainClass::onAdFailed(const AdEvent& event) {
  if (event.unit == AdUnit::Interstitial) {
    preloadInterstitialAd();
    return;
  }
  destroyAd();
  LOAD_BANNER();
  showSmartBanner();
}

void MainClass::onAdLoaded(const AdEvent& event) {
  if (event.unit == AdUnit::Banner && onAndroid()) {
    services_.ads->placeBanner(0, Stage::kHeight - event.bannerHeight);
  }
}

// --- level-complete advert ------------------------------------------------------------------

void MainClass::GAME_AD_FUN() {
  ADSCLIP = rootChild("nMc");
  if (!ADSCLIP) return;
  ADSCLIP->gotoAndStop("a1");
  ADSCLIP->bindLabelHooks({{"a1", hook("ADSCLIP_1", &MainClass::ADSCLIP_1)},
                           {"a2", hook("ADSCLIP_2", &MainClass::ADSCLIP_2)}});
}

void MainClass::ADSCLIP_1() {
  if (ADSCLIP) ADSCLIP->gotoAndStop("a1");
}

void MainClass::ADSCLIP_2() {
  if (!ADSCLIP) return;
  ADSCLIP->gotoAndStop("a2");
  if (adIsshowed) return;
  ADS_SUBCLIP = ADSCLIP->childClip("ins");
  if (!ADS_SUBCLIP) return;
  ADS_SUBCLIP->bindLabelHooks({{"a1", hook("ADS_SUBCLIP_1", &MainClass::ADS_SUBCLIP_1)},
                               {"a2", hook("ADS_SUBCLIP_2", &MainClass::ADS_SUBCLIP_2)},
                               {"a3", hook("ADS_SUBCLIP_3", &MainClass::ADS_SUBCLIP_3)},
                               {"a4", hook("ADS_SUBCLIP_4", &MainClass::ADS_SUBCLIP_4)}});
}

void MainClass::ADS_SUBCLIP_1() {
  if (ADS_SUBCLIP) ADS_SUBCLIP->gotoAndStop("a1");
}

void MainClass::ADS_SUBCLIP_2() {
  Main_DisabledFunc();
  FinalAdShow = true;
}

void MainClass::ADS_SUBCLIP_3() {
  if (!isBackground && !BackPressed && !GAME_DEACTIVE) showPendingInterstitial();
}

void MainClass::ADS_SUBCLIP_4() {
  Main_EnabledFunc();
  if (ADS_SUBCLIP) ADS_SUBCLIP->gotoAndStop("a4");
  if (ADSCLIP) ADSCLIP->gotoAndStop("a1");
  finishLevelPage();
  InterstitialAdFun();
}

void MainClass::FinalPlayGoFun() {
  if (!onScreen("a5") || !FinalAdShow) return;
  adIsshowed = true;
  if (ADSCLIP) {
    ADSCLIP->visible = false;
    ADSCLIP->gotoAndStop("a1");
  }
  OnAdComplete = false;
  OnLoaderComplete = false;
  FinalAdShow = false;
  finishLevelPage();
}

bool MainClass::inLevelComplete(const engine::LevelBase& level) const {
  // The countdown still running, or already ended on the final page.
  return runningCountdown() != nullptr ||
         (level.GAME_LEVEL && level.GAME_LEVEL->currentLabel() == "FinalPage");
}

void MainClass::reloadForHeldCountdown() {
  // A hold (background, exit dialog) disposed the interstitial; the
  // countdown that plays on still shows one at its "a3".
  if (!onScreen("a5") || !runningCountdown() || adIsshowed || !addisposed) return;
  addisposed = false;
  preloadInterstitialAd();
}

void MainClass::dropPendingExit() {
  // Back asked for the exit dialog on the game screen being left: it is not
  // carried to the next screen.
  if (!ExitAdShow && !exitDialogDue_) return;
  ExitAdShow = false;
  exitDialogDue_ = false;
  BackPressed = false;
}

bool MainClass::exitDialogShown() const {
  const ClipRef dialog = rootChild("ext_level");
  return dialog && dialog->y == kExitDialogShownY;
}

void MainClass::finishLevelPage() {
  LevelRef* slot = levelSlot(LEVEL_NUM);
  if (!slot || !*slot) return;
  // Held here: the final page may make the level drop itself.
  const LevelRef level = *slot;
  level->REMOVE_LIST();
  level->FINAL_PAGE_FUN();
}

// --- video advert and walkthrough hints -----------------------------------------------------

void MainClass::videoAdInit() {
  if (!videoSupported()) return;
  VideoAdOptions options;
  options.gdprConsentRequired = true;
  options.gdprConsent = "0";
  std::weak_ptr<int> alive = life_;
  services_.video->addListener("handleInterstitialEvent", [this, alive](const VideoAdEvent& e) {
    if (alive.lock()) handleInterstitialEvent(e);
  });
  services_.video->configure(options, settings().videoAppId, {settings().videoZoneId});
}

void MainClass::videoAdRequestFun() {
  if (videoSupported()) services_.video->requestInterstitial(settings().videoZoneId);
}

void MainClass::videoAdShowFun() {
  if (videoSupported()) services_.video->show(interstitialVideoAd);
}

void MainClass::handleInterstitialEvent(const VideoAdEvent& event) {
  if (event.ad && event.ad->zoneId == settings().videoZoneId) interstitialVideoAd = event.ad;
  switch (event.type) {
    case VideoAdEventType::Close:
      RequestFilled = false;
      videoAdRequestFun();
      if (HINT_PRESSED && !SCREEN_DISMISS) {
        SCREEN_DISMISS = true;
        HINT_PRESSED = false;
        openWalkthrough();
      }
      break;
    case VideoAdEventType::RequestFilled:
      if (interstitialVideoAd) RequestFilled = true;
      break;
    case VideoAdEventType::RequestNotFilled:
      RequestFilled = false;
      videoAdRequestFun();
      break;
    default:
      break;
  }
}

void MainClass::HINT_CHECK_FUN() {
  if (videoSupported() && !SCREEN_DISMISS && RequestFilled) {
    if (!gameInterPause) videoAdShowFun();
  } else if (!SCREEN_DISMISS && HINT_PRESSED && !RequestFilled) {
    HINT_PRESSED = false;
    openWalkthrough();
  } else if (SCREEN_DISMISS) {
    HINT_PRESSED = false;
    openWalkthrough();
  }
}

void MainClass::openWalkthrough() {
  if (!services_.browser || LEVEL_NUM < 0 || LEVEL_NUM >= static_cast<int>(WalkIdArr.size())) {
    return;
  }
  const std::string& page = WalkIdArr[static_cast<size_t>(LEVEL_NUM)];
  if (page.empty()) return;
  // The page opens at the first step the live level has not done yet.
  std::string anchor;
  const engine::LevelBase* level = liveLevel();
  if (services_.walkthroughSteps && level && LEVEL_NUM >= 1 && LEVEL_NUM <= 3) {
    anchor =
        engine::playerStep((*services_.walkthroughSteps)[static_cast<size_t>(LEVEL_NUM)], *level);
  }
  services_.browser->open(anchor.empty() ? page : page + "#" + anchor);
}

// --- helpers -----------------------------------------------------------------------------------

FrameHook MainClass::hook(std::string name, void (MainClass::*fn)()) {
  std::weak_ptr<int> alive = life_;
  return FrameHook{std::move(name), [this, alive, fn] {
                     if (alive.lock()) (this->*fn)();
                   }};
}

Handler MainClass::handler(void (MainClass::*fn)(const Event&)) {
  std::weak_ptr<int> alive = life_;
  return [this, alive, fn](const Event& e) {
    if (alive.lock()) (this->*fn)(e);
  };
}

void MainClass::wirePress(const ClipRef& button, const std::string& name,
                          void (MainClass::*fn)(const Event&)) {
  if (!button) return;
  button->buttonMode = true;
  button->addListener(EventType::Press, name, handler(fn));
}

void MainClass::unwirePress(const ClipRef& button, const std::string& name) {
  if (!button) return;
  button->buttonMode = false;
  button->removeListener(EventType::Press, name);
}

void MainClass::after(std::int64_t ms, std::function<void()> fn) {
  services_.stage->timers().delay(ms, life_, std::move(fn));
}

ClipRef MainClass::rootChild(const std::string& name) const { return GAME_MC->childClip(name); }

bool MainClass::onScreen(std::string_view label) const { return GAME_MC->currentLabel() == label; }

int MainClass::buttonNum(const ClipRef& button) const {
  if (!button) return 0;
  for (const auto& [weak, num] : buttonNums_) {
    if (weak.lock() == button) return num;
  }
  return 0;
}

void MainClass::setButtonNum(const ClipRef& button, int num) {
  if (!button) return;
  std::erase_if(buttonNums_, [&](const auto& entry) {
    const auto held = entry.first.lock();
    return !held || held == button;
  });
  buttonNums_.emplace_back(button, num);
}

LevelRef* MainClass::levelSlot(int level) {
  switch (level) {
    case 1:
      return &Obj1;
    case 2:
      return &Obj2;
    case 3:
      return &Obj3;
    default:
      return nullptr;
  }
}

engine::LevelBase* MainClass::liveLevel() const {
  const LevelRef* byNumber = LEVEL_NUM == 1   ? &Obj1
                             : LEVEL_NUM == 2 ? &Obj2
                             : LEVEL_NUM == 3 ? &Obj3
                                              : nullptr;
  if (byNumber && *byNumber) return byNumber->get();
  for (const LevelRef* level : {&Obj1, &Obj2, &Obj3}) {
    if (*level) return level->get();
  }
  return nullptr;
}

}  // namespace kh::app
