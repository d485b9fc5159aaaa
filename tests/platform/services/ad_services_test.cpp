/*
 * Drives the ad services on a virtual clock and checks the events they send, the placeholder
 * panels they put on an overlay clip and their call counters. Loads, openings and closings are
 * queued through the scheduler that FakeClock hands out, so nothing reaches a listener until a
 * test advances the clock, if only by 0 ms. The fixture's listeners write each event to a log,
 * which take() returns and empties. A typical test starts or configures a service, loads an ad,
 * advances, shows it and advances again. The absent mode runs through the same interfaces and must
 * leave clock, overlay and listeners untouched.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "kh/platform/services/simulated_ad_services.h"

namespace kh {
namespace {

// A scheduler on a virtual clock: (due, order, fn) entries run by advance().
class FakeClock {
 public:
  // The returned function points back at this clock, so the clock must stay in place and outlive
  // whoever schedules on it. A delay made inside a callback counts from that callback's due time,
  // because advance() sets now before calling. The scheduled counter never goes down, so zero
  // means that nothing was ever queued.
  AdScheduler scheduler() {
    return [this](std::int64_t ms, std::function<void()> fn) {
      ++scheduled;
      pending_.push_back({now + ms, seq_++, std::move(fn)});
    };
  }
  // Runs everything due up to now + ms, in due order (ties in order made),
  // including what the callbacks schedule within the window.
  void advance(std::int64_t ms) {
    // Fixed before the loop, since now moves with each entry that runs.
    const std::int64_t target = now + ms;
    for (;;) {
      // Searched afresh on each pass, because the callback just run may have queued something due
      // earlier than the rest.
      auto it =
          std::min_element(pending_.begin(), pending_.end(), [](const auto& a, const auto& b) {
            return std::tie(a.due, a.seq) < std::tie(b.due, b.seq);
          });
      if (it == pending_.end() || it->due > target) break;
      // The function is moved out and its entry erased before the call: fn may schedule more, and
      // growing the vector would invalidate the iterator and could move the entry while it runs.
      auto fn = std::move(it->fn);
      now = it->due;
      pending_.erase(it);
      fn();
    }
    // Time reaches the target even when nothing was due, so advance(499) followed by advance(1)
    // fires an entry set for 500.
    now = target;
  }

  std::int64_t now{0};
  int scheduled{0};

 private:
  struct Entry {
    std::int64_t due;
    std::uint64_t seq;
    std::function<void()> fn;
  };
  std::vector<Entry> pending_;
  std::uint64_t seq_{0};
};

std::string describe(const AdEvent& e) {
  // Indexed by the enumerator's value, so the names must stay in the order in which AdEventType
  // declares them.
  static const char* types[] = {"Loaded", "Failed", "Opened", "Closed"};
  return std::string(types[static_cast<int>(e.type)]) +
         (e.unit == AdUnit::Banner ? ":Banner" : ":Interstitial");
}

std::string describe(const VideoAdEvent& e) {
  // As above, the order must match the declaration of the video event type.
  static const char* types[] = {"Click",   "Close", "Expiring",      "InAppPurchase",
                                "LeftApp", "Open",  "RequestFilled", "RequestNotFilled"};
  return std::string(types[static_cast<int>(e.type)]) + ":" + e.zoneId;
}

// Names of the overlay's children, bottom first.
std::vector<std::string> panels(const Clip& overlay) {
  std::vector<std::string> names;
  for (const auto& c : overlay.children()) names.push_back(c->name);
  return names;
}

// Checks a placeholder panel: a graphic and the "Advertisement" label, and
// the stage rectangle it covers.
void expectPanel(const Clip& overlay, std::string_view name, Rect stageRect) {
  const auto panel = overlay.childClip(name);
  // A failed ASSERT leaves only this helper, not the calling test, and it needs a function that
  // returns void.
  ASSERT_NE(panel, nullptr) << name;
  bool graphic = false;
  bool label = false;
  for (const auto& c : panel->children()) {
    if (c->kind() == DisplayObject::Kind::Graphic) {
      const auto* shape = static_cast<const Graphic&>(*c).shape();
      ASSERT_NE(shape, nullptr);
      // The shape is drawn from its own origin; where the panel stands on the stage comes from its
      // x and y, checked at the end. Moving a banner therefore needs no new graphic.
      EXPECT_EQ(shape->bounds, (Rect{0, 0, stageRect.w, stageRect.h}));
      // The casts to int matter: to_string on a double would give "800.000000" where the SVG has
      // "0 0 800 50".
      EXPECT_NE(shape->svg.find("viewBox=\"0 0 " + std::to_string(int(stageRect.w)) + " " +
                                std::to_string(int(stageRect.h)) + "\""),
                std::string::npos)
          << shape->svg;
      graphic = true;
    }
    if (c->kind() == DisplayObject::Kind::Text) {
      label = static_cast<const TextField&>(*c).text() == "Advertisement";
    }
  }
  EXPECT_TRUE(graphic);
  EXPECT_TRUE(label);
  EXPECT_EQ(panel->x, stageRect.x);
  EXPECT_EQ(panel->y, stageRect.y);
}

TEST(AdServices, ParseMode) {
  EXPECT_EQ(parseAdMode("absent"), AdMode::Absent);
  EXPECT_EQ(parseAdMode("simulated"), AdMode::Simulated);
  // Matching is case-sensitive, and an unknown word gives no mode rather than a default one.
  EXPECT_EQ(parseAdMode("Simulated"), std::nullopt);
  EXPECT_EQ(parseAdMode(""), std::nullopt);
}

TEST(AdServices, AbsentDoesNothingAndFiresNothing) {
  FakeClock clock;
  auto overlay = std::make_shared<Clip>();
  SimulatedAdConfig config;
  config.overlay = overlay;
  AdServices ads = makeAdServices(AdMode::Absent, clock.scheduler(), config);
  // In this mode the pointers to the simulated services are null, while the interfaces used below
  // are still there to be called.
  EXPECT_EQ(ads.simulatedBannerInterstitial, nullptr);
  EXPECT_EQ(ads.simulatedVideo, nullptr);

  auto& bi = *ads.bannerInterstitial;
  auto& video = *ads.video;
  EXPECT_FALSE(bi.onAndroid());
  EXPECT_FALSE(video.isSupported());
  int fired = 0;
  for (auto t :
       {AdEventType::Loaded, AdEventType::Failed, AdEventType::Opened, AdEventType::Closed}) {
    // The same key may be used once for each event type, and registering succeeds even though
    // nothing will ever be sent.
    EXPECT_TRUE(bi.addListener(t, "shell", [&](const AdEvent&) { ++fired; }));
  }
  EXPECT_TRUE(video.addListener("shell", [&](const VideoAdEvent&) { ++fired; }));

  bi.start({}, "app");
  bi.setUpBanner("banner", BannerSize::Adaptive);
  bi.loadBanner({});
  bi.placeBanner(0, 430);
  bi.setUpInterstitial("inter");
  bi.loadInterstitial({});
  clock.advance(10'000);
  EXPECT_FALSE(bi.isInterstitialReady());
  bi.showInterstitial();
  bi.disposeInterstitial();
  bi.disposeBanner();
  video.configure({true, "0"}, "app", {"zone"});
  video.requestInterstitial("zone");
  video.show(std::make_shared<VideoAd>(VideoAd{1, "zone"}));
  clock.advance(10'000);

  EXPECT_EQ(fired, 0);
  // Stronger than seeing no events: not even a callback that would do nothing was queued.
  EXPECT_EQ(clock.scheduled, 0);
  EXPECT_EQ(overlay->numChildren(), 0);
  EXPECT_FALSE(ads.closeAd());
  // Absent services need no scheduler at all.
  EXPECT_NO_THROW(makeAdServices(AdMode::Absent, nullptr));
  // A missing scheduler is refused when the services are made, not at the first load.
  EXPECT_THROW(makeAdServices(AdMode::Simulated, nullptr), std::invalid_argument);
}

// Builds simulated services on a fake clock and logs what they send. The helpers bring an
// interstitial or a video to the loaded state, so a test can begin at the point it is about.
class SimulatedAds : public ::testing::Test {
 protected:
  SimulatedAds() {
    config.overlay = overlay;
    ads = makeAdServices(AdMode::Simulated, clock.scheduler(), config);
    bi = ads.simulatedBannerInterstitial;
    video = ads.simulatedVideo;
    for (auto t :
         {AdEventType::Loaded, AdEventType::Failed, AdEventType::Opened, AdEventType::Closed}) {
      bi->addListener(t, "log", [this](const AdEvent& e) {
        log.push_back(describe(e));
        // Only a loaded banner's event updates the size; the other events leave it as it was.
        if (e.type == AdEventType::Loaded && e.unit == AdUnit::Banner) {
          bannerSize = {e.bannerWidth, e.bannerHeight};
        }
      });
    }
    video->addListener("log", [this](const VideoAdEvent& e) {
      log.push_back(describe(e));
      // Events that carry no ad, such as an unfilled request, keep the last ad in place.
      if (e.ad) lastAd = e.ad;
    });
  }

  // Swapping empties the log, so each check sees only the events since the one before, and an
  // event nobody took makes the next comparison fail.
  std::vector<std::string> take() {
    std::vector<std::string> out;
    out.swap(log);
    return out;
  }

  // Expects an empty log on entry, since the final check compares all of it. The 500 ms are the
  // simulated load delay.
  void loadInterstitial() {
    bi->start({}, "app");
    bi->setUpInterstitial("inter");
    bi->loadInterstitial({});
    clock.advance(500);
    ASSERT_EQ(take(), std::vector<std::string>{"Loaded:Interstitial"});
  }

  void fillVideo() {
    video->configure({true, "0"}, "vapp", {"zone1"});
    video->requestInterstitial("zone1");
    clock.advance(500);
    ASSERT_EQ(take(), std::vector<std::string>{"RequestFilled:zone1"});
  }

  // Members are destroyed in reverse order, so the clock, declared before ads, outlives the
  // services that schedule on it.
  FakeClock clock;
  ClipRef overlay = std::make_shared<Clip>();
  SimulatedAdConfig config;
  AdServices ads;
  // These two pointers do not own anything: the services belong to ads, and both pointers dangle
  // once ads is replaced.
  SimulatedBannerInterstitialService* bi{nullptr};
  SimulatedVideoAdService* video{nullptr};
  std::vector<std::string> log;
  std::pair<double, double> bannerSize;
  VideoAdRef lastAd;
};

TEST_F(SimulatedAds, InterstitialLoadsAfterTheDelayNotBefore) {
  EXPECT_TRUE(bi->onAndroid());
  bi->start({}, "app");
  bi->setUpInterstitial("inter");
  bi->loadInterstitial({});
  EXPECT_TRUE(take().empty());  // never inside the call
  // 499 and then 1 ms pin the delay at exactly 500.
  clock.advance(499);
  EXPECT_TRUE(take().empty());
  EXPECT_FALSE(bi->isInterstitialReady());
  clock.advance(1);
  EXPECT_EQ(take(), std::vector<std::string>{"Loaded:Interstitial"});
  EXPECT_TRUE(bi->isInterstitialReady());
  EXPECT_EQ(bi->appId(), "app");
}

TEST_F(SimulatedAds, ShownInterstitialOpensThenClosesAfterItsTimeWithPanel) {
  loadInterstitial();
  bi->showInterstitial();
  EXPECT_TRUE(take().empty());
  // The ad is spent by the call itself, before its opening is reported, so a second show could not
  // use it again.
  EXPECT_FALSE(bi->isInterstitialReady());  // used up
  // The opening is queued with no delay, so advancing by 0 is enough to deliver it.
  clock.advance(0);
  EXPECT_EQ(take(), std::vector<std::string>{"Opened:Interstitial"});
  expectPanel(*overlay, kInterstitialPanelName, {0, 0, 800, 480});
  clock.advance(1499);
  EXPECT_TRUE(take().empty());
  EXPECT_TRUE(bi->interstitialOnScreen());
  clock.advance(1);
  EXPECT_EQ(take(), std::vector<std::string>{"Closed:Interstitial"});
  EXPECT_EQ(overlay->numChildren(), 0);
  EXPECT_EQ(bi->calls().interstitialsShown, 1);
}

TEST_F(SimulatedAds, CloseAdAndPressCloseAtOnceAndOnlyOnce) {
  // Both ways of closing run on the same services, so the second pass also shows that an ad can be
  // loaded and shown again after a close.
  for (bool byPress : {false, true}) {
    SCOPED_TRACE(byPress ? "press" : "closeAd");
    loadInterstitial();
    bi->showInterstitial();
    clock.advance(100);
    ASSERT_EQ(take(), std::vector<std::string>{"Opened:Interstitial"});
    if (byPress) {
      // Dispatched straight to the panel, with no pointer input or hit test in between.
      overlay->childClip(kInterstitialPanelName)->dispatch(Event{EventType::Press});
    } else {
      EXPECT_TRUE(ads.closeAd());
    }
    EXPECT_TRUE(take().empty());
    clock.advance(0);
    EXPECT_EQ(take(), std::vector<std::string>{"Closed:Interstitial"});
    EXPECT_EQ(overlay->numChildren(), 0);
    // The ad would have closed by itself 1500 ms after opening; the clock goes well past that to
    // show that no second Closed follows.
    clock.advance(5000);  // the on-screen time passing closes nothing more
    EXPECT_TRUE(take().empty());
    EXPECT_FALSE(bi->closeAd());
  }
}

TEST_F(SimulatedAds, ShowWithoutALoadedInterstitialShowsNothing) {
  bi->start({}, "app");
  bi->setUpInterstitial("inter");
  bi->showInterstitial();  // not loaded
  bi->loadInterstitial({});
  bi->showInterstitial();  // still loading
  // A show made during loading is not remembered: the load completes at 500 ms and still nothing
  // opens.
  clock.advance(10'000);
  EXPECT_EQ(take(), std::vector<std::string>{"Loaded:Interstitial"});
  // One counter takes every call, the other only the shows that put an ad on screen.
  EXPECT_EQ(bi->calls().showInterstitial, 2);
  EXPECT_EQ(bi->calls().interstitialsShown, 0);
  EXPECT_EQ(overlay->numChildren(), 0);
}

TEST_F(SimulatedAds, InjectedFailures) {
  bi->start({}, "app");
  bi->setUpInterstitial("inter");
  // A countdown: two loads fail and the third succeeds without any reset.
  bi->failNextLoads(AdUnit::Interstitial, 2);
  for (const char* expected :
       {"Failed:Interstitial", "Failed:Interstitial", "Loaded:Interstitial"}) {
    bi->loadInterstitial({});
    clock.advance(500);
    EXPECT_EQ(take(), std::vector<std::string>{expected});
  }
  // Unlike the countdown, this setting lasts, and it touches banners only.
  bi->setLoads(AdUnit::Banner, Loads::Fail);
  bi->setUpBanner("banner", BannerSize::Adaptive);
  for (int i = 0; i < 3; ++i) {
    bi->loadBanner({});
    clock.advance(500);
    EXPECT_EQ(take(), std::vector<std::string>{"Failed:Banner"});
  }
  EXPECT_EQ(overlay->numChildren(), 0);
  // Without a unit identifier a load fails too.
  bi->setUpInterstitial("");
  // The two injected failures are already spent, so this one comes from the empty identifier
  // alone.
  bi->loadInterstitial({});
  clock.advance(500);
  EXPECT_EQ(take(), std::vector<std::string>{"Failed:Interstitial"});
}

TEST_F(SimulatedAds, DisposeOrSetUpAgainDropsAPendingLoad) {
  bi->start({}, "app");
  bi->setUpInterstitial("inter");
  bi->loadInterstitial({});
  bi->disposeInterstitial();
  bi->setUpBanner("banner", BannerSize::Adaptive);
  bi->loadBanner({});
  // Nothing is loaded for the new unit, so an event here could only be the first banner's load
  // arriving late.
  bi->setUpBanner("banner2", BannerSize::Adaptive);
  // The fake clock cannot cancel an entry, so the queued callbacks still run and have to find that
  // their load no longer counts.
  clock.advance(10'000);
  EXPECT_TRUE(take().empty());
  // Calls on a disposed interstitial do nothing.
  bi->loadInterstitial({});
  clock.advance(10'000);
  EXPECT_TRUE(take().empty());
  EXPECT_FALSE(bi->isInterstitialReady());
}

TEST_F(SimulatedAds, NothingWorksBeforeStart) {
  bi->setUpBanner("banner", BannerSize::Adaptive);
  bi->loadBanner({});
  bi->setUpInterstitial("inter");
  bi->loadInterstitial({});
  clock.advance(10'000);
  EXPECT_TRUE(take().empty());
  // The counters go up even for calls that have no effect, so they do not prove that a load was
  // begun.
  EXPECT_EQ(bi->calls().loadBanner, 1);
  EXPECT_EQ(bi->calls().loadInterstitial, 1);
}

TEST_F(SimulatedAds, ClosedHandlerCanReloadAndDisposeDoesNotCloseTheShownAd) {
  // As the shell does: a closed interstitial is set up and loaded anew.
  bi->addListener(AdEventType::Closed, "rearm", [this](const AdEvent&) {
    // Runs while the Closed event is still being delivered, so the service must accept a new
    // set-up and load from inside its own callback.
    bi->setUpInterstitial("inter");
    bi->loadInterstitial({});
  });
  // A second listener under the same key and type is refused and the first stays; the rejected one
  // fails the test if it is ever called.
  EXPECT_FALSE(bi->addListener(AdEventType::Closed, "rearm", [](const AdEvent&) { FAIL(); }));
  loadInterstitial();
  bi->showInterstitial();
  clock.advance(0);
  bi->disposeInterstitial();  // the app going to the background while the ad shows
  clock.advance(1500);
  EXPECT_EQ(take(), (std::vector<std::string>{"Opened:Interstitial", "Closed:Interstitial"}));
  // The reload was queued at the moment of closing, 1500 ms after the opening, so it is due 500 ms
  // later and falls just outside the previous advance.
  clock.advance(500);
  EXPECT_EQ(take(), std::vector<std::string>{"Loaded:Interstitial"});
  EXPECT_TRUE(bi->isInterstitialReady());
}

TEST_F(SimulatedAds, BannerShowsAlongTheBottomMovesAndGoes) {
  bi->start({}, "app");
  bi->setUpBanner("banner", BannerSize::Adaptive);
  bi->loadBanner({});
  clock.advance(499);
  EXPECT_TRUE(take().empty());
  EXPECT_EQ(overlay->numChildren(), 0);
  clock.advance(1);
  EXPECT_EQ(take(), std::vector<std::string>{"Loaded:Banner"});
  EXPECT_EQ(bannerSize, (std::pair<double, double>{800, 50}));
  // With no placeBanner call the banner sits at the bottom edge: 480 - 50 = 430.
  expectPanel(*overlay, kBannerPanelName, {0, 430, 800, 50});
  // The banner must not take presses, unlike the interstitial panel, which closes on one.
  EXPECT_FALSE(overlay->childClip(kBannerPanelName)->mouseEnabled);

  // Moves the panel already on show at once, with no load and no clock step.
  bi->placeBanner(0, 0);
  expectPanel(*overlay, kBannerPanelName, {0, 0, 800, 50});
  bi->loadBanner({});  // a reload keeps one panel
  clock.advance(500);
  EXPECT_EQ(take(), std::vector<std::string>{"Loaded:Banner"});
  EXPECT_EQ(panels(*overlay), std::vector<std::string>{"adBanner"});

  // The banner stays under a full-screen interstitial.
  bi->setUpInterstitial("inter");
  bi->loadInterstitial({});
  clock.advance(500);
  bi->showInterstitial();
  clock.advance(0);
  EXPECT_EQ(panels(*overlay), (std::vector<std::string>{"adBanner", "adInterstitial"}));
  // Lets the interstitial close first, so that the banner is the only panel left for the dispose
  // check.
  clock.advance(1500);

  bi->disposeBanner();
  EXPECT_EQ(overlay->numChildren(), 0);
  EXPECT_FALSE(bi->bannerShown());
}

TEST_F(SimulatedAds, VideoFillsShowsAndCloses) {
  EXPECT_TRUE(video->isSupported());
  fillVideo();
  EXPECT_EQ(video->options().gdprConsentRequired, true);
  EXPECT_EQ(video->options().gdprConsent, "0");
  const VideoAdRef ad = lastAd;
  ASSERT_NE(ad, nullptr);
  EXPECT_EQ(ad->zoneId, "zone1");
  // The service holds the very object it announced, and show() goes by that object rather than by
  // the zone's name.
  EXPECT_EQ(video->heldAd("zone1"), ad);

  video->show(ad);
  EXPECT_TRUE(take().empty());
  clock.advance(0);
  EXPECT_EQ(take(), std::vector<std::string>{"Open:zone1"});
  expectPanel(*overlay, kVideoPanelName, {0, 0, 800, 480});
  EXPECT_TRUE(ads.closeAd());
  clock.advance(0);
  EXPECT_EQ(take(), std::vector<std::string>{"Close:zone1"});
  EXPECT_EQ(lastAd, ad);
  EXPECT_EQ(overlay->numChildren(), 0);

  video->show(ad);  // used up
  clock.advance(10'000);
  EXPECT_TRUE(take().empty());
  EXPECT_EQ(video->calls().videosShown, 1);
}

TEST_F(SimulatedAds, VideoClosesByItselfAfterItsTime) {
  fillVideo();
  video->show(lastAd);
  // This one advance covers both the opening at 0 ms and the wait, stopping 1 ms short of the
  // close at 1500.
  clock.advance(1499);
  EXPECT_EQ(take(), std::vector<std::string>{"Open:zone1"});
  clock.advance(1);
  EXPECT_EQ(take(), std::vector<std::string>{"Close:zone1"});
}

TEST_F(SimulatedAds, VideoRequestsThatAreNotFilled) {
  video->requestInterstitial("zone1");  // not configured yet
  clock.advance(10'000);
  EXPECT_TRUE(take().empty());

  video->configure({true, "0"}, "vapp", {"zone1"});
  video->failNextRequests(1);
  video->requestInterstitial("zone1");
  // The two requests get one answer between them and use up the single injected failure together.
  video->requestInterstitial("zone1");  // joins the pending request
  // This zone is not in the configured list, so it goes unfilled without any injected failure.
  video->requestInterstitial("elsewhere");
  clock.advance(500);
  EXPECT_EQ(take(),
            (std::vector<std::string>{"RequestNotFilled:zone1", "RequestNotFilled:elsewhere"}));
  EXPECT_EQ(lastAd, nullptr);

  video->setLoads(Loads::Fail);
  video->requestInterstitial("zone1");
  clock.advance(500);
  EXPECT_EQ(take(), std::vector<std::string>{"RequestNotFilled:zone1"});
  video->setLoads(Loads::Succeed);
  video->requestInterstitial("zone1");
  clock.advance(500);
  EXPECT_EQ(take(), std::vector<std::string>{"RequestFilled:zone1"});

  // A newer fill replaces the held ad; the older one no longer shows.
  const VideoAdRef older = lastAd;
  video->requestInterstitial("zone1");
  clock.advance(500);
  // Drops the fill event so that the final check sees only what the two shows cause, which is
  // nothing.
  take();
  EXPECT_NE(lastAd, older);
  video->show(older);
  video->show(nullptr);
  clock.advance(10'000);
  EXPECT_TRUE(take().empty());
}

TEST_F(SimulatedAds, EventsPendingWhenTheServicesGoAreDropped) {
  fillVideo();
  loadInterstitial();
  bi->showInterstitial();
  video->show(lastAd);
  video->requestInterstitial("zone1");
  bi->setUpBanner("banner", BannerSize::Adaptive);
  bi->loadBanner({});
  // Four things are still queued here: the interstitial's opening, the video's opening, a video
  // request and a banner load. The clock keeps their callbacks after the services are destroyed,
  // so each must notice that its service is gone. From here on bi and video must not be used.
  ads = AdServices{};
  clock.advance(10'000);  // must not touch the destroyed services
  EXPECT_TRUE(take().empty());
  EXPECT_EQ(overlay->numChildren(), 0);
}

}  // namespace
}  // namespace kh
