#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kh/app/main_class.h"
#include "kh/app/options.h"
#include "kh/app/page_notice.h"
#include "kh/platform/library/manifest.h"
#include "kh/platform/runtime/stage.h"
#include "kh/platform/runtime/symbol.h"
#include "kh/platform/services/application.h"
#include "kh/platform/services/browser.h"
#include "kh/platform/services/save_store.h"
#include "kh/platform/services/settings.h"
#include "kh/platform/services/simulated_ad_services.h"
#include "kh/platform/services/sound.h"

namespace kh::app {

// Where the game's read-only files are: the clip library and settings.
struct Assets {
  std::filesystem::path dir;
  std::shared_ptr<const Library> library;
  Settings settings;
  // The step tables beside the bundled walkthrough pages (pages/walkthrough-N.steps),
  // by level number; empty where a level's page is not the bundled one or
  // has no table.
  std::array<std::vector<engine::WalkthroughStep>, 4> walkthroughSteps;
};

// Finds the assets folder: --assets, else share/keyhole/assets beside the
// installed executable, else the source tree's (a build run in place).
std::filesystem::path findAssetsDir(const Options& options, const std::filesystem::path& exe);
// Loads the library and settings; throws LibraryError / SettingsError with
// the file and line of the problem.
Assets loadAssets(const std::filesystem::path& dir, const std::filesystem::path& userSettings);

// The services of one run of the game, chosen for a window or for headless
// play. The game borrows them; whoever runs the game owns them.
struct Services {
  SoundPlayer* sound{nullptr};
  Browser* browser{nullptr};
  Application* application{nullptr};
  AdMode adMode{AdMode::Absent};
  std::filesystem::path dataDir;
};

// One run of the game: the stage and the root clip with the shell on it.
// Destroying it is the process ending: nothing is saved on the way out.
class Game {
 public:
  static constexpr int kFramesPerSecond = 30;

  Game(const Assets& assets, const Services& services);
  ~Game();
  Game(const Game&) = delete;
  Game& operator=(const Game&) = delete;

  [[nodiscard]] Stage& stage() { return *stage_; }
  [[nodiscard]] const ClipRef& rootClip() const { return root_; }
  // The live level's clip; null while no level is played.
  [[nodiscard]] ClipRef levelClip() const;
  // Game facts for play scripts: `level` (the live level's number, 0 for
  // none), and from the live level `flag N`, `taken N`, `complete N` (0 or
  // 1) and `panel` (the panel's items, newest first, or "empty"); "none"
  // while no level is played. From the shell and the ads: `shell FLAG`
  // (yes/no), `ad` (interstitial, video or none: the advert on screen),
  // `banner` (x,y of the banner shown, or none) and `ads CALL` (how often the
  // shell made a call of the simulated services; "absent" without them).
  // nullopt for anything else.
  [[nodiscard]] std::optional<std::string> fact(std::string_view what, std::string_view arg) const;
  [[nodiscard]] const Services& services() const { return services_; }
  [[nodiscard]] AdServices& ads() { return ads_; }
  [[nodiscard]] MainClass& shell() { return *shell_; }

 private:
  // Simulated ads load only while the network is up, as on a phone.
  void followNetworkWithAds();
  [[nodiscard]] std::optional<std::string> shellFact(std::string_view what,
                                                     std::string_view arg) const;

  const Assets& assets_;
  Services services_;
  std::unique_ptr<Stage> stage_;
  ClipRef root_;
  ClipRef overlay_;  // above the root clip: where simulated ads draw
  AdServices ads_;   // on this game's clock and overlay
  // The shell's browser: the host's, with a notice on the overlay for a page
  // that could not be opened.
  std::unique_ptr<PageNoticeBrowser> pageNotice_;
  SaveStoreDir saves_;
  std::unique_ptr<MainClass> shell_;  // the app shell on the root clip
};

// Facts of the services a host owns, for play scripts and the page: `url`
// (the last address opened, or "none"), `page` (its last path segment),
// `sounds` (the sounds started since the last ask, or "none") and
// `store NAME` ("empty" or "saved"); nullopt for anything else.
std::optional<std::string> serviceFact(std::string_view what, std::string_view arg,
                                       const Browser& browser, RecordingSound& sound,
                                       const std::filesystem::path& dataDir);

// Every clip name and label the code binds or moves to.
Manifest codeManifest();

}  // namespace kh::app
