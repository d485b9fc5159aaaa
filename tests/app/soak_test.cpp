// The random-input soak: a seeded generator of play actions (presses on
// what can be pressed and on random points, drags from panel slots to drop
// areas and random points, arrows, Back, background and foreground, network
// down and up, restarts) run through the play-script runner, so through the
// same input path as a player, on the virtual clock, over all three levels.
// After every action it checks the game's invariants. A failure prints the
// seed and writes the play script that reproduces it.
//
// The test command runs a short soak; a long one on request:
//   KH_SOAK_ACTIONS=1000000 [KH_SOAK_SEED=N] kh_tests --gtest_filter='Soak.Random*'
// KH_SOAK_TRACE=1 prints every line as it runs, with the runner's output.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "headless_game_test.h"
#include "kh/app/game.h"
#include "kh/app/headless_host.h"
#include "kh/engine/level_base.h"
#include "kh/platform/script/script.h"
#include "temp_dir.h"

namespace kh::app {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// The input lock may be held this long with nothing animating and no delay
// pending before the game counts as stuck.
constexpr std::int64_t kStuckLockUs = 10'000'000;
// Every this many actions the app restarts and goes into the next level.
constexpr long kEpisode = 400;

std::string num(double v) {
  std::ostringstream out;
  out << std::lround(v * 10) / 10.0;
  return out.str();
}

// Some clip is playing where the player sees it (a clip playing off the
// stage, like a parked drag image, animates nothing).
bool anyPlaying(const DisplayObject& o) {
  const Clip* clip = o.asClip();
  if (!clip || !o.visible) return false;
  if (clip->isPlaying() && clip->totalFrames() > 1 &&
      o.stageBounds().intersects(Rect{0, 0, Stage::kWidth, Stage::kHeight})) {
    return true;
  }
  return std::any_of(clip->children().begin(), clip->children().end(),
                     [](const ObjectRef& c) { return anyPlaying(*c); });
}

void collectPressable(const ObjectRef& o, std::vector<ObjectRef>& out) {
  if (!o->visible) return;
  if (o->hasListeners(EventType::Press) || o->hasListeners(EventType::PressDown)) {
    out.push_back(o);
  }
  if (const Clip* clip = o->asClip()) {
    for (const auto& c : clip->children()) collectPressable(c, out);
  }
}

void collectNamed(const ObjectRef& o, const std::string& name, std::vector<ObjectRef>& out) {
  if (!o->visible) return;
  if (o->name == name) out.push_back(o);
  if (const Clip* clip = o->asClip()) {
    for (const auto& c : clip->children()) collectNamed(c, name, out);
  }
}

bool isInside(const DisplayObject* o, const DisplayObject* ancestor) {
  for (; o != nullptr; o = o->parent()) {
    if (o == ancestor) return true;
  }
  return false;
}

class Soak {
 public:
  Soak(std::uint64_t seed, const std::filesystem::path& data) : random_{seed} {
    Options options;
    options.headless = true;
    options.dataDir = data;
    options.ads = AdsChoice::Simulated;
    host_ = std::make_unique<HeadlessHost>(options, gameAssets());
    runner_ = std::make_unique<ScriptRunner>(*host_, runnerOut_);
  }

  // Runs `actions` actions, checking after each; the first broken invariant
  // ends the soak and is returned.
  std::string run(long actions) {
    for (long i = 0; i < actions; ++i) {
      if (i % kEpisode == 0) {
        const int levelNumber = static_cast<int>(i / kEpisode % 3) + 1;
        ahead_.clear();
        if (!walkthroughPart(levelNumber)) startEpisode(levelNumber, chance(0.5));
      } else if (!ahead_.empty()) {
        line(ahead_.front());
        ahead_.erase(ahead_.begin());
      } else {
        act();
      }
      ++actionsRun_;
      if (std::string broken = check(); !broken.empty()) return broken;
    }
    return {};
  }

  [[nodiscard]] const std::vector<std::string>& script() const { return script_; }
  [[nodiscard]] HeadlessHost& host() { return *host_; }
  // The invariants on the game as it is now; empty when they hold.
  std::string checkNow() { return check(); }
  void newGame(int levelNumber) { startEpisode(levelNumber, true); }
  [[nodiscard]] long actionsRun() const { return actionsRun_; }

