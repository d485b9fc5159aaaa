/*
 * Builds one run of the game from its assets and services, and answers the questions play scripts
 * ask about it. The constructor sets up the stage, the root clip and the overlay, then the ad
 * services, and last the shell, which borrows all of them; destruction goes the other way round.
 * Facts are looked up in the shell and the ads first and then in the live level, while the facts
 * of host-owned services are worked out apart from any game. The assets loader and the manifest of
 * needed clips serve the steps before play.
 */
#include "kh/app/game.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>
#include <utility>

#include "kh/platform/library/library_loader.h"
#include "levels_manifest.h"

namespace kh::app {

namespace {

constexpr const char* kRootSymbol = "Root";
// Adding and removing the network listener must use the same key, or the removal in the destructor
// misses it.
constexpr const char* kAdsNetworkKey = "simulatedAdsFollowNetwork";

}  // namespace

// An explicit folder is taken as it is, without checking that it exists. Otherwise an executable
// at /opt/k/bin/game looks for /opt/k/share/keyhole/assets. The error_code overload makes a path
// that cannot be examined count as absent instead of throwing.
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
  // Read before the step tables, because the configured page addresses decide which tables apply.
  a.settings = loadSettings(dir / "settings.ini", userSettings, dir);
  for (int level = 1; level <= 3; ++level) {
    // Only the bundled page has a table: another address is another page.
    const std::string name = "walkthrough-" + std::to_string(level);
    const std::string& page = a.settings.walkthroughPage(level);
    const std::string tail = "/pages/" + name + ".html";
    // The page must be a file: address ending in, for level 2, "/pages/walkthrough-2.html". The
    // length is compared before the subtraction, which would wrap round for an address shorter
    // than the tail.
    if (page.rfind("file:", 0) != 0 || page.size() < tail.size() ||
        page.compare(page.size() - tail.size(), tail.size(), tail) != 0) {
      continue;
    }
    const std::filesystem::path table = dir / "pages" / (name + ".steps");
    std::ifstream in{table, std::ios::binary};
    // A missing table is no error: the level's entry stays empty and its page opens without an
    // anchor.
    if (!in) continue;
    std::stringstream text;
    text << in.rdbuf();
    a.walkthroughSteps[static_cast<std::size_t>(level)] =
        engine::parseWalkthroughSteps(text.str(), table.string());
  }
  return a;
}

std::optional<std::string> serviceFact(std::string_view what, std::string_view arg,
                                       const Browser& browser, RecordingSound& sound,
                                       const std::filesystem::path& dataDir) {
  const std::string& url = browser.lastUrl();
  if (what == "url") return url.empty() ? std::string("none") : url;
  // Without a '#', find returns npos and substr keeps the whole address.
  const std::string address = url.substr(0, url.find('#'));
  if (what == "page") {
    // The address's last path segment: a check that holds wherever the
    // assets folder is.
    return url.empty() ? std::string("none") : address.substr(address.find_last_of('/') + 1);
  }
  if (what == "anchor") {
    const std::size_t hash = url.find('#');
    return hash == std::string::npos ? std::string("none") : url.substr(hash + 1);
  }
  if (what == "sounds") {
    // Asking uses the list up: a second ask with no new sound in between gives "none".
    std::string out;
    for (const auto& name : sound.takeStarted()) out += (out.empty() ? "" : ",") + name;
    return out.empty() ? std::string("none") : out;
  }
  if (what == "store") {
    // The name is checked before a store is opened with it. A bad one gets a message rather than
    // nullopt, which stands for an unknown fact.
    if (!SaveStoreDir::validName(arg)) return std::string("not a store name");
    const SaveStore store = SaveStoreDir(dataDir).open(arg);
    return std::string(store.size() == 0 ? "empty" : "saved");
  }
  return std::nullopt;
}

