#pragma once

// A level of our own on the clip library tests/fixtures/fixture_level, written
// the way level content is written, and a small game around it that play
// scripts drive: a stage, a shell with a level-select page and the game
// screen, a real save directory, and a restart on the same directory.
//
// The level: the key lying in scene 1 opens the box (zoom view 1), which
// holds a note; the note, looked at in the inspection window, shows the
// safe's code and hides a coin. The safe (zoom view 2, a wheel lock) holds
// the door key. The coin starts the clock in scene 2 (zoom view 3), whose
// hand is then set by a press; the clock closes by itself and its hand
// shows the order of the panel's buttons in scene 3 (zoom view 4, a
// press-order lock), which holds the handle. The door key and then the
// handle open the door (drop spot m5), the way out.

#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "fixture_library.h"
#include "kh/engine/level_base.h"
#include "kh/engine/level_content.h"
#include "kh/engine/level_context.h"
#include "kh/platform/runtime/stage.h"
#include "kh/platform/script/script.h"
#include "kh/platform/services/application.h"
#include "kh/platform/services/save_store.h"
#include "kh/platform/services/sound.h"
#include "recording_shell.h"

namespace kh::test {

inline const Library& fixtureLevelLibrary() { return fixtureLibrary("fixture_level"); }

// Hit flags.
namespace fixture_flag {
inline constexpr int kBoxOpen = 1;
inline constexpr int kSafeOpen = 2;
inline constexpr int kSealBroken = 3;  // the safe's precondition
inline constexpr int kClockRuns = 4;
inline constexpr int kHandSet = 5;  // the panel's precondition
inline constexpr int kClockClosed = 6;
inline constexpr int kPanelOpen = 7;
inline constexpr int kDoorUnlocked = 8;
inline constexpr int kDoorOpen = 9;
}  // namespace fixture_flag

// Items: 1 key, 2 note, 3 coin, 4 door key, 5 handle.
inline const engine::LevelData& fixtureLevelData() {
  using namespace engine;
  using namespace fixture_flag;
  static const LevelData data = [] {
    LevelData d;
    d.number = 1;
    d.clipSymbol = "FixLevelClip";
    d.clipInstance = "MainGameMc1";
    d.storeName = "Fixture01";
    d.items = 5;
    d.zoomViews = 4;
    d.hitFlags = 9;
    d.inspectionViews = 1;
    d.scenes = {
        {.scene = 1, .label = "a1", .frame = 2, .firstZoom = 1, .lastZoom = 2, .items = {1}},
        {.scene = 2, .label = "a2", .frame = 3, .firstZoom = 3, .lastZoom = 3},
        {.scene = 3, .label = "a3", .frame = 4, .firstZoom = 4, .lastZoom = 4, .dropSpots = {5}},
    };
    d.arrows = {{2, "a2", ""}, {3, "a3", "a1"}, {4, "", "a2"}};
    d.inspections = {{.view = 1, .item = 2, .finds = finds(3)}};
    d.useRows = {
        {1, closeUp(kBoxOpen, 1, "a1")},       {2, noUse()},
        {3, closeUp(kClockRuns, 3, "a1")},     {4, sceneClip(kDoorUnlocked, 5, "a1", 4)},
        {5, sceneClip(kDoorOpen, 5, "a3", 4)},
    };
    d.zoomCompletion = {{1, {taken(2)}}, {2, {taken(4)}}, {3, {hit(kHandSet)}}, {4, {taken(5)}}};
    d.wheelLocks = {{.table = "Z2_FIN_ARR",
                     .zoomView = 2,
                     .solution = {3, 1, 5},
                     .precondition = kSealBroken,
                     .solvedFlag = kSafeOpen,
                     .wrapFrame = 7}};
    d.pressOrderLocks = {{.table = "Z4_ORDER_ARR",
                          .zoomView = 4,
                          .order = {2, 3, 1},
                          .buttons = 3,
                          .precondition = kHandSet,
                          .solvedFlag = kPanelOpen}};
    return d;
  }();
  return data;
}

// The fixture level's content, in the same value the game's levels use.
inline const engine::LevelContent& fixtureLevelContent() {
  using namespace engine;
  using namespace fixture_flag;
  static const LevelContent content = [] {
    LevelContent c;
    // The box: the key used at "a1" opens it; the note lies inside.
    c.add(singleAction({.zoomView = 1, .scene = "a1", .flag = kBoxOpen, .used = 1, .found = 2}));
    // The safe: a wheel-lock box holding the door key.
    c.add(lockBox(2, 4));
    // The clock: the coin used at "a1" starts it, a press on its hand at
    // "a3" sets it, and it closes by itself.
    c.add(zoomViewSpec(
        3, closedLook(kClockRuns),
        {entryHook("a1").skipTo(kClockRuns, "a3"), startHook("a2", kClockRuns),
         endHook("a3").skipTo(kHandSet, "a5").arm(pressSpot("Z_3_CLIP_CLICK", "a4", Go::Play)),
         startHook("a4", kHandSet), endHook("a5").autoClose(kClockClosed)}));
    // The panel: a press-order-lock box holding the handle.
    c.add(lockBox(4, 5));
    // The door (drop spot m5): the door key used at "a1" unlocks it, the
    // handle used at "a3" opens it, and "a5" is the way out.
    c.dropSpots = {{5,
                    {entryHook("a1").skipTo(kDoorUnlocked, "a3"), startHook("a2", kDoorUnlocked),
                     endHook("a3").skipTo(kDoorOpen, "a5"), startHook("a4", kDoorOpen),
                     endHook("a5").andThen(
                         {.name = "the level ends", .run = [](LevelBase& level, const StageSite&) {
                            level.REMOVE_LIST();
                            level.FINAL_PAGE_FUN();
                          }})}}};
    // The note in view 1: its seal pressed at "a1" breaks at "a2"; "a3" offers the coin.
    c.inspections = {{1,
                      {entryHook("a1")
                           .skipTo(kSealBroken, "a3")
                           .arm(pressSpot("Z_IN_WIN_CLIP_in_1_CLICK", "a2", Go::Play)),
                       startHook("a2", kSealBroken), endHook("a3", {3})}}};
    return c;
  }();
  return content;
}

class FixtureLevel : public engine::LevelBase {
 public:
  FixtureLevel(ClipRef levelClip, engine::Shell& shell, const engine::LevelContext& context)
      : LevelBase(fixtureLevelData(), fixtureLevelContent(), std::move(levelClip), shell, context) {
    registerPressOrderCounters(4, {.clicks = &Z4_CLICK_COUNT, .matches = &Z4_ORDER_COUNT});
  }