  // How many zoom views level `number` has (0 when none of it was played).
  [[nodiscard]] int zoomViewCount(int number) const {
    auto it = zoomViewTotals_.find(number);
    return it == zoomViewTotals_.end() ? 0 : it->second;
  }

  // What the soak reached, for the report.
  [[nodiscard]] std::string figures() const {
    std::ostringstream out;
    out << actionsRun_ << " actions, " << script_.size() << " script lines, "
        << (virtualUsBefore_ + host_->stage().nowUs()) / 1'000'000 << " s of virtual time, "
        << restarts_ << " restarts, " << quits_ << " quits, " << failedLines_
        << " lines refused by the game;";
    for (const auto& [level, items] : takenItems_) {
      const std::set<int>& opened = zoomViews_.at(level);
      out << " level " << level << ": " << opened.size() << " zoom views opened";
      if (const int all = zoomViewCount(level); all > 0 && static_cast<int>(opened.size()) < all) {
        out << " (never m";
        for (int v = 1, listed = 0; v <= all; ++v) {
          if (opened.count(v) == 0) out << (listed++ == 0 ? "" : ", m") << v;
        }
        out << ")";
      }
      out << ", " << hitFlags_.at(level).size() << " hit flags set, " << items.size()
          << " items in the panel;";
    }
    return out.str();
  }

 private:
  // --- running lines ---------------------------------------------------------

  void line(const std::string& text) {
    script_.push_back(text);
    if (text == "restart") {
      // A new run of the app: its clock starts again, the network is up.
      virtualUsBefore_ += stage().nowUs();
      idleLockSinceUs_.reset();
      networkUp_ = true;
    }
    const std::vector<ScriptLine> parsed = parseScript(text);
    const int failedBefore = runner_->result().failed;
    runner_->runLine(parsed.front());
    if (runner_->result().failed != failedBefore) ++failedLines_;
    if (std::getenv("KH_SOAK_TRACE")) std::cerr << text << "\n" << runnerOut_.str();
    runnerOut_.str({});
    if (text == "background") background_ = true;
    if (text == "foreground" || text == "restart") background_ = false;
    if (text == "restart") ++restarts_;
  }

  engine::LevelBase* level() { return host_->game().shell().liveLevel(); }
  Stage& stage() { return host_->stage(); }

  long pick(long n) { return std::uniform_int_distribution<long>{0, n - 1}(random_); }
  bool chance(double p) { return std::uniform_real_distribution<double>{0, 1}(random_) < p; }

  // Half the time, an episode starts as the level's walkthrough script
  // (tests/scripts/level<N>_complete.khs) does, from the start of the app
  // up to a random step, so that random play also begins deep in the level.
  // Its actions (not its checks) run one at a time, each checked like any
  // other; false when the level has no walkthrough or the coin said no.
  bool walkthroughPart(int levelNumber) {
    const auto file = std::filesystem::path{KH_FIXTURES}.parent_path() / "scripts" /
                      ("level" + std::to_string(levelNumber) + "_complete.khs");
    std::ifstream in{file};
    if (!in || !chance(0.5)) return false;
    std::vector<std::string> actions;
    for (std::string text; std::getline(in, text);) {
      const std::vector<ScriptLine> parsed = parseScript(text);
      const std::string& verb = parsed.front().verb;
      if (!verb.empty() && verb != "expect" && verb != "print" && verb != "screenshot") {
        actions.push_back(parsed.front().text);
      }
    }
    // The longer of two cuts: play gets far into the level more often, where
    // the late zoom views are.
    const long cut = std::max(pick(static_cast<long>(actions.size()) + 1),
                              pick(static_cast<long>(actions.size()) + 1));
    actions.resize(static_cast<std::size_t>(cut));
    line("restart");
    ahead_ = std::move(actions);
    return true;
  }

  // A new run of the app, into level `levelNumber` with a new game or by
  // Continue (where there is a saved game).
  void startEpisode(int levelNumber, bool newGame) {
    line("restart");
    line("wait 4000");
    line("press play_btn");
    line("press next_btns");
    line("press L" + std::to_string(levelNumber));
    line("wait 3000");
    line(newGame ? "press level.Play_level" : "press level.LOADBTN");
    line("wait 500");
  }

