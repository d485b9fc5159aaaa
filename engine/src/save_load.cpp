// The level's save store: the 17 progress keys written by SAVE_FUN and read
// back by LOAD_FUN. A store is read as a whole: all 17 keys must be there,
// each checked against this level's sizes and ranges and against what
// SAVE_FUN could have written (the "" placeholders, panel items that are
// taken, the level's own arrow table) before any field changes, so a
// damaged store leaves the level as it was and its file is kept aside under
// another name, while the other levels' stores are never touched.

#include <algorithm>
#include <set>
#include <string>

#include "kh/engine/level_base.h"

namespace kh::engine {

namespace {

constexpr std::size_t kShownValueChars = 60;

// Reads keys of one store, remembering the first problem found.
class SaveReader {
 public:
  explicit SaveReader(const SaveStore& store) : store_(store) {}

  [[nodiscard]] bool ok() const { return problem_.empty(); }
  [[nodiscard]] const std::string& problem() const { return problem_; }

  // Reads `key` into `out` when present. `read` converts and checks the value
  // and returns an empty text or what was expected of it.
  template <class T, class Read>
  void key(const char* key, T& out, Read read) {
    if (!ok()) return;
    const StoreValue* value = store_.read(key);
    if (!value) {
      // SAVE_FUN writes all 17 keys together: a store lacking one is not its.
      fault(std::string("key \"") + key + "\" is missing");
      return;
    }
    T parsed = out;
    const std::string expected = read(*value, parsed);
    if (expected.empty()) {
      out = std::move(parsed);
      return;
    }
    std::string shown = value->debugString();
    if (shown.size() > kShownValueChars) shown = shown.substr(0, kShownValueChars) + "...";
    fault(std::string("key \"") + key + "\" should hold " + expected + ", not " + shown);
  }

  // Records a problem that no single key shows.
  void fault(const std::string& what) {
    if (!ok()) return;
    problem_ = "save store \"" + store_.name() + "\" (" + store_.file().string() + "): " + what;
  }

