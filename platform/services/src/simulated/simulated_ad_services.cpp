/*
 * Plays out the life of banner, interstitial and video ads without contacting an ad network. A
 * call updates its counter, returns quietly if the service is not in the right state, and
 * otherwise hands a callback to the injected scheduler; that callback changes the state, draws a
 * placeholder panel if an overlay was given, and emits the event. Generation numbers captured by
 * the callbacks let outdated ones drop out. Banners and interstitials need start, then set-up,
 * then a load; videos need configure, then a request whose filled ad is passed to show.
 */
#include "kh/platform/services/simulated_ad_services.h"

#include <algorithm>
#include <stdexcept>

#include "kh/platform/runtime/display_object.h"
#include "kh/platform/runtime/shape_svg.h"

namespace kh {

namespace {

// The colours, label size and corner radius by which one placeholder differs from another;
// makePanel takes the dimensions separately.
struct PanelLook {
  Color fill;
  Color border;
  Color text;
  double textSize{18};
  double corner{0};
};

// A placeholder panel: a clip holding a bordered rectangle w x h with its
// top-left corner at the clip's origin, and the label "Advertisement"
// centred on it.
ClipRef makePanel(std::string_view name, double w, double h, const PanelLook& look) {
  constexpr double kStroke = 2;
  Primitive rect;
  rect.kind = Primitive::Kind::Rect;
  // A stroke is centred on its path, so the rectangle is inset by half the stroke to keep the
  // border inside the panel. With w = 320 the path runs from 1 to 319 and the border covers 0 to
  // 320.
  rect.nums = {kStroke / 2, kStroke / 2, w - kStroke, h - kStroke, look.corner};
  rect.fill = Paint{Paint::Kind::Solid, look.fill, {}, {}, {}};
  rect.stroke = Paint{Paint::Kind::Solid, look.border, {}, {}, {}};
  rect.strokeWidth = kStroke;
  rect.bounds = Rect{0, 0, w, h};

  auto shape = std::make_shared<VectorShape>();
  shape->prims.push_back(rect);
  shape->bounds = rect.bounds;
  shape->svg = shapeSvg(*shape);

  auto panel = std::make_shared<Clip>();
  panel->name = std::string(name);
  auto graphic = std::make_shared<Graphic>(std::move(shape));
  graphic->name = "panel";
  panel->addChild(graphic);

  TextStyle style;
  style.face = FontFace::SansBold;
  style.size = look.textSize;
  style.color = look.text;
  style.align = TextAlign::Center;
  // The text is centred within this width, so it has to equal the panel's width.
  style.width = w;
  auto label = std::make_shared<TextField>(style, "Advertisement");
  label->name = "label";
  // Takes a line as 1.2 times the text size: for h = 50 and size 18 that is 21.6, giving y = 14.2.
  // A panel lower than the line gets y = 0, not a negative offset.
  label->y = std::max(0.0, (h - look.textSize * 1.2) / 2);
  panel->addChild(label);
  return panel;
}

const PanelLook kBannerLook{{232, 232, 232, 255}, {90, 90, 90, 255}, {60, 60, 60, 255}, 18, 0};
const PanelLook kInterstitialLook{
    {29, 39, 51, 255}, {200, 200, 200, 255}, {255, 255, 255, 255}, 40, 0};
const PanelLook kVideoLook{{12, 12, 12, 255}, {120, 120, 120, 255}, {255, 255, 255, 255}, 40, 0};

// Takes the panel out of its parent, if it has one, and nulls the caller's reference. The
// parameter is a reference because drawBanner tests the member for null to decide whether to build
// a new panel.
void detach(ClipRef& panel) {
  if (panel && panel->parent()) panel->parent()->removeChild(panel);
  panel.reset();
}

}  // namespace

// ---------------------------------------------------------------------------
// SimulatedBannerInterstitialService
// ---------------------------------------------------------------------------

SimulatedBannerInterstitialService::SimulatedBannerInterstitialService(AdScheduler schedule,
                                                                       SimulatedAdConfig config)
    : schedule_(std::move(schedule)), config_(std::move(config)) {
  // Tests the member, since the parameter has already been moved from. Throwing here means later
  // can call the scheduler without checking it.
  if (!schedule_) throw std::invalid_argument("simulated ad service: no scheduler given");
}

// The panels are children of an overlay that came in through the config, so they are removed from
// it here and not merely released.
SimulatedBannerInterstitialService::~SimulatedBannerInterstitialService() {
  detach(bannerPanel_);
  detach(interstitialPanel_);
}

// Every delayed step of this service goes through here. Negative delays become 0, and the callback
// is wrapped by life_ before the scheduler gets it.
void SimulatedBannerInterstitialService::later(std::int64_t ms, std::function<void()> fn) {
  schedule_(std::max<std::int64_t>(ms, 0), life_.wrap(std::move(fn)));
}

// Decides the outcome of one load and uses up one forced failure if any are left, so it must be
// called once per load. With failNext at 2 and loads not set to Fail, two loads fail and the third
// succeeds.
bool SimulatedBannerInterstitialService::nextLoadFails(Slot& slot) {
  if (slot.failNext > 0) {
    --slot.failNext;
    return true;
  }
  return slot.loads == Loads::Fail;
}

// Replaces the number of forced failures still pending and does not add to it; zero or a negative
// count clears it.
void SimulatedBannerInterstitialService::failNextLoads(AdUnit unit, int count) {
  (unit == AdUnit::Banner ? banner_ : interstitial_).failNext = std::max(0, count);
}

// Sets the lasting outcome, used once the forced failures run out. It is read when a load
// finishes, so it also affects a load already under way.
void SimulatedBannerInterstitialService::setLoads(AdUnit unit, Loads loads) {
  (unit == AdUnit::Banner ? banner_ : interstitial_).loads = loads;
}

// Until this has run, the other ad calls are counted but otherwise do nothing. A second call
// replaces the stage size and id and leaves the ad slots as they are.
void SimulatedBannerInterstitialService::start(StageSize stage, const std::string& appId) {
  ++calls_.start;
  started_ = true;
  stage_ = stage;
  appId_ = appId;
}

void SimulatedBannerInterstitialService::setUpBanner(const std::string& unitId, BannerSize) {
  // Counted ahead of the guard, so the totals include calls that are then ignored.
  ++calls_.setUpBanner;
  if (!started_) return;
  removeBannerPanel();
  // Makes any load still in flight for the previous set-up outdated; its callback will see a
  // different number and emit nothing.
  ++banner_.generation;
  banner_.setUp = true;
  banner_.unitId = unitId;
  banner_.loading = false;
  banner_.loaded = false;
  bannerPos_.reset();
}

// With a stage 480 high and a banner 50 high, the default is x = 0, y = 430.
Point SimulatedBannerInterstitialService::bannerPosition() const {
  // Until placed, a banner sits along the bottom edge.
  return bannerPos_.value_or(Point{0, stage_.height - config_.bannerHeight});
}

void SimulatedBannerInterstitialService::placeBanner(double x, double y) {
  ++calls_.placeBanner;
  if (!started_ || !banner_.setUp) return;
  // Remembered even when no panel exists yet, so that a banner placed before its load finishes is
  // drawn in the right spot.
  bannerPos_ = Point{x, y};
  if (bannerPanel_) {
    bannerPanel_->x = x;
    bannerPanel_->y = y;
  }
}

// Starts a load whose result arrives after bannerLoadMs. A reload leaves a banner already drawn,
// and its loaded flag, in place while it runs.
void SimulatedBannerInterstitialService::loadBanner(const AdRequest&) {
  ++calls_.loadBanner;
  if (!started_ || !banner_.setUp) return;
  // Captured by value in the callback. Calling again before the first load finishes raises the
  // number, so only the latest load reports a result.
  const std::uint64_t gen = ++banner_.generation;
  banner_.loading = true;
  later(config_.bannerLoadMs, [this, gen] {
    if (banner_.generation != gen) return;  // disposed or set up anew meanwhile
    banner_.loading = false;
    // The empty id is tested first, so that such a load does not use up a forced failure.
    if (banner_.unitId.empty() || nextLoadFails(banner_)) {
      emit(AdEvent{AdEventType::Failed, AdUnit::Banner, 0, 0,
                   banner_.unitId.empty() ? "no banner unit identifier" : "no fill"});
      return;
    }
    banner_.loaded = true;
    // Drawn before the event goes out, so a listener finds the panel already in place.
    drawBanner();
    emit(AdEvent{AdEventType::Loaded, AdUnit::Banner, stage_.width, config_.bannerHeight, {}});
  });
}

// Marks the banner as shown even without an overlay, when there is nothing to draw on. An existing
// panel is reused, so reloads do not stack panels.
void SimulatedBannerInterstitialService::drawBanner() {
  bannerShown_ = true;
  if (!config_.overlay) return;
  if (!bannerPanel_) {
    bannerPanel_ = makePanel(kBannerPanelName, stage_.width, config_.bannerHeight, kBannerLook);
    // The placeholder must not keep presses from the game under it.
    bannerPanel_->setInputEnabled(false);
    config_.overlay->addChild(bannerPanel_);
  }
  const Point pos = bannerPosition();
  bannerPanel_->x = pos.x;
  bannerPanel_->y = pos.y;
}

void SimulatedBannerInterstitialService::removeBannerPanel() {
  bannerShown_ = false;
  detach(bannerPanel_);
}

// Returns the slot to its state before set-up. The generation is raised and not reset, since going
// back to an earlier number could let an old callback match again.
void SimulatedBannerInterstitialService::disposeBanner() {
  ++calls_.disposeBanner;
  if (!started_) return;
  removeBannerPanel();
  ++banner_.generation;
  banner_.setUp = false;
  banner_.unitId.clear();
  banner_.loading = false;
  banner_.loaded = false;
  bannerPos_.reset();
}

// Replaces the slot only. showing_ is left alone, so an interstitial already on screen stays
// there.
void SimulatedBannerInterstitialService::setUpInterstitial(const std::string& unitId) {
  ++calls_.setUpInterstitial;
  if (!started_) return;
  ++interstitial_.generation;
  interstitial_.setUp = true;
  interstitial_.unitId = unitId;
  interstitial_.loading = false;
  interstitial_.loaded = false;
}

void SimulatedBannerInterstitialService::loadInterstitial(const AdRequest&) {
  ++calls_.loadInterstitial;
  if (!started_ || !interstitial_.setUp) return;
  // A load drops whatever the interstitial held or was loading and starts again.
  const std::uint64_t gen = ++interstitial_.generation;
  interstitial_.loading = true;
  interstitial_.loaded = false;
  later(config_.interstitialLoadMs, [this, gen] {
    if (interstitial_.generation != gen) return;
    interstitial_.loading = false;
    if (interstitial_.unitId.empty() || nextLoadFails(interstitial_)) {
      emit(AdEvent{AdEventType::Failed, AdUnit::Interstitial, 0, 0,
                   interstitial_.unitId.empty() ? "no interstitial unit identifier" : "no fill"});
      return;
    }
    interstitial_.loaded = true;
    emit(AdEvent{AdEventType::Loaded, AdUnit::Interstitial, 0, 0, {}});
  });
}

// Says whether an ad is loaded, not whether it can be shown at once: a load finishing while
// another interstitial is on screen makes this true, yet showInterstitial still refuses.
bool SimulatedBannerInterstitialService::isInterstitialReady() const {
  return started_ && interstitial_.loaded;
}

// Claims the loaded ad at once, but draws it and emits Opened in a scheduled callback. A call with
// nothing ready, or with an ad already up, is only counted.
void SimulatedBannerInterstitialService::showInterstitial() {
  ++calls_.showInterstitial;
  if (!isInterstitialReady() || showing_) return;
  // The shown ad is used up; the set-up interstitial stays and can load again.
  interstitial_.loaded = false;
  showing_ = true;
  ++calls_.interstitialsShown;
  // Ties the open and close callbacks to this one show. If show 1 is closed early and show 2
  // follows, the timer left from show 1 still carries 1 and cannot close show 2.
  const std::uint64_t sg = ++showGeneration_;
  later(0, [this, sg] {
    if (sg != showGeneration_ || !showing_) return;
    if (config_.overlay) {
      interstitialPanel_ =
          makePanel(kInterstitialPanelName, stage_.width, stage_.height, kInterstitialLook);
      // Full screen, it takes every press, as the real one does; a press closes it.
      interstitialPanel_->mouseChildren = false;
      interstitialPanel_->addListener(EventType::Press, "close",
                                      life_.wrap([this](const Event&) { closeAd(); }));
      config_.overlay->addChild(interstitialPanel_);
    }
    emit(AdEvent{AdEventType::Opened, AdUnit::Interstitial, 0, 0, {}});
  });
  // With onScreenMs at 0 or below there is no timer, and the ad stays until closeAd is called or
  // the panel is pressed.
  if (config_.onScreenMs > 0) later(config_.onScreenMs, [this, sg] { closeNow(sg); });
}

// Returns whether an ad was up, not whether it has gone yet. The closing goes through the
// scheduler, as this may be running inside the press listener of the very panel that closeNow
// removes.
bool SimulatedBannerInterstitialService::closeAd() {
  if (!showing_) return false;
  const std::uint64_t sg = showGeneration_;
  later(0, [this, sg] { closeNow(sg); });
  return true;
}

// Both the timer and closeAd end here. Whichever comes first clears showing_, so the other returns
// and a show emits Closed only once.
void SimulatedBannerInterstitialService::closeNow(std::uint64_t showGeneration) {
  if (showGeneration != showGeneration_ || !showing_) return;
  showing_ = false;
  detach(interstitialPanel_);
  emit(AdEvent{AdEventType::Closed, AdUnit::Interstitial, 0, 0, {}});
}

void SimulatedBannerInterstitialService::disposeInterstitial() {
  ++calls_.disposeInterstitial;
  if (!started_) return;
  // Only the set-up interstitial goes; one on screen stays until it closes.
  ++interstitial_.generation;
  interstitial_.setUp = false;
  interstitial_.unitId.clear();
  interstitial_.loading = false;
  interstitial_.loaded = false;
}

// ---------------------------------------------------------------------------
// SimulatedVideoAdService
// ---------------------------------------------------------------------------

SimulatedVideoAdService::SimulatedVideoAdService(AdScheduler schedule, SimulatedAdConfig config)
    : schedule_(std::move(schedule)), config_(std::move(config)) {
  if (!schedule_) throw std::invalid_argument("simulated video ad service: no scheduler given");
}

SimulatedVideoAdService::~SimulatedVideoAdService() { detach(panel_); }

void SimulatedVideoAdService::later(std::int64_t ms, std::function<void()> fn) {
  schedule_(std::max<std::int64_t>(ms, 0), life_.wrap(std::move(fn)));
}

// Counts finished requests for configured zones, whichever zone they are for; negative counts
// become 0.
void SimulatedVideoAdService::failNextRequests(int count) { failNext_ = std::max(0, count); }

void SimulatedVideoAdService::setLoads(Loads loads) { loads_ = loads; }

// Replaces the zone list. Requests are checked against it when they finish, so one already under
// way is judged by the new list. Ads already held are kept.
void SimulatedVideoAdService::configure(const VideoAdOptions& options, const std::string& appId,
                                        const std::vector<std::string>& zoneIds) {
  ++calls_.configure;
  configured_ = true;
  options_ = options;
  appId_ = appId;
  zones_ = zoneIds;
}

// Returns null if the zone holds no ad. There is at most one to find, because a new fill first
// erases the old one.
VideoAdRef SimulatedVideoAdService::heldAd(const std::string& zoneId) const {
  for (const auto& ad : held_) {
    if (ad->zoneId == zoneId) return ad;
  }
  return nullptr;
}

void SimulatedVideoAdService::requestInterstitial(const std::string& zoneId) {
  ++calls_.requestInterstitial;
  if (!configured_) return;
  // A request for a zone that already has one under way joins it.
  if (std::find(pendingZones_.begin(), pendingZones_.end(), zoneId) != pendingZones_.end()) return;
  pendingZones_.push_back(zoneId);
  later(config_.videoLoadMs, [this, zoneId] {
    // Cleared before any event is emitted, so a listener can request the same zone again straight
    // away.
    std::erase(pendingZones_, zoneId);
    const bool known = std::find(zones_.begin(), zones_.end(), zoneId) != zones_.end();
    // An unknown zone always fails, and does so without using up a forced failure.
    bool fails = !known;
    if (known && failNext_ > 0) {
      --failNext_;
      fails = true;
    } else if (known && loads_ == Loads::Fail) {
      fails = true;
    }
    if (fails) {
      emit(VideoAdEvent{VideoAdEventType::RequestNotFilled, nullptr, zoneId});
      return;
    }
    // A new fill replaces the ad held for the zone.
    std::erase_if(held_, [&](const VideoAdRef& ad) { return ad->zoneId == zoneId; });
    // Each fill gets a new id, which is how show tells a replaced ad from the current one of the
    // same zone.
    auto ad = std::make_shared<const VideoAd>(VideoAd{nextId_++, zoneId});
    held_.push_back(ad);
    emit(VideoAdEvent{VideoAdEventType::RequestFilled, ad, zoneId});
  });
}

// Shows an ad only if it is still held, matching on id and zone and not on the pointer. An ad that
// was replaced or already shown is no longer in held_, so passing it again does nothing.
void SimulatedVideoAdService::show(const VideoAdRef& ad) {
  ++calls_.show;
  if (!ad || onScreen_) return;
  const auto it = std::find_if(held_.begin(), held_.end(), [&](const VideoAdRef& h) {
    return h->id == ad->id && h->zoneId == ad->zoneId;
  });
  if (it == held_.end()) return;
  // Copied out before the erase, which destroys the element and invalidates the iterator.
  onScreen_ = *it;
  held_.erase(it);
  ++calls_.videosShown;
  const std::uint64_t sg = ++showGeneration_;
  later(0, [this, sg] {
    if (sg != showGeneration_ || !onScreen_) return;
    if (config_.overlay) {
      panel_ = makePanel(kVideoPanelName, config_.stage.width, config_.stage.height, kVideoLook);
      panel_->mouseChildren = false;
      panel_->addListener(EventType::Press, "close",
                          life_.wrap([this](const Event&) { closeAd(); }));
      config_.overlay->addChild(panel_);
    }
    emit(VideoAdEvent{VideoAdEventType::Open, onScreen_, onScreen_->zoneId});
  });
  if (config_.onScreenMs > 0) later(config_.onScreenMs, [this, sg] { closeNow(sg); });
}

bool SimulatedVideoAdService::closeAd() {
  if (!onScreen_) return false;
  const std::uint64_t sg = showGeneration_;
  later(0, [this, sg] { closeNow(sg); });
  return true;
}

void SimulatedVideoAdService::closeNow(std::uint64_t showGeneration) {
  if (showGeneration != showGeneration_ || !onScreen_) return;
  // Kept in a local so the event can still carry the ad once onScreen_ is empty. With the state
  // cleared first, a listener may show the next ad from inside the Close event.
  VideoAdRef ad = std::move(onScreen_);
  onScreen_.reset();
  detach(panel_);
  emit(VideoAdEvent{VideoAdEventType::Close, ad, ad->zoneId});
}

// ---------------------------------------------------------------------------
// Choosing the services
// ---------------------------------------------------------------------------

std::optional<AdMode> parseAdMode(std::string_view text) {
  // The match is exact and case-sensitive; other text gives nullopt, leaving the caller to choose
  // a default or report it.
  if (text == "absent") return AdMode::Absent;
  if (text == "simulated") return AdMode::Simulated;
  return std::nullopt;
}

// Both calls are made before the results are combined. Written as a single || expression, closing
// an interstitial would skip the video. A null service pointer counts as nothing to close.
bool AdServices::closeAd() {
  const bool a = simulatedBannerInterstitial && simulatedBannerInterstitial->closeAd();
  const bool b = simulatedVideo && simulatedVideo->closeAd();
  return a || b;
}

AdServices makeAdServices(AdMode mode, AdScheduler schedule, SimulatedAdConfig config) {
  AdServices services;
  if (mode == AdMode::Absent) {
    services.bannerInterstitial = std::make_unique<AbsentBannerInterstitialService>();
    services.video = std::make_unique<AbsentVideoAdService>();
    return services;
  }
  // Copies the scheduler and config, because the video service below takes the originals by move.
  auto banner = std::make_unique<SimulatedBannerInterstitialService>(schedule, config);
  auto video = std::make_unique<SimulatedVideoAdService>(std::move(schedule), std::move(config));
  // Plain pointers to the same objects, taken before ownership moves into the two fields below.
  // They stay valid only as long as those fields keep the objects.
  services.simulatedBannerInterstitial = banner.get();
  services.simulatedVideo = video.get();
  services.bannerInterstitial = std::move(banner);
  services.video = std::move(video);
  return services;
}

}  // namespace kh