  // A point of `obj` where it or something inside it is topmost.
  std::optional<Point> pointOn(const ObjectRef& obj) {
    const Rect b = Stage::visibleStageBounds(*obj);
    const double x0 = std::max(0.0, b.x), y0 = std::max(0.0, b.y);
    const double x1 = std::min(Stage::kWidth, b.right()), y1 = std::min(Stage::kHeight, b.bottom());
    if (x1 <= x0 || y1 <= y0) return std::nullopt;
    for (int tries = 0; tries < 24; ++tries) {
      const Point p{std::uniform_real_distribution<double>{x0, x1}(random_),
                    std::uniform_real_distribution<double>{y0, y1}(random_)};
      if (isInside(stage().topmostAt(p), obj.get())) return Point{std::round(p.x), std::round(p.y)};
    }
    return std::nullopt;
  }

  // `press PATH` when the object has a path that leads back to it, else a
  // tap on it.
  bool press(const ObjectRef& obj) {
    const auto p = pointOn(obj);
    if (!p) return false;
    std::string path;
    const Clip* root = host_->rootClip().get();
    for (const DisplayObject* o = obj.get(); o != root; o = o->parent()) {
      if (!o || o->name.empty()) {
        path.clear();
        break;
      }
      path = path.empty() ? o->name : o->name + "." + path;
    }
    if (!path.empty() && runner_->resolve(path) == obj && chance(0.7)) {
      line("press " + path);
      return true;
    }
    line("tap " + num(p->x) + " " + num(p->y));
    return true;
  }

  // How often a pressable object is picked: what leaves the level or the
  // app, or opens an advert or the browser, seldom; what lies in the scene
  // shown or the inspection window (zoom views, items, lock pieces) often.
  double weight(const ObjectRef& obj) {
    static const std::set<std::string> leaving = {"exYes",   "hmeYesBtn",   "okBtn",    "vid_Btn",
                                                  "rateBtn", "PrivacyClip", "HOME_BTN", "HINT_BTN"};
    if (leaving.count(obj->name) != 0) return 0.15;
    if (engine::LevelBase* l = level()) {
      const ClipRef scene = l->sceneClip();
      if ((scene && isInside(obj.get(), scene.get())) ||
          (l->GME_IW_CLIP && isInside(obj.get(), l->GME_IW_CLIP.get()))) {
        return 4;
      }
    }
    return 1;
  }

  void pressSomething() {
    std::vector<ObjectRef> pressable;
    collectPressable(stage().root(), pressable);
    std::vector<double> weights;
    for (const auto& o : pressable) weights.push_back(weight(o));
    for (int tries = 0; tries < 5 && !pressable.empty(); ++tries) {
      std::discrete_distribution<std::size_t> choose{weights.begin(), weights.end()};
      const std::size_t i = choose(random_);
      if (press(pressable[i])) return;
      weights[i] = 0;
      if (std::all_of(weights.begin(), weights.end(), [](double w) { return w == 0; })) break;
    }
    // Nothing to press (the input lock holds, or a screen without buttons):
    // mostly let time pass, sometimes tap anyway.
    if (chance(0.6)) return line("wait " + std::to_string(100 + pick(900)));
    tapAnywhere();
  }

  void tapAnywhere() { line("tap " + std::to_string(pick(800)) + " " + std::to_string(pick(480))); }

  void pressArrow() {
    engine::LevelBase* l = level();
    if (!l) return pressSomething();
    std::vector<ObjectRef> arrows;
    for (const ClipRef& a : l->GME_VIS_BTNARR.entries()) {
      if (a && a->visibleOnStage()) arrows.push_back(a);
    }
    if (arrows.empty() ||
        !press(arrows[static_cast<std::size_t>(pick(static_cast<long>(arrows.size())))])) {
      pressSomething();
    }
  }