  int Z4_CLICK_COUNT{0};
  int Z4_ORDER_COUNT{0};
};

// The shell around the fixture level: the root clip's "a4" is the
// level-select page, whose door1 enters the game screen "a5" with a fresh
// level object on a fresh level clip. The level object is held here as the
// shell's Obj1 holds it.
class FixtureShell : public RecordingShell {
 public:
  FixtureShell(Stage& stage, const engine::LevelContext& context)
      : RecordingShell(std::make_shared<Clip>(fixtureLevelLibrary().find("FixRoot")), nullptr,
                       &stage),
        context_(context) {
    const ClipRef root = rootClip();
    stage.root()->addChild(root);
    root->bindLabelHooks({{"a4", {"LEVEL_SELECT", [this] { wireLevelSelect(); }}}});
    enterGame();
  }
  ~FixtureShell() override { level.reset(); }
  FixtureShell(const FixtureShell&) = delete;
  FixtureShell& operator=(const FixtureShell&) = delete;

  void enterGame() {
    level.reset();
    rootClip()->gotoAndStop("a5");
    level = std::make_shared<FixtureLevel>(rootClip()->childClip("MainGameMc1"), *this, context_);
  }

  void HINT_CHECK_FUN() override {
    RecordingShell::HINT_CHECK_FUN();
    HINT_PRESSED = false;
  }
  void clearLevelObject(int number) override {
    RecordingShell::clearLevelObject(number);
    level.reset();
  }

  std::shared_ptr<FixtureLevel> level;

