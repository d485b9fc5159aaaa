#pragma once

// The two advertising services the shell talks to: a banner-and-interstitial
// service (present on the phone only) and a video ad service (used where it
// reports itself supported). Each comes in two forms, picked by the app's
// `--ads` flag: absent (the desktop default: nothing is shown, nothing fires)
// and simulated (behaves as the services do on the phone, with placeholder
// panels and controls for tests and play scripts; simulated_ad_services.h).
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

#include "kh/platform/runtime/keyed_listeners.h"

namespace kh {

// Runs `fn` `ms` milliseconds from now on the game's clock.
using AdScheduler = std::function<void(std::int64_t ms, std::function<void()> fn)>;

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
  KeyedListeners<const AdEvent&>& handlers(AdEventType type) {
    return handlers_[static_cast<int>(type)];
  }
  KeyedListeners<const AdEvent&> handlers_[static_cast<int>(AdEventType::Closed) + 1];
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
  KeyedListeners<const VideoAdEvent&> handlers_;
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

}  // namespace kh