  // Down on a panel slot, the finger moved in steps to a drop area or any
  // point, a rest of a few frames, then up.
  void drag() {
    engine::LevelBase* l = level();
    if (!l || l->GME_ARRAY.empty()) return pressSomething();
    const int item =
        l->GME_ARRAY[static_cast<std::size_t>(pick(static_cast<long>(l->GME_ARRAY.size())))];
    const ClipRef slot = l->slotClip(item);
    const auto from = slot ? pointOn(slot) : std::nullopt;
    if (!from) return pressSomething();
    Point to{static_cast<double>(pick(800)), static_cast<double>(pick(480))};
    std::vector<ObjectRef> areas;
    collectNamed(stage().root(), "hitMc", areas);
    if (!areas.empty() && chance(0.7)) {
      const ObjectRef& area =
          areas[static_cast<std::size_t>(pick(static_cast<long>(areas.size())))];
      const Rect b = Stage::visibleStageBounds(*area);
      if (!b.empty()) to = {std::round(b.center().x), std::round(b.center().y)};
    }
    line("down " + num(from->x) + " " + num(from->y));
    const int moves = 1 + static_cast<int>(pick(6));
    for (int i = 1; i <= moves; ++i) {
      const double t = static_cast<double>(i) / moves;
      line("move " + num(from->x + (to.x - from->x) * t) + " " +
           num(from->y + (to.y - from->y) * t));
    }
    if (const long rest = pick(14); rest > 0) line("frames " + std::to_string(rest));
    line("up");
  }

  void toggleNetwork() {
    networkUp_ = !networkUp_;
    line(networkUp_ ? "network up" : "network down");
  }

  void act() {
    if (host_->hasQuit()) {
      ++quits_;
      line("restart");
      return;
    }
    const long r = pick(1000);
    if (background_) {
      if (r < 700) return line("foreground");
      if (r < 800) return line("wait " + std::to_string(100 + pick(3000)));
      if (r < 880) return line("key back");
      if (r < 960) return toggleNetwork();
      return line("restart");
    }
    if (r < 400) return pressSomething();
    if (r < 480) return tapAnywhere();
    if (r < 560) return pressArrow();
    if (r < 680) return drag();
    if (r < 780) return line("wait " + std::to_string(100 + pick(chance(0.8) ? 1000 : 5000)));
    if (r < 830) return line("frames " + std::to_string(1 + pick(10)));
    if (r < 845) return line("key back");
    if (r < 855) return line(chance(0.5) ? "key menu" : "key search");
    if (r < 885) return line("background");
    if (r < 895) return toggleNetwork();
    if (r < 897) return line("restart");
    return pressSomething();
  }

  // --- invariants ------------------------------------------------------------

  std::string check() {
    if (std::string broken = checkLock(); !broken.empty()) return broken;
    engine::LevelBase* l = level();
    if (!l) return {};
    const int n = l->levelNumber();
    for (int f = 1; f <= l->HIT_ID_ARR.count(); ++f) {
      if (l->HIT_ID_ARR[f] == 1) hitFlags_[n].insert(f);
    }
    hitFlags_[n];
    zoomViews_[n];
    zoomViewTotals_[n] = l->data().zoomViews;
    takenItems_[n];
    if (l->GME_TOPCOUNT > 0) zoomViews_[n].insert(l->GME_TOPCOUNT);
    // The panel: taken items, each once.
    std::set<int> seen;
    for (int item : l->GME_ARRAY) {
      if (!l->takenIs(item))
        return "item " + std::to_string(item) + " is in the panel but not taken";
      if (!seen.insert(item).second)
        return "item " + std::to_string(item) + " is twice in the panel";
      takenItems_[n].insert(item);
    }
    // Laid out on its markers, once nothing moves and no finger is down.
    if (l->GME_PAN_CLIP && stage().tweens().size() == 0 && !l->PAN_PRESSED &&
        !stage().pointerIsDown()) {
      for (std::size_t j = 0; j < l->GME_ARRAY.size(); ++j) {
        const ClipRef slot = l->slotClip(l->GME_ARRAY[j]);
        const ClipRef marker = l->GME_PAN_CLIP->childClip("nn" + std::to_string(j));
        if (!slot) return "item " + std::to_string(l->GME_ARRAY[j]) + " has no slot";
        if (!marker)
          return "no marker nn" + std::to_string(j) + " for panel place " + std::to_string(j);
        if (slot->x != marker->x || slot->y != marker->y) {
          return "slot md" + std::to_string(l->GME_ARRAY[j]) + " is at " + num(slot->x) + "," +
                 num(slot->y) + ", not on marker nn" + std::to_string(j) + " at " + num(marker->x) +
                 "," + num(marker->y);
        }
      }
    }
    // Zoom views of the scene shown: at most one open (on its frame 2, "a2";
    // level 3's closed looks lie on the frames after it), and it is GME_TOPCOUNT.
    const ClipRef scene = l->sceneClip();
    if (!scene) return {};
    const engine::SceneInfo* info = nullptr;
    for (const auto& s : l->data().scenes) {
      if (s.frame == l->GAME_LEVEL->currentFrame()) info = &s;
    }
    if (!info) return {};
    std::vector<int> open;
    for (int v = info->firstZoom; v <= info->lastZoom; ++v) {
      const ClipRef view = scene->childClip("m" + std::to_string(v));
      if (view && view->currentFrame() == 2) open.push_back(v);
    }
    if (open.size() > 1) {
      return "zoom views m" + std::to_string(open[0]) + " and m" + std::to_string(open[1]) +
             " are open together";
    }
    const int shown = open.empty() ? 0 : open.front();
    if (shown != l->GME_TOPCOUNT) {
      return "GME_TOPCOUNT is " + std::to_string(l->GME_TOPCOUNT) + " but the open zoom view is " +
             (shown == 0 ? std::string{"none"} : "m" + std::to_string(shown));
    }
    return {};
  }

