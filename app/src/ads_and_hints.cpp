// The adverts and the hints: the banner and the interstitial, the
// level-complete advert's countdown, and the video advert that comes before
// a walkthrough page.

#include <cstdint>
#include <memory>
#include <string>

#include "kh/app/main_class.h"

namespace kh::app {

namespace {

// Counted from the moment the interstitial is asked for, not from its closing.
constexpr std::int64_t kAfterInterstitialMs = 700;

}  // namespace

// --- interstitial re-arming ----------------------------------------------------------------

void MainClass::InterstitialAdFun() {
  // OnAdComplete marks an interstitial that was asked for, addisposed one that was thrown away.
  // Each flag is cleared before its reload, so calling this again with no new advert in between
  // only runs Main_EnabledFunc.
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

// --- banner and interstitial ---------------------------------------------------------------

void MainClass::adServiceInit() {
  // onAndroid is also false when there is no ad service, so the dereference below needs no null
  // check of its own.
  if (!onAndroid()) return;
  BannerInterstitialService& ads = *services_.ads;
  ads.start(StageSize{Stage::kWidth, Stage::kHeight}, settings().adAppId);
  ads.addListener(AdEventType::Closed, "onAdClosed",
                  life_.wrap([this](const AdEvent& e) { onAdClosed(e); }));
  ads.addListener(AdEventType::Failed, "onAdFailed",
                  life_.wrap([this](const AdEvent& e) { onAdFailed(e); }));
  ads.addListener(AdEventType::Loaded, "onAdLoaded",
                  life_.wrap([this](const AdEvent& e) { onAdLoaded(e); }));
  LOAD_BANNER();
}

void MainClass::LOAD_BANNER() {
  if (!onAndroid()) return;
  services_.ads->setUpBanner(settings().bannerUnitId, BannerSize::Adaptive);
}

void MainClass::showSmartBanner() {
  // In the background the banner stays set up but is not requested.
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
  // The unit is set up in every case, but the request goes out only with the loader flag clear and
  // the game in front. A call made while OnLoaderComplete is true therefore leaves a unit with
  // nothing loaded.
  if (!OnLoaderComplete && !isBackground && !GAME_DEACTIVE) {
    services_.ads->loadInterstitial(AdRequest{});
  }
}

void MainClass::showPendingInterstitial() {
  if (!onAndroid() || isBackground || GAME_DEACTIVE) return;
  services_.ads->showInterstitial();
  // Set whether or not the service had an advert to show, so the next InterstitialAdFun loads a
  // new one.
  OnAdComplete = true;
  const LevelRef* slot = levelSlot(LEVEL_NUM);
  // Weak, so the pending delay does not keep a dropped level alive.
  const std::weak_ptr<engine::LevelBase> level = slot ? *slot : nullptr;
  const std::uint64_t visit = gameScreenVisit_;
  after(kAfterInterstitialMs, [this, level, visit] {
    PlayGoFun();
    // The end of the countdown belongs to the level object and the game
    // screen it was scheduled on: a level entered since (next level, or the
    // same level played again) is left alone.
    const LevelRef* now = levelSlot(LEVEL_NUM);
    const LevelRef scheduled = level.lock();
    // The visit number catches the same level entered again, the lock a level already destroyed,
    // and the slot comparison a dropped level that retired_ still keeps alive.
    if (visit == gameScreenVisit_ && scheduled && now && *now == scheduled &&
        inLevelComplete(*scheduled)) {
      FinalPlayGoFun();
    }
  });
}

void MainClass::disposeInterstitial() {
  // Both flags are set off Android too; InterstitialAdFun and reloadForHeldCountdown read
  // addisposed as "load one again".
  addisposed = true;
  OnAdComplete = true;
  if (onAndroid()) services_.ads->disposeInterstitial();
}

void MainClass::onAdClosed(const AdEvent& event) {
  if (event.unit == AdUnit::Interstitial) preloadInterstitialAd();
}

void MainClass::onAdFailed(const AdEvent& event) {
  // The interstitial retry goes through preloadInterstitialAd and so obeys its background and
  // loader checks. A failed banner is disposed and built anew before it is requested.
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
    // Puts the banner's lower edge on the stage's: one 50 high has its top at kHeight - 50.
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
  // Once the final page has been reached through FinalPlayGoFun, the countdown clip is not wired
  // again while this flag stays set.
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

// FinalAdShow opens the gate in FinalPlayGoFun: without passing this frame, the delay after an
// interstitial cannot end the countdown.
void MainClass::ADS_SUBCLIP_2() {
  Main_DisabledFunc();
  FinalAdShow = true;
}

void MainClass::ADS_SUBCLIP_3() {
  if (!isBackground && !BackPressed && !GAME_DEACTIVE) showPendingInterstitial();
}

// The countdown ran to its last frame. The level's page is finished first, then the shell re-arms
// the interstitial. FinalPlayGoFun is the other way out, taken when the advert was asked for at
// "a3".
void MainClass::ADS_SUBCLIP_4() {
  Main_EnabledFunc();
  if (ADS_SUBCLIP) ADS_SUBCLIP->gotoAndStop("a4");
  if (ADSCLIP) ADSCLIP->gotoAndStop("a1");
  finishLevelPage();
  InterstitialAdFun();
}

void MainClass::FinalPlayGoFun() {
  // FinalAdShow is cleared below, so a second call for the same countdown does nothing.
  if (!onScreen("a5") || !FinalAdShow) return;
  adIsshowed = true;
  if (ADSCLIP) {
    ADSCLIP->visible = false;
    ADSCLIP->gotoAndStop("a1");
  }
  OnAdComplete = false;
  // While this is true preloadInterstitialAd sets up but never loads, so it must be cleared for
  // the next advert.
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
  // Cleared first, so one disposal leads to one reload here however often this is called.
  addisposed = false;
  preloadInterstitialAd();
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
  services_.video->addListener("handleInterstitialEvent", life_.wrap([this](const VideoAdEvent& e) {
    handleInterstitialEvent(e);
  }));
  services_.video->configure(options, settings().videoAppId, {settings().videoZoneId});
}

void MainClass::videoAdRequestFun() {
  if (videoSupported()) services_.video->requestInterstitial(settings().videoZoneId);
}

void MainClass::videoAdShowFun() {
  if (videoSupported()) services_.video->show(interstitialVideoAd);
}

void MainClass::handleInterstitialEvent(const VideoAdEvent& event) {
  // Only an advert of the configured zone replaces the stored one; an event without an advert
  // leaves it as it was.
  if (event.ad && event.ad->zoneId == settings().videoZoneId) interstitialVideoAd = event.ad;
  switch (event.type) {
    // The next video is requested at once. SCREEN_DISMISS then stays set here, so the first
    // watched video opens the page and later hints go straight to it through the last branch of
    // HINT_CHECK_FUN.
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
      // With no advert stored there is nothing for videoAdShowFun to show, so the flag stays down.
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
  // With a video ready and none watched yet, the video comes first: HINT_PRESSED stays set and the
  // Close event opens the page. With none ready, the page opens directly. During gameInterPause a
  // ready video is not shown and the press stays pending.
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
  // WalkIdArr has five elements, so 0 to 4 pass this check; an element without an address stops at
  // the next one.
  if (!services_.browser || LEVEL_NUM < 0 || LEVEL_NUM >= static_cast<int>(WalkIdArr.size())) {
    return;
  }
  const std::string& page = WalkIdArr[static_cast<size_t>(LEVEL_NUM)];
  if (page.empty()) return;
  // The page opens at the first step the live level has not done yet.
  std::string anchor;
  const engine::LevelBase* level = liveLevel();
  // The step tables exist for levels 1 to 3 only; any other number opens the page without an
  // anchor.
  if (services_.walkthroughSteps && level && LEVEL_NUM >= 1 && LEVEL_NUM <= 3) {
    anchor =
        engine::playerStep((*services_.walkthroughSteps)[static_cast<size_t>(LEVEL_NUM)], *level);
  }
  services_.browser->open(anchor.empty() ? page : page + "#" + anchor);
}

}  // namespace kh::app