 private:
  const SaveStore& store_;
  std::string problem_;
};

bool isFlag(int v) { return v == 0 || v == 1; }

// Element 0 of every array and row SAVE_FUN writes is the text "".
template <class T>
bool emptyPlaceholder(const Table<T>& t) {
  return t.placeholder() == StoreValue{""};
}

std::string range(int lo, int hi) { return std::to_string(lo) + ".." + std::to_string(hi); }

// Integer keys.
auto integerIn(int lo, int hi) {
  return [lo, hi](const StoreValue& v, int& out) -> std::string {
    if (fromStore(v, out) && out >= lo && out <= hi) return {};
    return "an integer in " + range(lo, hi);
  };
}

std::string readBoolean(const StoreValue& v, bool& out) {
  if (const bool* b = v.boolean()) {
    out = *b;
    return {};
  }
  return "a boolean";
}

// ["", then `count` flags 0 or 1].
auto flagList(int count) {
  return [count](const StoreValue& v, Table<int>& out) -> std::string {
    Table<int> t;
    if (fromStore(v, t) && emptyPlaceholder(t) && t.count() == count &&
        std::all_of(t.entries().begin(), t.entries().end(), isFlag)) {
      out = std::move(t);
      return {};
    }
    return "[\"\", then " + std::to_string(count) + " flags 0 or 1]";
  };
}

// ["", then `count` rows ["", flag]].
auto flagRows(int count) {
  return [count](const StoreValue& v, Table<Table<int>>& out) -> std::string {
    Table<Table<int>> t;
    const auto rowOk = [](const Table<int>& row) {
      return emptyPlaceholder(row) && row.count() == 1 && isFlag(row[1]);
    };
    if (fromStore(v, t) && emptyPlaceholder(t) && t.count() == count &&
        std::all_of(t.entries().begin(), t.entries().end(), rowOk)) {
      out = std::move(t);
      return {};
    }
    return "[\"\", then " + std::to_string(count) + " rows [\"\", 0 or 1]]";
  };
}

// The arrow table: play never changes it, so it must be the level's own.
auto arrowTable(const Table<std::optional<Table<int>>>& level) {
  return [&level](const StoreValue& v, Table<std::optional<Table<int>>>& out) -> std::string {
    Table<std::optional<Table<int>>> t;
    if (fromStore(v, t) && t == level) {
      out = std::move(t);
      return {};
    }
    return "the level's own arrow table " + toStore(level).debugString();
  };
}

// Item numbers from index 0, each once.
auto itemList(int items) {
  return [items](const StoreValue& v, std::vector<int>& out) -> std::string {
    std::vector<int> list;
    if (fromStore(v, list)) {
      const std::set<int> distinct(list.begin(), list.end());
      const bool inRange =
          std::all_of(list.begin(), list.end(), [&](int i) { return i >= 1 && i <= items; });
      if (inRange && distinct.size() == list.size()) {
        out = std::move(list);
        return {};
      }
    }
    return "a list of distinct item numbers " + range(1, items);
  };
}

}  // namespace

void LevelBase::SAVE_FUN() {
  writeSaveKeys();
  // Saving reports nothing; a failed write leaves the previous save in place.
  (void)GAME_SO.flush();
}

void LevelBase::writeSaveKeys() {
  // Exactly the 17 keys: anything else found in the store is dropped.
  GAME_SO.keepOnly({"SameCount", "SAME_HIT_ARR", "GME_TOPCOUNT", "GME_TOTAL", "GME_FRAME", "GME_ID",
                    "GME_BTNARR", "GME_ARRAY", "COMPLETE_ARR", "OBJECTTAKE_ARR", "HIT_ID_ARR",
                    "ZOOM_COMPLETE_ARR", "GME_STARTED", "GME_FINKEY", "TIMECNT", "Score",
                    "GameComplete"});
  GAME_SO.write("SameCount", SameCount);
  GAME_SO.write("SAME_HIT_ARR", SAME_HIT_ARR);
  GAME_SO.write("GME_TOPCOUNT", GME_TOPCOUNT);
  GAME_SO.write("GME_TOTAL", GME_TOTAL);
  GAME_SO.write("GME_FRAME", GME_FRAME);
  GAME_SO.write("GME_ID", GME_ID);
  GAME_SO.write("GME_BTNARR", toStore(GME_BTNARR));
  GAME_SO.write("GME_ARRAY", toStore(GME_ARRAY));
  GAME_SO.write("COMPLETE_ARR", toStore(COMPLETE_ARR));
  GAME_SO.write("OBJECTTAKE_ARR", toStore(OBJECTTAKE_ARR));
  GAME_SO.write("HIT_ID_ARR", toStore(HIT_ID_ARR));
  GAME_SO.write("ZOOM_COMPLETE_ARR", toStore(ZOOM_COMPLETE_ARR));
  GAME_SO.write("GME_STARTED", GME_STARTED);
  GAME_SO.write("GME_FINKEY", GME_FINKEY);
  GAME_SO.write("TIMECNT", TIMECNT);
  GAME_SO.write("Score", Score);
  GAME_SO.write("GameComplete", GameComplete);
}

bool LevelBase::LOAD_FUN() {
  if (readStore(StoreRead::Take)) return true;
  setStoreAside();
  return false;
}

void LevelBase::setStoreAside() {
  // Only this level's file is renamed; if even that fails, the store is
  // still empty, so nothing of it is trusted.
  (void)GAME_SO.setAside(loadProblem_);
}

bool LevelBase::readStore(StoreRead read) {
  const LevelData& d = data_;
  const auto sceneFrame = [&d](const StoreValue& v, int& out) -> std::string {
    const bool known =
        fromStore(v, out) && std::any_of(d.scenes.begin(), d.scenes.end(),
                                         [&](const SceneInfo& s) { return s.frame == out; });
    return known ? std::string{} : "one of the level's scene frames";
  };
  const Table<std::optional<Table<int>>> arrows = arrowVisibilityTable(d);

  // Everything is read into copies first and taken only when all of it fits.
  int sameCount = SameCount;
  bool sameHit = SAME_HIT_ARR;
  int topCount = GME_TOPCOUNT;
  int total = GME_TOTAL;
  int frame = GME_FRAME;
  int id = GME_ID;
  Table<std::optional<Table<int>>> btnArr = GME_BTNARR;
  std::vector<int> panel = GME_ARRAY;
  Table<int> complete = COMPLETE_ARR;
  Table<Table<int>> taken = OBJECTTAKE_ARR;
  Table<int> hits = HIT_ID_ARR;
  Table<Table<int>> zoomComplete = ZOOM_COMPLETE_ARR;
  bool started = GME_STARTED;
  bool finKey = GME_FINKEY;
  int timeCount = TIMECNT;
  int score = Score;
  bool gameComplete = GameComplete;

  SaveReader r(GAME_SO);
  r.key("SameCount", sameCount, integerIn(-1000000000, 1000000000));
  r.key("SAME_HIT_ARR", sameHit, readBoolean);
  r.key("GME_TOPCOUNT", topCount, integerIn(0, d.zoomViews));
  r.key("GME_TOTAL", total, integerIn(d.items, d.items));
  r.key("GME_FRAME", frame, sceneFrame);
  r.key("GME_ID", id, integerIn(0, 1000000));
  r.key("GME_BTNARR", btnArr, arrowTable(arrows));
  r.key("GME_ARRAY", panel, itemList(d.items));
  r.key("COMPLETE_ARR", complete, flagList(d.zoomViews));
  r.key("OBJECTTAKE_ARR", taken, flagRows(d.items));
  r.key("HIT_ID_ARR", hits, flagList(d.hitFlags));
  r.key("ZOOM_COMPLETE_ARR", zoomComplete, flagRows(d.zoomViews));
  r.key("GME_STARTED", started, readBoolean);
  r.key("GME_FINKEY", finKey, readBoolean);
  r.key("TIMECNT", timeCount, integerIn(1, kCountdownStart));
  r.key("Score", score, integerIn(0, 1000000000));
  r.key("GameComplete", gameComplete, readBoolean);
  // Every item in the panel has been taken.
  for (const int item : panel) {
    if (r.ok() && taken.has(item) && taken[item].has(1) && taken[item][1] != 1) {
      r.fault("key \"GME_ARRAY\" holds item " + std::to_string(item) +
              ", whose taken flag in \"OBJECTTAKE_ARR\" is 0");
    }
  }
  // An open zoom view belongs to the scene shown.
  if (topCount != 0) {
    const auto scene = std::find_if(d.scenes.begin(), d.scenes.end(),
                                    [&](const SceneInfo& s) { return s.frame == frame; });
    if (scene != d.scenes.end() && (topCount < scene->firstZoom || topCount > scene->lastZoom)) {
      r.fault("key \"GME_TOPCOUNT\" holds zoom view " + std::to_string(topCount) +
              ", which scene frame " + std::to_string(frame) + " does not hold (it holds " +
              range(scene->firstZoom, scene->lastZoom) + ")");
    }
  }
  loadProblem_ = r.problem();
  if (!r.ok()) return false;
  if (read == StoreRead::Check) return true;

  SameCount = sameCount;
  SAME_HIT_ARR = sameHit;
  GME_TOPCOUNT = topCount;
  GME_TOTAL = total;
  GME_FRAME = frame;
  GME_ID = id;
  GME_BTNARR = std::move(btnArr);
  GME_ARRAY = std::move(panel);
  COMPLETE_ARR = std::move(complete);
  OBJECTTAKE_ARR = std::move(taken);
  HIT_ID_ARR = std::move(hits);
  ZOOM_COMPLETE_ARR = std::move(zoomComplete);
  GME_STARTED = started;
  GME_FINKEY = finKey;
  TIMECNT = timeCount;
  Score = score;
  GameComplete = gameComplete;
  return true;
}

}  // namespace kh::engine
