// The phone's lifecycle and the exit dialog: going to the background and
// coming back, the Back key, the exit dialog and what it holds while it is up,
// and saving the levels before quitting.

#include <cstdint>

#include "kh/app/main_class.h"

namespace kh::app {

namespace {

constexpr std::int64_t kBackToTitleMs = 300;
constexpr std::int64_t kExitDialogAfterAdMs = 200;
// The curtain's last frame before its "a4" end.
constexpr int kCurtainLastHeldFrame = 75;

}  // namespace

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

}  // namespace kh::app
