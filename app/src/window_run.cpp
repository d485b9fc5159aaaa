#include "kh/app/window_run.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>

#include "kh/platform/backend/backend.h"
#include "kh/platform/desktop/sdl_window.h"
#include "kh/platform/services/application.h"
#include "kh/platform/services/browser.h"
#include "kh/platform/services/network.h"
#include "kh/platform/services/save_store.h"
#include "kh/platform/services/sound.h"

namespace kh::app {

namespace {

// The longest the loop sleeps with nothing to do.
constexpr std::int64_t kLongestIdleWaitUs = 250'000;

std::unique_ptr<NetworkState> makeNetwork(NetworkChoice choice) {
  switch (choice) {
    case NetworkChoice::Up:
      return std::make_unique<ScriptedNetwork>(Connection::Online);
    case NetworkChoice::Down:
      return std::make_unique<ScriptedNetwork>(Connection::Offline);
    case NetworkChoice::System:
      break;
  }
  return std::make_unique<SystemNetwork>();
}

}  // namespace

int runWindow(const Options& options, const Assets& assets) {
  MixerSound sound{options.mute ? Mute::On : Mute::Off};
  DesktopBrowser browser;
  const std::unique_ptr<NetworkState> network = makeNetwork(options.network);
  Application application{*network};

  Services services;
  services.sound = &sound;
  services.browser = &browser;
  services.application = &application;
  services.adMode = options.ads == AdsChoice::Simulated ? AdMode::Simulated : AdMode::Absent;
  services.dataDir = options.dataDir.empty() ? SaveStoreDir::defaultDataDir() : options.dataDir;
  Game game{assets, services};

  WindowConfig config;
  config.width = options.windowWidth;
  config.height = options.windowHeight;
  config.mode = options.fullscreen ? WindowMode::Fullscreen : WindowMode::Windowed;
  SdlWindowBackend backend{application, config};
  // Closing the window (or SIGTERM) saves the live level as the exit
  // dialog's Yes does, then quits: nothing is lost.
  backend.onCloseRequested = [&game] { game.shell().onWindowClose(); };

  // The backend's clock starts at the first turn, so the game starts at 0.
  Stage& stage = game.stage();
  while (!application.hasQuit()) {
    runFrame(stage, backend);
    if (application.hasQuit()) break;
    sound.closeWhenSilent(
        static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::steady_clock::now().time_since_epoch())
                                       .count()));
    // While frame steps would only count themselves the loop sleeps until
    // the next timer or input, waking a few times a second all the same:
    // the network monitor is looked at and a silent audio device closed
    // when the loop turns.
    const std::int64_t busy = stage.nextBusyUs();
    const std::int64_t latest = backend.nowUs() + kLongestIdleWaitUs;
    const std::int64_t until = busy < 0 ? latest : std::min(busy, latest);
    // Input is taken only by frame steps: until the next one is due the
    // loop need not wake for it.
    if (until <= stage.nextFrameUs()) {
      backend.sleepUntil(until);
    } else {
      backend.waitUntil(until);
    }
  }
  return 0;
}

}  // namespace kh::app
