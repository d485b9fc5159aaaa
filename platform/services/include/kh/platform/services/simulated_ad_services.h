#pragma once

// The simulated ad services: they behave as the services do on the phone,
// draw placeholder panels on an overlay clip, and give tests and play scripts
// controls over loads and closes. Also the choice between them and the
// absent services, which the app's `--ads` flag makes.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kh/platform/runtime/clip.h"
#include "kh/platform/runtime/lifetime.h"
#include "kh/platform/services/ad_services.h"

namespace kh {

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
  LifetimeGuard life_;  // guards its delayed steps and its panel's press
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
  LifetimeGuard life_;  // guards its delayed steps and its panel's press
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
