#pragma once

// The two advertising services the shell talks to: a banner-and-interstitial
// service (present on the phone only) and a video ad service (used where it
// reports itself supported). Each comes in two forms, picked by the app's
// `--ads` flag: absent (the desktop default: nothing is shown, nothing fires)
// and simulated (behaves as the services do on the phone, with placeholder
// panels and controls for tests and play scripts).
//
// Events are never delivered inside the call that caused them: every event
// goes through the scheduler the service was given, so with the runtime's
// timers on a virtual clock the order and timing are deterministic.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kh/platform/clip.h"

namespace kh {

// Runs `fn` `ms` milliseconds from now on the game's clock.
using AdScheduler = std::function<void(std::int64_t ms, std::function<void()> fn)>;

// Handlers registered under a key; adding a key that is already there does
// nothing. Dispatch works on a snapshot, so a handler may add or remove
// handlers while it runs.
template <class EventT>
class KeyedHandlers {
 public:
  using Fn = std::function<void(const EventT&)>;

  bool add(const std::string& key, Fn fn) {
    if (has(key)) return false;
    list_.emplace_back(key, std::make_shared<Fn>(std::move(fn)));
    return true;
  }
  bool remove(const std::string& key) {
    for (auto it = list_.begin(); it != list_.end(); ++it) {
      if (it->first == key) {
        list_.erase(it);
        return true;
      }
    }
    return false;
  }
  [[nodiscard]] bool has(const std::string& key) const {
    for (const auto& [k, fn] : list_) {
      if (k == key) return true;
    }
    return false;
  }
  [[nodiscard]] bool empty() const { return list_.empty(); }
  void dispatch(const EventT& event) const {
    const auto snapshot = list_;
    for (const auto& [key, fn] : snapshot) (*fn)(event);
  }

 private:
  std::vector<std::pair<std::string, std::shared_ptr<Fn>>> list_;
};

struct StageSize {
  double width{800};
  double height{480};
};

// ---------------------------------------------------------------------------
// Banner-and-interstitial service
// ---------------------------------------------------------------------------

enum class AdUnit { Banner, Interstitial };

enum class AdEventType {
  Loaded,  // an ad finished loading (a banner then shows at once)
  Failed,  // a load failed
  Opened,  // an interstitial came on screen
  Closed,  // an interstitial left the screen
};

struct AdEvent {
  AdEventType type{AdEventType::Loaded};
  AdUnit unit{AdUnit::Banner};
  // Banner Loaded: the banner's size in stage units, so it can be placed.
  double bannerWidth{0};
  double bannerHeight{0};
  std::string error;  // Failed: why
};

enum class BannerSize { Adaptive };  // as wide as the stage, height chosen by the service

// A plain ad request: no targeting.
struct AdRequest {};

class BannerInterstitialService {
 public:
  virtual ~BannerInterstitialService() = default;

  // True where the service exists, i.e. the app runs on the phone. Where it
  // is false every operation below does nothing and no event ever fires.
  [[nodiscard]] virtual bool onAndroid() const = 0;

  // Starts the service for the app's stage with the application identifier.
  virtual void start(StageSize stage, const std::string& appId) = 0;

  // Events for banner and interstitial alike; AdEvent::unit tells which.
  bool addListener(AdEventType type, const std::string& key,
                   std::function<void(const AdEvent&)> fn) {
    return handlers(type).add(key, std::move(fn));
  }
  bool removeListener(AdEventType type, const std::string& key) {
    return handlers(type).remove(key);
  }
  [[nodiscard]] bool hasListener(AdEventType type, const std::string& key) const {
    return handlers_[static_cast<int>(type)].has(key);
  }

  // Banner: set up (replacing any banner there was), place, load, dispose.
  // A loaded banner shows at its position until disposed.
  virtual void setUpBanner(const std::string& unitId, BannerSize size) = 0;
  virtual void placeBanner(double x, double y) = 0;
  virtual void loadBanner(const AdRequest& request) = 0;
  virtual void disposeBanner() = 0;

  // Interstitial: set up (replacing any there was), load, show, dispose.
  // Showing when none is loaded shows nothing; a shown interstitial is used
  // up and must be loaded again.
  virtual void setUpInterstitial(const std::string& unitId) = 0;
  virtual void loadInterstitial(const AdRequest& request) = 0;
  [[nodiscard]] virtual bool isInterstitialReady() const = 0;
  virtual void showInterstitial() = 0;
  virtual void disposeInterstitial() = 0;

 protected:
  void emit(const AdEvent& event) { handlers(event.type).dispatch(event); }