  // The input lock held while nothing animates, no delay is pending and the
  // app is in the foreground: no more than kStuckLockUs of virtual time.
  std::string checkLock() {
    const ClipRef root = host_->rootClip();
    const bool locked = root && (!root->mouseEnabled || !root->mouseChildren);
    const bool idle = locked && !background_ && !host_->hasQuit() && stage().tweens().size() == 0 &&
                      stage().timers().pendingDelays() == 0 && !anyPlaying(*stage().root());
    if (!idle) {
      idleLockSinceUs_.reset();
      return {};
    }
    if (!idleLockSinceUs_) idleLockSinceUs_ = stage().nowUs();
    if (stage().nowUs() - *idleLockSinceUs_ > kStuckLockUs) {
      return "the input lock is held with nothing animating and no delay pending for " +
             std::to_string((stage().nowUs() - *idleLockSinceUs_) / 1000) + " ms";
    }
    return {};
  }

  std::mt19937_64 random_;
  std::unique_ptr<HeadlessHost> host_;
  std::ostringstream runnerOut_;
  std::unique_ptr<ScriptRunner> runner_;
  std::vector<std::string> script_;
  std::vector<std::string> ahead_;  // walkthrough actions still to run
  long actionsRun_{0};
  std::int64_t virtualUsBefore_{0};  // of the runs before the last restart
  bool background_{false};
  bool networkUp_{true};
  std::optional<std::int64_t> idleLockSinceUs_;
  int restarts_{0};
  int quits_{0};
  int failedLines_{0};
  std::map<int, std::set<int>> hitFlags_;
  std::map<int, std::set<int>> takenItems_;
  std::map<int, std::set<int>> zoomViews_;
  std::map<int, int> zoomViewTotals_;
};

// What a replay must reach again: the screen, the clock and the live level.
std::string gameState(HeadlessHost& host) {
  std::ostringstream out;
  out << "screen " << host.rootClip()->currentLabel() << ", time " << host.stage().nowUs()
      << ", quit " << host.hasQuit();
  if (const engine::LevelBase* l = host.game().shell().liveLevel()) {
    out << ", level " << l->levelNumber() << " frame " << l->GAME_LEVEL->currentFrame() << ", zoom "
        << l->GME_TOPCOUNT << ", score " << l->Score << ", panel";
    for (int item : l->GME_ARRAY) out << " " << item;
    out << ", flags";
    for (int f = 1; f <= l->HIT_ID_ARR.count(); ++f) out << l->HIT_ID_ARR[f];
  }
  return out.str();
}

long envNumber(const char* name, long fallback) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return fallback;
  char* end = nullptr;
  const long n = std::strtol(v, &end, 10);
  return end != nullptr && *end == '\0' && n > 0 ? n : fallback;
}