// Paths are dotted and start at the root symbol, with "" for the root clip itself; an empty label
// asks for the clip alone. The last argument names who needs the entry. A clip or label newly used
// by the shell has to be added here by hand.
Manifest codeManifest() {
  Manifest m;
  const std::string root = kRootSymbol;
  const auto labels = [&](const std::string& path, std::initializer_list<const char*> names,
                          const std::string& by) {
    for (const char* label : names) m.need(root, path, label, by);
  };
  labels("", {"a1", "a2", "a3", "a4", "a5"}, "GAME_START_FUN");
  labels("mainloadmc", {"a1", "a2", "a3", "a4", "a5"}, "MAIN_LOADER_FUN");
  m.need(root, "play_btn", "", "PLAY_PAGE_FUN");
  m.need(root, "rateBtn", "", "PLAY_PAGE_FUN, INSTRUCTION_PAGE_FUN");
  m.need(root, "PrivacyClip", "", "INSTRUCTION_PAGE_FUN");
  m.need(root, "next_btns", "", "INSTRUCTION_PAGE_FUN");
  for (int k = 1; k <= 4; ++k) {
    m.need(root, "L" + std::to_string(k), "", "LEVEL_SELECT_PAGE_FUN, Level_next");
  }
  labels("Loadpan_mc", {"a1", "a2", "a3", "a4"}, "GAME_PROCESS_FUN");
  labels("StartGameMc", {"a1", "a2", "a3"}, "GAMELEVEL_START_FUN");
  for (int k = 1; k <= 3; ++k) {
    m.need(root, "StartGameMc.MainGameMc" + std::to_string(k), "",
           "LEVEL_" + std::to_string(k) + "_FUN");
  }
  labels("nMc", {"a1", "a2"}, "GAME_AD_FUN");
  labels("nMc.ins", {"a1", "a2", "a3", "a4"}, "ADSCLIP_2");
  m.need(root, "ext_level", "", "the exit dialog");
  m.need(root, "ext_level.exYes", "", "the exit dialog");
  m.need(root, "ext_level.exNo", "", "the exit dialog");
  // The levels add what their own code binds.
  levels::addLevelsManifest(m);
  return m;
}

Game::Game(const Assets& assets, const Services& services)
    : assets_(assets),
      services_(services),
      stage_(std::make_unique<Stage>(kFramesPerSecond)),
      saves_(services.dataDir) {
  // A library without the root symbol gives an empty clip, so root_ is never null.
  auto rootSymbol = assets_.library->find(kRootSymbol);
  root_ = rootSymbol ? std::make_shared<Clip>(rootSymbol) : std::make_shared<Clip>();
  root_->stop();
  stage_->root()->addChild(root_);
  stage_->sound = services_.sound;
  overlay_ = std::make_shared<Clip>();
  overlay_->name = "overlay";
  // Added after the root clip, so it draws above the screens.
  stage_->root()->addChild(overlay_);
  SimulatedAdConfig adConfig;
  adConfig.overlay = overlay_;
  // The delay callback holds the bare stage pointer rather than `this`. The stage outlives the ad
  // services, as the destructor clears them first.
  Stage* stage = stage_.get();
  ads_ = makeAdServices(
      services_.adMode,
      [stage](std::int64_t ms, std::function<void()> fn) {
        stage->timers().delay(ms, std::move(fn));
      },
      adConfig);

  ShellServices shell;
  shell.stage = stage_.get();
  shell.application = services_.application;
  shell.sound = services_.sound;
  // Without a host browser pageNotice_ stays null, and so does the shell's browser, which makes
  // opening a walkthrough do nothing.
  if (services_.browser) {
    pageNotice_ =
        std::make_unique<PageNoticeBrowser>(*services_.browser, *stage_, overlay_, assets_.library);
  }
  shell.browser = pageNotice_.get();
  shell.ads = ads_.bannerInterstitial.get();
  shell.video = ads_.video.get();
  shell.settings = &assets_.settings;
  shell.saves = &saves_;
  shell.walkthroughSteps = &assets_.walkthroughSteps;
  // Before the shell starts, so that its first advert requests already succeed or fail as the
  // network says.
  followNetworkWithAds();
  shell_ = std::make_unique<MainClass>(root_, shell);
  // Keyboard play carries items to the live level's drop areas, and a
  // back-out press (Backspace, a right-click) presses its Down arrow.
  KeyFocus& focus = stage_->focus();
  focus.revealEnabled = assets_.settings.hotspotReveal;
  // Asked anew at each use, so the answer follows the level being played. The check on shell_
  // covers the time before the shell is built and after it is reset.
  focus.dropAreas = [this] {
    const engine::LevelBase* level = shell_ ? shell_->liveLevel() : nullptr;
    return level ? level->dropAreas() : std::vector<ObjectRef>{};
  };
  focus.backOutTarget = [this]() -> ObjectRef {
    const engine::LevelBase* level = shell_ ? shell_->liveLevel() : nullptr;
    return level ? level->downArrowShown() : nullptr;
  };
  // Last, because this starts the game running on everything wired above.
  shell_->onAddedToStage();
}