 private:
  KeyedHandlers<AdEvent>& handlers(AdEventType type) { return handlers_[static_cast<int>(type)]; }
  KeyedHandlers<AdEvent> handlers_[4];
};

// ---------------------------------------------------------------------------
// Video ad service
// ---------------------------------------------------------------------------

// Consent options handed to the video service before it is configured.
struct VideoAdOptions {
  bool gdprConsentRequired{false};
  std::string gdprConsent;
};

// One filled video ad, shown by handing it back to the service.
struct VideoAd {
  std::uint64_t id{0};
  std::string zoneId;
};
using VideoAdRef = std::shared_ptr<const VideoAd>;

enum class VideoAdEventType {
  Click,
  Close,
  Expiring,
  InAppPurchase,
  LeftApp,
  Open,
  RequestFilled,
  RequestNotFilled,
};

// Carries either the ad concerned (then zoneId is the ad's zone) or, for
// RequestNotFilled, only the zone concerned (ad is null).
struct VideoAdEvent {
  VideoAdEventType type{VideoAdEventType::RequestFilled};
  VideoAdRef ad;
  std::string zoneId;
};

class VideoAdService {
 public:
  virtual ~VideoAdService() = default;

  [[nodiscard]] virtual bool isSupported() const = 0;
  // Configures the service with the consent options, the application
  // identifier and the zones it will be asked for.
  virtual void configure(const VideoAdOptions& options, const std::string& appId,
                         const std::vector<std::string>& zoneIds) = 0;
  // Asks for an interstitial video for `zoneId`; answered by RequestFilled
  // or RequestNotFilled.
  virtual void requestInterstitial(const std::string& zoneId) = 0;
  // Shows a filled ad; an ad that is not the one held for its zone (already
  // shown, replaced, or null) shows nothing.
  virtual void show(const VideoAdRef& ad) = 0;

  bool addListener(const std::string& key, std::function<void(const VideoAdEvent&)> fn) {
    return handlers_.add(key, std::move(fn));
  }
  bool removeListener(const std::string& key) { return handlers_.remove(key); }
  [[nodiscard]] bool hasListener(const std::string& key) const { return handlers_.has(key); }

 protected:
  void emit(const VideoAdEvent& event) { handlers_.dispatch(event); }

 private:
  KeyedHandlers<VideoAdEvent> handlers_;
};

// ---------------------------------------------------------------------------
// Absent services: the desktop default
// ---------------------------------------------------------------------------

class AbsentBannerInterstitialService final : public BannerInterstitialService {
 public:
  [[nodiscard]] bool onAndroid() const override { return false; }
  void start(StageSize, const std::string&) override {}
  void setUpBanner(const std::string&, BannerSize) override {}
  void placeBanner(double, double) override {}
  void loadBanner(const AdRequest&) override {}
  void disposeBanner() override {}
  void setUpInterstitial(const std::string&) override {}
  void loadInterstitial(const AdRequest&) override {}
  [[nodiscard]] bool isInterstitialReady() const override { return false; }
  void showInterstitial() override {}
  void disposeInterstitial() override {}
};

class AbsentVideoAdService final : public VideoAdService {
 public:
  [[nodiscard]] bool isSupported() const override { return false; }
  void configure(const VideoAdOptions&, const std::string&,
                 const std::vector<std::string>&) override {}
  void requestInterstitial(const std::string&) override {}
  void show(const VideoAdRef&) override {}
};

// ---------------------------------------------------------------------------
// Simulated services
// ---------------------------------------------------------------------------

struct SimulatedAdConfig {
  std::int64_t bannerLoadMs{500};
  std::int64_t interstitialLoadMs{500};
  std::int64_t videoLoadMs{500};
  // How long a shown interstitial or video stays before it closes by itself;
  // 0 or less: it stays until closeAd() or a press on it.
  std::int64_t onScreenMs{1500};
  double bannerHeight{50};
  // The stage the video covers (the banner service learns it from start()).
  StageSize stage{};
  // Where the placeholder panels are drawn (normally a clip above the game's
  // root); none are drawn when null.
  ClipRef overlay;
};

// Whether the simulated loads of one kind succeed or fail.
enum class Loads { Succeed, Fail };

// Instance names of the placeholder panels on the overlay.
inline constexpr std::string_view kBannerPanelName = "adBanner";
inline constexpr std::string_view kInterstitialPanelName = "adInterstitial";
inline constexpr std::string_view kVideoPanelName = "adVideo";

class SimulatedBannerInterstitialService final : public BannerInterstitialService {
 public:
  struct Calls {
    int start{0};
    int setUpBanner{0};
    int placeBanner{0};
    int loadBanner{0};
    int disposeBanner{0};
    int setUpInterstitial{0};
    int loadInterstitial{0};
    int showInterstitial{0};
    int disposeInterstitial{0};
    int interstitialsShown{0};  // shows that put an ad on screen
  };

  SimulatedBannerInterstitialService(AdScheduler schedule, SimulatedAdConfig config = {});
  ~SimulatedBannerInterstitialService() override;
  SimulatedBannerInterstitialService(const SimulatedBannerInterstitialService&) = delete;
  SimulatedBannerInterstitialService& operator=(const SimulatedBannerInterstitialService&) = delete;

  [[nodiscard]] bool onAndroid() const override { return true; }
  void start(StageSize stage, const std::string& appId) override;
  void setUpBanner(const std::string& unitId, BannerSize size) override;
  void placeBanner(double x, double y) override;
  void loadBanner(const AdRequest& request) override;
  void disposeBanner() override;
  void setUpInterstitial(const std::string& unitId) override;
  void loadInterstitial(const AdRequest& request) override;
  [[nodiscard]] bool isInterstitialReady() const override;
  void showInterstitial() override;
  void disposeInterstitial() override;