 private:
  void wireLevelSelect() {
    const ClipRef root = rootClip();
    root->stop();
    if (ClipRef door = root->childClip("door1")) {
      door->buttonMode = true;
      door->addListener(EventType::Press, "LEVEL_1_FUN", [this](const Event&) { enterGame(); });
    }
  }

  const engine::LevelContext& context_;
};

// One run of the game on a data directory: what `restart` throws away.
struct FixtureGame {
  explicit FixtureGame(const std::filesystem::path& dataDir)
      : saves(dataDir), context{&stage, &saves, &app, &sound}, shell(stage, context) {}

  Stage stage;
  SaveStoreDir saves;
  HeadlessApplication app;
  RecordingSound sound;
  engine::LevelContext context;
  FixtureShell shell;
};

// Drives a FixtureGame for play scripts. Facts: level, flag N, taken N,
// complete N, panel, zoom (the open zoom view, 0 for none), hand PATH
// (yes/no: the hand cursor), store NAME. Actions: restart, network up|down.
class FixtureHost : public ScriptHost {
 public:
  explicit FixtureHost(std::filesystem::path dataDir) : dataDir_(std::move(dataDir)) { start(); }

  [[nodiscard]] FixtureGame& game() { return *game_; }

  Stage& stage() override { return game_->stage; }
  ClipRef rootClip() override { return game_->shell.rootClip(); }
  ClipRef levelClip() override {
    return game_->shell.level ? game_->shell.level->GAME_LEVEL : nullptr;
  }
  ObjectRef itemSlot(int item) override {
    return game_->shell.level ? game_->shell.level->slotClip(item) : nullptr;
  }
  std::optional<std::string> fact(std::string_view what, std::string_view arg) override {
    const FixtureLevel* level = game_->shell.level.get();
    if (what == "level") return std::to_string(level ? level->levelNumber() : 0);
    if (what == "store") {
      if (!SaveStoreDir::validName(arg)) return std::string("not a store name");
      return std::string(game_->saves.open(arg).size() == 0 ? "empty" : "saved");
    }
    if (what == "hand") {
      ScriptRunner finder(*this, sink_);
      const ObjectRef obj = finder.resolve(arg);
      if (!obj) return "path " + std::string(arg) + " does not resolve";
      return std::string(obj->buttonMode ? "yes" : "no");
    }
    if (!level) return std::string("none");
    const int n = number(arg);
    if (what == "flag") return std::to_string(level->hitIs(n) ? 1 : 0);
    if (what == "taken") return std::to_string(level->takenIs(n) ? 1 : 0);
    if (what == "complete") {
      return std::to_string(level->COMPLETE_ARR.has(n) ? level->COMPLETE_ARR[n] : 0);
    }
    if (what == "zoom") return std::to_string(level->GME_TOPCOUNT);
    if (what == "panel") {
      std::string out;
      for (int item : level->GME_ARRAY) out += (out.empty() ? "" : ",") + std::to_string(item);
      return out.empty() ? std::string("empty") : out;
    }
    return std::nullopt;
  }
  std::string act(std::string_view action, std::string_view arg) override {
    if (action == "restart") {
      // Killed without saving: the level object and its stage go, the data stays.
      start();
      return {};
    }
    if (action == "network") {
      game_->app.setNetwork(arg == "down" ? Connection::Offline : Connection::Online);
      return {};
    }
    return "the fixture game has no " + std::string(action);
  }
  bool hasQuit() override { return game_->app.hasQuit(); }

  // The names of the hooks run so far, in order, across restarts.
  std::vector<std::string> hooks;

 private:
  void start() {
    game_.reset();
    game_ = std::make_unique<FixtureGame>(dataDir_);
    game_->stage.trace = [this](const std::string& name) { hooks.push_back(name); };
  }

  static int number(std::string_view s) {
    int v = 0;
    for (const char c : s) {
      if (c < '0' || c > '9') return -1;
      v = v * 10 + (c - '0');
    }
    return s.empty() ? -1 : v;
  }

  std::filesystem::path dataDir_;
  std::unique_ptr<FixtureGame> game_;
  std::ostringstream sink_;
};

}  // namespace kh::test
