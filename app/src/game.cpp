#include "kh/app/game.h"

#include "kh/platform/library_loader.h"

namespace kh::app {

namespace {

constexpr const char* kRootSymbol = "Root";

}  // namespace

std::filesystem::path findAssetsDir(const Options& options, const std::filesystem::path& exe) {
  if (!options.assets.empty()) return options.assets;
  std::error_code ec;
  const auto installed = exe.parent_path().parent_path() / "share" / "keyhole" / "assets";
  if (std::filesystem::is_directory(installed, ec)) return installed;
  return KH_SOURCE_ASSETS;
}

Assets loadAssets(const std::filesystem::path& dir, const std::filesystem::path& userSettings) {
  Assets a;
  a.dir = dir;
  a.library = std::make_shared<const Library>(loadLibraryFolder(dir));
  a.settings = loadSettings(dir / "settings.ini", userSettings, dir);
  return a;
}

Manifest codeManifest() {
  Manifest m;
  for (const char* label : {"a1", "a2", "a3", "a4", "a5"}) {
    m.need(kRootSymbol, "", label, "the root clip's screens");
  }
  return m;
}

Game::Game(const Assets& assets, const Services& services)
    : assets_(assets), services_(services), stage_(std::make_unique<Stage>(kFramesPerSecond)) {
  auto rootSymbol = assets_.library->find(kRootSymbol);
  root_ = rootSymbol ? std::make_shared<Clip>(rootSymbol) : std::make_shared<Clip>();
  root_->stop();
  stage_->root()->addChild(root_);
  overlay_ = std::make_shared<Clip>();
  overlay_->name = "overlay";
  stage_->root()->addChild(overlay_);
  SimulatedAdConfig adConfig;
  adConfig.overlay = overlay_;
  Stage* stage = stage_.get();
  ads_ = makeAdServices(
      services_.adMode,
      [stage](std::int64_t ms, std::function<void()> fn) { stage->timers().delay(ms, std::move(fn)); },
      adConfig);
}

Game::~Game() {
  // The ads hold panels on the overlay and callbacks on the stage's timers.
  ads_ = AdServices{};
}

std::optional<std::string> Game::fact(std::string_view what, std::string_view /*arg*/) const {
  if (what == "level") return std::string("0");
  if (what == "panel") return std::string("empty");
  return std::nullopt;
}

}  // namespace kh::app