TEST(Soak, RandomPlayKeepsTheInvariants) {
  // Under the sanitizers every step costs several times more; the short soak
  // there runs a quarter of the actions.
  const long actions = envNumber("KH_SOAK_ACTIONS", kSanitized ? 5000 : 20000);
  const auto seed = static_cast<std::uint64_t>(envNumber("KH_SOAK_SEED", 20240611));
  test::TempDir data;
  Soak soak{seed, data.path()};
  const auto begin = std::chrono::steady_clock::now();
  const std::string broken = soak.run(actions);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  std::cout << "[ soak ] seed " << seed << ": " << soak.figures() << " " << seconds
            << " s of wall time\n";
  if (broken.empty()) return;
  const std::string file = "soak-failure-" + std::to_string(seed) + ".khs";
  {
    std::ofstream out{file};
    out << "# args: --ads simulated\n# Soak seed " << seed << ", action " << soak.actionsRun()
        << ": " << broken << "\n";
    for (const auto& text : soak.script()) out << text << "\n";
    out << "# here: " << broken << "\n";
  }
  std::string tail;
  const auto& lines = soak.script();
  for (std::size_t i = lines.size() > 30 ? lines.size() - 30 : 0; i < lines.size(); ++i) {
    tail += "  " + lines[i] + "\n";
  }
  ADD_FAILURE() << "seed " << seed << ", action " << soak.actionsRun() << ": " << broken
                << "\nReproduce on a fresh data directory: keyhole --headless --ads simulated "
                << "--data-dir DIR --script " << std::filesystem::absolute(file).string()
                << "\nLast lines of the script:\n"
                << tail;
}

// The script a failure prints brings a fresh game to the same state.
TEST(Soak, ItsScriptReproducesTheGame) {
  test::TempDir soakData;
  Soak soak{7, soakData.path()};
  ASSERT_EQ(soak.run(kSanitized ? 500 : 1500), "");
  std::string script;
  for (const auto& text : soak.script()) script += text + "\n";

  test::TempDir replayData;
  Options options;
  options.headless = true;
  options.dataDir = replayData.path();
  options.ads = AdsChoice::Simulated;
  HeadlessHost replay{options, gameAssets()};
  std::ostringstream out;
  ScriptRunner{replay, out}.run(script);
  EXPECT_EQ(gameState(replay), gameState(soak.host()));
}

// Each invariant, broken by hand on level 1's first scene, is reported.
TEST(Soak, ReportsEachBrokenInvariant) {
  using Break = void (*)(engine::LevelBase&, Soak&);
  struct Case {
    const char* name;
    Break breakIt;
    const char* report;
  };
  const Case cases[] = {
      {"untaken item in the panel", [](engine::LevelBase& l, Soak&) { l.GME_ARRAY = {1}; },
       "not taken"},
      {"item twice in the panel",
       [](engine::LevelBase& l, Soak&) {
         l.OBJECTTAKE_ARR[1] = engine::Table<int>({1});
         l.GME_ARRAY = {1, 1};
       },
       "twice in the panel"},
      {"slot off its marker",
       [](engine::LevelBase& l, Soak&) {
         l.OBJECTTAKE_ARR[1] = engine::Table<int>({1});
         l.GME_ARRAY = {1};
         l.OBJ_ARRANGE_FUN();
         l.slotClip(1)->x += 5;
       },
       "not on marker nn0"},
      {"GME_TOPCOUNT without an open zoom view",
       [](engine::LevelBase& l, Soak&) { l.GME_TOPCOUNT = 1; }, "GME_TOPCOUNT is 1"},
      {"input lock left on",
       [](engine::LevelBase& l, Soak& soak) {
         l.DisabledFunc();
         (void)soak.checkNow();  // the lock is seen held from here
         soak.host().stage().advanceBy(11'000);
       },
       "input lock is held"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir data;
    Soak soak{1, data.path()};
    soak.newGame(1);
    engine::LevelBase* l = soak.host().game().shell().liveLevel();
    ASSERT_NE(l, nullptr);
    ASSERT_NE(l->sceneClip(), nullptr);
    ASSERT_EQ(soak.checkNow(), "");
    c.breakIt(*l, soak);
    EXPECT_NE(soak.checkNow().find(c.report), std::string::npos) << soak.checkNow();
  }
}

}  // namespace
}  // namespace kh::app