Game::~Game() {
  // The shell and its level objects first: they hold listeners on the ad
  // services and the application. Then the ads, which hold panels on the
  // overlay and callbacks on the stage's timers.
  shell_.reset();
  // The application belongs to the host and can outlive this game, for example across a restart.
  // Its listener captures `this`, so it must be gone before the game is.
  if (services_.application) {
    services_.application->removeListener(AppEventType::NetworkChange, kAdsNetworkKey);
  }
  ads_ = AdServices{};
}

void Game::followNetworkWithAds() {
  Application* app = services_.application;
  // Only when both simulated services are there; with adverts absent there is nothing to switch.
  if (!app || !ads_.simulatedBannerInterstitial || !ads_.simulatedVideo) return;
  const auto apply = [this, app] {
    // One active interface is enough for loads to succeed.
    const Loads loads = anyActive(app->networkInterfaces()) ? Loads::Succeed : Loads::Fail;
    ads_.simulatedBannerInterstitial->setLoads(AdUnit::Banner, loads);
    ads_.simulatedBannerInterstitial->setLoads(AdUnit::Interstitial, loads);
    ads_.simulatedVideo->setLoads(loads);
  };
  // Applied once by hand, since the listener only hears of later changes.
  apply();
  app->addListener(AppEventType::NetworkChange, kAdsNetworkKey, [apply](AppEvent&) { apply(); });
}

ClipRef Game::levelClip() const {
  const engine::LevelBase* level = shell_->liveLevel();
  return level ? level->GAME_LEVEL : nullptr;
}

namespace {

std::optional<int> parseIndex(std::string_view arg) {
  int n = 0;
  const char* end = arg.data() + arg.size();
  // The whole text must be a number: "12" gives 12, while "12a" and "" give nullopt. A negative
  // number parses and is left to the table's own check.
  if (arg.empty() || std::from_chars(arg.data(), end, n).ptr != end) return std::nullopt;
  return n;
}

// Entry N of a flag table as "0" or "1"; a message for a bad N.
template <class Table, class Get>
std::string flagAt(const Table& table, std::string_view arg, Get get) {
  // `get` turns an entry into the number printed, so the same code serves plain flags and the rows
  // of the taken table.
  const auto n = parseIndex(arg);
  if (!n || !table.has(*n)) {
    return "no entry \"" + std::string(arg) + "\" (1.." + std::to_string(table.count()) + ")";
  }
  return std::to_string(get(table[*n]));
}

}  // namespace

