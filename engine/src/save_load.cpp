// The level's save store: the 17 progress keys (SavedProgress) written by
// SAVE_FUN and read back by LOAD_FUN. One visit lists every key with its
// field, its shape and its value in a new game; writing, reading, the check
// at construction and the new game's values all go through it, so none of
// them can miss a key or name it differently. A store is read as a whole:
// all 17 keys must be there, each checked against this level's sizes and
// ranges and against what SAVE_FUN could have written (the "" placeholders,
// panel items that are taken, the level's own arrow table) before any field
// changes, so a damaged store leaves the level as it was and its file is
// kept aside under another name, while the other levels' stores are never
// touched.

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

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
auto arrowTable(const LevelData& d) {
  return [&d](const StoreValue& v, Table<std::optional<Table<int>>>& out) -> std::string {
    const Table<std::optional<Table<int>>> level = arrowVisibilityTable(d);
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

// One of the level's scene frames.
auto sceneFrameOf(const LevelData& d) {
  return [&d](const StoreValue& v, int& out) -> std::string {
    const bool known =
        fromStore(v, out) && std::any_of(d.scenes.begin(), d.scenes.end(),
                                         [&](const SceneInfo& s) { return s.frame == out; });
    return known ? std::string{} : "one of the level's scene frames";
  };
}

// A field as the store holds it: a boolean as a boolean, the rest in its
// table form.
StoreValue savedValue(bool b) { return StoreValue{b}; }
template <class T>
StoreValue savedValue(const T& v) {
  return toStore(v);
}

// Every saved field of `p` once, in the order SAVE_FUN writes and LOAD_FUN
// reads them: visit(key, field, shape, newGame). `shape` reads a stored value
// into the field's type and says what was expected when it does not fit;
// `newGame()` makes the field's value in a new game. Shapes and new-game
// values are built only when called, so a save pays for neither.
template <class Progress, class Visit>
void visitSavedFields(Progress& p, const LevelData& d, Visit&& visit) {
  const auto value = [](auto v) { return [v] { return v; }; };
  visit("SameCount", p.SameCount, integerIn(-1000000000, 1000000000), value(0));
  visit("SAME_HIT_ARR", p.SAME_HIT_ARR, readBoolean, value(false));
  visit("GME_TOPCOUNT", p.GME_TOPCOUNT, integerIn(0, d.zoomViews), value(0));
  visit("GME_TOTAL", p.GME_TOTAL, integerIn(d.items, d.items), value(d.items));
  visit("GME_FRAME", p.GME_FRAME, sceneFrameOf(d), value(LevelBase::kFirstSceneFrame));
  visit("GME_ID", p.GME_ID, integerIn(0, 1000000), value(0));
  visit("GME_BTNARR", p.GME_BTNARR, arrowTable(d), [&d] { return arrowVisibilityTable(d); });
  visit("GME_ARRAY", p.GME_ARRAY, itemList(d.items), [] { return std::vector<int>{}; });
  visit("COMPLETE_ARR", p.COMPLETE_ARR, flagList(d.zoomViews),
        [&d] { return Table<int>::filled(d.zoomViews, 0); });
  visit("OBJECTTAKE_ARR", p.OBJECTTAKE_ARR, flagRows(d.items),
        [&d] { return Table<Table<int>>::filled(d.items, Table<int>({0})); });
  visit("HIT_ID_ARR", p.HIT_ID_ARR, flagList(d.hitFlags),
        [&d] { return Table<int>::filled(d.hitFlags, 0); });
  visit("ZOOM_COMPLETE_ARR", p.ZOOM_COMPLETE_ARR, flagRows(d.zoomViews),
        [&d] { return Table<Table<int>>::filled(d.zoomViews, Table<int>({0})); });
  visit("GME_STARTED", p.GME_STARTED, readBoolean, value(false));
  visit("GME_FINKEY", p.GME_FINKEY, readBoolean, value(false));
  visit("TIMECNT", p.TIMECNT, integerIn(1, LevelBase::kCountdownStart),
        value(LevelBase::kCountdownStart));
  visit("Score", p.Score, integerIn(0, 1000000000), value(0));
  visit("GameComplete", p.GameComplete, readBoolean, value(false));
}

}  // namespace

void LevelBase::SAVE_FUN() {
  writeSaveKeys();
  // Saving reports nothing; a failed write leaves the previous save in place.
  (void)GAME_SO.flush();
}

void LevelBase::writeSaveKeys() {
  const SavedProgress& saved = *this;
  // Exactly the 17 keys: anything else found in the store is dropped. The
  // names are the same for every level, so they are listed once.
  static const std::vector<std::string> keys = [&] {
    std::vector<std::string> names;
    visitSavedFields(saved, data_,
                     [&names](const char* key, const auto&, const auto&, const auto&) {
                       names.emplace_back(key);
                     });
    return names;
  }();
  GAME_SO.keepOnly(keys);
  visitSavedFields(saved, data_,
                   [this](const char* key, const auto& field, const auto&, const auto&) {
                     GAME_SO.write(key, savedValue(field));
                   });
}

void LevelBase::setSavedDefaults() {
  SavedProgress& saved = *this;
  visitSavedFields(saved, data_, [](const char*, auto& field, const auto&, const auto& newGame) {
    field = newGame();
  });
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

  // Everything is read into a copy first and taken only when all of it fits.
  SavedProgress saved = *this;
  SaveReader r(GAME_SO);
  visitSavedFields(saved, d, [&r](const char* key, auto& field, const auto& shape, const auto&) {
    r.key(key, field, shape);
  });
  const std::vector<int>& panel = saved.GME_ARRAY;
  const Table<Table<int>>& taken = saved.OBJECTTAKE_ARR;
  const int topCount = saved.GME_TOPCOUNT;
  const int frame = saved.GME_FRAME;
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

  static_cast<SavedProgress&>(*this) = std::move(saved);
  return true;
}

}  // namespace kh::engine
