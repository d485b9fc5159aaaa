/*
 * Runs a game with no window, for a caller that sets the clock, asks for facts by name and sends
 * named actions. start() makes the recording sound and browser and the application, hands the game
 * plain pointers to them and then activates the application. The constructor and the restart
 * action share that path.
 */
#include "kh/app/headless_host.h"

namespace kh::app {

HeadlessHost::HeadlessHost(const Options& options, const Assets& assets)
    : options_(options), assets_(assets) {
  start();
}

HeadlessHost::~HeadlessHost() { game_.reset(); }

void HeadlessHost::start() {
  // The old game goes first because it still holds plain pointers to the services replaced below.
  game_.reset();
  sound_ = std::make_unique<RecordingSound>();
  browser_ = std::make_unique<RecordingBrowser>();
  app_ = std::make_unique<HeadlessApplication>(
      options_.network == NetworkChoice::Down ? Connection::Offline : Connection::Online);
  Services services;
  services.sound = sound_.get();
  services.browser = browser_.get();
  services.application = app_.get();
  services.adMode = options_.ads == AdsChoice::Simulated ? AdMode::Simulated : AdMode::Absent;
  services.dataDir = options_.dataDir.empty() ? SaveStoreDir::defaultDataDir() : options_.dataDir;
  game_ = std::make_unique<Game>(assets_, services);
  // As on a phone, the app is activated as it starts.
  app_->sendActivate();
}

void HeadlessHost::advanceTo(std::int64_t timeUs) {
  backend_.setNowUs(timeUs);
  game_->stage().advanceTo(timeUs);
}

std::optional<std::string> HeadlessHost::fact(std::string_view what, std::string_view arg) {
  if (what == "pages") return std::to_string(browser_->openCount());
  // The game is asked only when the services have no answer.
  if (auto v = serviceFact(what, arg, *browser_, *sound_, game_->services().dataDir)) return v;
  return game_->fact(what, arg);
}

std::string HeadlessHost::act(std::string_view action, std::string_view arg) {
  if (action == "key") {
    // Any other argument, even an empty one, means Back.
    const AppKey key = arg == "menu"     ? AppKey::Menu
                       : arg == "search" ? AppKey::Search
                                         : AppKey::Back;
    app_->sendKey(key);
    return {};
  }
  if (action == "background") {
    app_->sendDeactivate();
    return {};
  }
  if (action == "foreground") {
    app_->sendActivate();
    return {};
  }
  if (action == "network") {
    app_->setNetwork(arg == "down" ? Connection::Offline : Connection::Online);
    return {};
  }
  if (action == "restart") {
    // The network choice returns to the one in the options, undoing an earlier network action,
    // while the data folder stays the same.
    start();
    return {};
  }
  if (action == "screenshot") return backend_.screenshot(game_->stage(), std::string(arg));
  return "unknown action";
}

}  // namespace kh::app