  // --- controls for tests and play scripts ---------------------------------
  // Closes the interstitial on screen (its Closed event follows, as always,
  // through the scheduler). Returns false when none is on screen.
  bool closeAd();
  // The next `count` loads of `unit` fail (on top of setLoads).
  void failNextLoads(AdUnit unit, int count);
  void setLoads(AdUnit unit, Loads loads);

  [[nodiscard]] const Calls& calls() const { return calls_; }
  [[nodiscard]] bool started() const { return started_; }
  [[nodiscard]] const std::string& appId() const { return appId_; }
  [[nodiscard]] bool bannerShown() const { return bannerShown_; }
  [[nodiscard]] Point bannerPosition() const;
  [[nodiscard]] bool interstitialOnScreen() const { return showing_; }

 private:
  struct Slot {
    bool setUp{false};
    std::string unitId;
    bool loading{false};
    bool loaded{false};
    std::uint64_t generation{0};  // bumped to drop a pending load
    int failNext{0};
    Loads loads{Loads::Succeed};
  };
  void later(std::int64_t ms, std::function<void()> fn);
  bool nextLoadFails(Slot& slot);
  void drawBanner();
  void removeBannerPanel();
  void closeNow(std::uint64_t showGeneration);

  AdScheduler schedule_;
  SimulatedAdConfig config_;
  std::shared_ptr<int> alive_{std::make_shared<int>(0)};
  Calls calls_;
  bool started_{false};
  std::string appId_;
  StageSize stage_;
  Slot banner_;
  Slot interstitial_;
  bool bannerShown_{false};
  std::optional<Point> bannerPos_;
  ClipRef bannerPanel_;
  bool showing_{false};
  std::uint64_t showGeneration_{0};
  ClipRef interstitialPanel_;
};

class SimulatedVideoAdService final : public VideoAdService {
 public:
  struct Calls {
    int configure{0};
    int requestInterstitial{0};
    int show{0};
    int videosShown{0};  // shows that put an ad on screen
  };

  SimulatedVideoAdService(AdScheduler schedule, SimulatedAdConfig config = {});
  ~SimulatedVideoAdService() override;
  SimulatedVideoAdService(const SimulatedVideoAdService&) = delete;
  SimulatedVideoAdService& operator=(const SimulatedVideoAdService&) = delete;

  [[nodiscard]] bool isSupported() const override { return true; }
  void configure(const VideoAdOptions& options, const std::string& appId,
                 const std::vector<std::string>& zoneIds) override;
  void requestInterstitial(const std::string& zoneId) override;
  void show(const VideoAdRef& ad) override;

  // --- controls for tests and play scripts ---------------------------------
  // Closes the video on screen; false when none is on screen.
  bool closeAd();
  void failNextRequests(int count);
  void setLoads(Loads loads);

  [[nodiscard]] const Calls& calls() const { return calls_; }
  [[nodiscard]] bool configured() const { return configured_; }
  [[nodiscard]] const VideoAdOptions& options() const { return options_; }
  [[nodiscard]] const std::string& appId() const { return appId_; }
  // The filled ad held for `zoneId`, or null.
  [[nodiscard]] VideoAdRef heldAd(const std::string& zoneId) const;
  [[nodiscard]] bool videoOnScreen() const { return onScreen_ != nullptr; }

 private:
  void later(std::int64_t ms, std::function<void()> fn);
  void closeNow(std::uint64_t showGeneration);

  AdScheduler schedule_;
  SimulatedAdConfig config_;
  std::shared_ptr<int> alive_{std::make_shared<int>(0)};
  Calls calls_;
  bool configured_{false};
  VideoAdOptions options_;
  std::string appId_;
  std::vector<std::string> zones_;
  std::vector<std::string> pendingZones_;
  std::vector<VideoAdRef> held_;
  std::uint64_t nextId_{1};
  int failNext_{0};
  Loads loads_{Loads::Succeed};
  VideoAdRef onScreen_;
  std::uint64_t showGeneration_{0};
  ClipRef panel_;
};

// ---------------------------------------------------------------------------
// Choosing the services
// ---------------------------------------------------------------------------

enum class AdMode { Absent, Simulated };

// "absent" or "simulated"; nullopt for anything else.
[[nodiscard]] std::optional<AdMode> parseAdMode(std::string_view text);

struct AdServices {
  std::unique_ptr<BannerInterstitialService> bannerInterstitial;
  std::unique_ptr<VideoAdService> video;
  // The same objects with their controls, in simulated mode; null otherwise.
  SimulatedBannerInterstitialService* simulatedBannerInterstitial{nullptr};
  SimulatedVideoAdService* simulatedVideo{nullptr};

  // Closes whichever simulated full-screen ad is on screen; false when none.
  bool closeAd();
};

// Absent services ignore `schedule` and `config`.
[[nodiscard]] AdServices makeAdServices(AdMode mode, AdScheduler schedule,
                                        SimulatedAdConfig config = {});

}  // namespace kh