// Returns nullopt only when `what` is not one of its own words, which sends Game::fact on to the
// level. A known word with a bad argument gets a message, so a misspelt flag shows up in the
// script's output.
std::optional<std::string> Game::shellFact(std::string_view what, std::string_view arg) const {
  const MainClass& s = *shell_;
  if (what == "shell") {
    const std::pair<const char*, bool> flags[] = {
        {"GAME_STARTED", s.GAME_STARTED},
        {"HINT_PRESSED", s.HINT_PRESSED},
        {"HOME_PRESSED", s.HOME_PRESSED},
        {"GAME_DEACTIVE", s.GAME_DEACTIVE},
        {"gameInterPause", s.gameInterPause},
        {"adIsshowed", s.adIsshowed},
        {"LevelCompletbg", s.LevelCompletbg},
        {"isBackground", s.isBackground},
        {"BackPressed", s.BackPressed},
        {"onLoaderStart", s.onLoaderStart},
        {"OnLoaderComplete", s.OnLoaderComplete},
        {"LoadOnce", s.LoadOnce},
        {"ExitAdShow", s.ExitAdShow},
        {"FinalAdShow", s.FinalAdShow},
        {"addisposed", s.addisposed},
        {"OnAdComplete", s.OnAdComplete},
        {"RequestFilled", s.RequestFilled},
        {"SCREEN_DISMISS", s.SCREEN_DISMISS},
        {"GAME_ONCE", s.GAME_ONCE},
    };
    for (const auto& [name, value] : flags) {
      if (arg == name) return std::string(value ? "yes" : "no");
    }
    return "no shell flag \"" + std::string(arg) + "\"";
  }
  // Null unless the adverts are simulated; the facts below then say "none" or "absent".
  const SimulatedBannerInterstitialService* ads = ads_.simulatedBannerInterstitial;
  const SimulatedVideoAdService* video = ads_.simulatedVideo;
  if (what == "ad") {
    if (ads && ads->interstitialOnScreen()) return std::string("interstitial");
    if (video && video->videoOnScreen()) return std::string("video");
    return std::string("none");
  }
  if (what == "banner") {
    if (!ads || !ads->bannerShown()) return std::string("none");
    const Point p = ads->bannerPosition();
    // Rounded to whole units, halves away from zero: 12.5 gives 13.
    return std::to_string(std::lround(p.x)) + "," + std::to_string(std::lround(p.y));
  }
  if (what == "ads") {
    if (!ads || !video) return std::string("absent");
    const auto& b = ads->calls();
    const auto& v = video->calls();
    // The counts ending in "Shown" are adverts that appeared, kept apart from the calls asking for
    // one.
    const std::pair<const char*, int> calls[] = {
        {"start", b.start},
        {"setUpBanner", b.setUpBanner},
        {"placeBanner", b.placeBanner},
        {"loadBanner", b.loadBanner},
        {"disposeBanner", b.disposeBanner},
        {"setUpInterstitial", b.setUpInterstitial},
        {"loadInterstitial", b.loadInterstitial},
        {"showInterstitial", b.showInterstitial},
        {"disposeInterstitial", b.disposeInterstitial},
        {"interstitialsShown", b.interstitialsShown},
        {"configureVideo", v.configure},
        {"requestVideo", v.requestInterstitial},
        {"showVideo", v.show},
        {"videosShown", v.videosShown},
    };
    for (const auto& [name, count] : calls) {
      if (arg == name) return std::to_string(count);
    }
    return "no ad call \"" + std::string(arg) + "\"";
  }
  return std::nullopt;
}

std::optional<std::string> Game::fact(std::string_view what, std::string_view arg) const {
  // The shell's words come first, so a level fact must not reuse one of them.
  if (auto known = shellFact(what, arg)) return known;
  if (what == "awake") {
    const Application* app = services_.application;
    return std::string(app && app->keepingAwake() ? "yes" : "no");
  }
  const engine::LevelBase* level = shell_->liveLevel();
  if (what == "level") return std::to_string(level ? level->levelNumber() : 0);
  const bool known =
      what == "flag" || what == "taken" || what == "complete" || what == "panel" || what == "flags";
  // Tested before the level, so an unknown word is nullopt even while no level is played.
  if (!known) return std::nullopt;
  if (!level) return std::string("none");
  // `taken` without a number lists items the way `flags` does: with entries 2 and 5 set the answer
  // is "2,5".
  if (what == "flags" || (what == "taken" && arg.empty())) {
    // Every hit flag (or taken item) that is set, ascending.
    std::string out;
    const int rows = what == "flags" ? level->HIT_ID_ARR.count() : level->OBJECTTAKE_ARR.count();
    for (int i = 1; i <= rows; ++i) {
      // A row of the taken table may lack its first entry; that counts as not taken, here and in
      // `taken N` below.
      const bool set = what == "flags"
                           ? level->HIT_ID_ARR[i] == 1
                           : level->OBJECTTAKE_ARR[i].has(1) && level->OBJECTTAKE_ARR[i][1] == 1;
      if (set) out += (out.empty() ? "" : ",") + std::to_string(i);
    }
    return out.empty() ? std::string("none") : out;
  }
  if (what == "flag") return flagAt(level->HIT_ID_ARR, arg, [](int v) { return v; });
  if (what == "complete") return flagAt(level->COMPLETE_ARR, arg, [](int v) { return v; });
  if (what == "taken") {
    return flagAt(level->OBJECTTAKE_ARR, arg,
                  [](const engine::Table<int>& row) { return row.has(1) ? row[1] : 0; });
  }
  // Only `panel` gets this far. The items keep the order of GME_ARRAY.
  if (level->GME_ARRAY.empty()) return std::string("empty");
  std::string out;
  for (int item : level->GME_ARRAY) out += (out.empty() ? "" : ",") + std::to_string(item);
  return out;
}

}  // namespace kh::app
