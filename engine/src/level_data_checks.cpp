// The checks of a level's constant data: sizes, scenes, arrows, inspection
// tables, use rows, zoom-completion lists and puzzle tables, each failure
// naming the level, the table, the row and the problem.

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kh/engine/level_data.h"
#include "overloaded.h"

namespace kh::engine {

using detail::Overloaded;

namespace {

// Collects the context of a check ("level 1 OBJECT_PROC_ARR row 24") and
// throws with it.
class Checker {
 public:
  // Keeps a reference, so the data must outlive the checker.
  explicit Checker(const LevelData& d) : d_(d) {}

  [[noreturn]] void fail(const std::string& where, const std::string& problem) const {
    std::ostringstream m;
    m << "level " << d_.number << " " << where << ": " << problem;
    throw LevelDataError(m.str());
  }
  // Both ends are allowed. If hi is below lo, no value passes, which is how a level with 0
  // inspection views refuses any reference to one: the range becomes 1..0.
  void inRange(const std::string& where, const std::string& what, int v, int lo, int hi) const {
    if (v < lo || v > hi) {
      fail(where, what + " " + std::to_string(v) + " is outside " + std::to_string(lo) + ".." +
                      std::to_string(hi));
    }
  }
  // Flags count from 1, so 0 fails. Where 0 means "none", as with a precondition, the caller has
  // to test for it first.
  void flag(const std::string& where, int f) const {
    inRange(where, "hit flag", f, 1, d_.hitFlags);
  }
  // Refuses 0 as well; callers skip the call where 0 stands for no item.
  void item(const std::string& where, int i) const { inRange(where, "item", i, 1, d_.items); }
  void zoom(const std::string& where, int z) const {
    inRange(where, "zoom view", z, 1, d_.zoomViews);
  }
  void label(const std::string& where, const std::string& l) const {
    if (l.empty()) fail(where, "empty label");
  }
  [[nodiscard]] bool isSceneFrame(int frame) const {
    return std::any_of(d_.scenes.begin(), d_.scenes.end(),
                       [&](const SceneInfo& s) { return s.frame == frame; });
  }
  [[nodiscard]] bool isSceneLabel(const std::string& l) const {
    return std::any_of(d_.scenes.begin(), d_.scenes.end(),
                       [&](const SceneInfo& s) { return s.label == l; });
  }

 private:
  const LevelData& d_;
};

std::string rowName(const char* table, int row) {
  return std::string(table) + " row " + std::to_string(row);
}

// Turns the 0-based target index into a 1-based number: row 24 with index 0 reads "OBJECT_PROC_ARR
// row 24, target 1".
std::string targetName(const char* table, int row, size_t target) {
  return rowName(table, row) + ", target " + std::to_string(target + 1);
}

// Has to come first, because the counts checked here are the upper limits for the items, flags and
// views in the later checks.
void checkSizes(const Checker& c, const LevelData& d) {
  c.inRange("level number", "level", d.number, 1, 3);
  if (!SaveStoreDir::validName(d.storeName)) {
    c.fail("save store", "\"" + d.storeName + "\" is not a valid store name");
  }
  if (d.clipSymbol.empty()) c.fail("level clip", "no symbol name");
  c.inRange("GME_TOTAL", "item count", d.items, 1, 999);
  c.inRange("COMPLETE_ARR", "zoom view count", d.zoomViews, 1, 999);
  c.inRange("HIT_ID_ARR", "hit flag count", d.hitFlags, 1, 999);
  // The one count that may be 0: a level can do without inspection views.
  c.inRange("GME_IN_WIN_ARR", "inspection view count", d.inspectionViews, 0, 999);
}

// Scenes must be numbered without gaps, and their zoom-view ranges must cover 1..zoomViews with no
// hole or overlap. With 7 views and ranges 1..3 and 4..7, nextZoom goes from 1 to 4 to 8, and 8 is
// 7 + 1, so the scenes pass.
void checkScenes(const Checker& c, const LevelData& d) {
  if (d.scenes.empty()) c.fail("scenes", "no scene");
  int nextZoom = 1;
  for (size_t k = 0; k < d.scenes.size(); ++k) {
    const SceneInfo& s = d.scenes[k];
    const int n = static_cast<int>(k) + 1;
    const std::string where = "scene " + std::to_string(n);
    if (s.scene != n) c.fail(where, "listed as scene " + std::to_string(s.scene));
    if (s.label != "a" + std::to_string(n))
      c.fail(where, "label \"" + s.label + "\" is not a" + std::to_string(n));
    // Scene n sits on frame n + 1, since frame 1 is the play page's. arrowVisibilityTable() and
    // arrowLabelTable() count on this offset.
    if (s.frame != n + 1) {
      c.fail(where, "on frame " + std::to_string(s.frame) + ", not " + std::to_string(n + 1));
    }
    // The second half refuses an empty range, so each scene has at least one zoom view.
    if (s.firstZoom != nextZoom || s.lastZoom < s.firstZoom) {
      c.fail(where, "zoom views " + std::to_string(s.firstZoom) + ".." +
                        std::to_string(s.lastZoom) + " do not continue from " +
                        std::to_string(nextZoom));
    }
    // Checking the last view is enough: the first one is at least 1 and not above it.
    c.zoom(where, s.lastZoom);
    nextZoom = s.lastZoom + 1;
    for (int i : s.items) c.item(where, i);
    for (int m : s.dropSpots) {
      // Drop spots and zoom views both use clip names of the form "m" plus a number, so a number
      // inside the scene's own range would mean two things at once.
      if (m >= s.firstZoom && m <= s.lastZoom) {
        c.fail(where, "drop spot m" + std::to_string(m) + " is one of its zoom views");
      }
    }
  }
  // Catches ranges that end too early; one that runs past the end has already failed at its last
  // view.
  if (nextZoom != d.zoomViews + 1) {
    c.fail("scenes", "zoom views end at " + std::to_string(nextZoom - 1) + ", not " +
                         std::to_string(d.zoomViews));
  }
}

void checkArrows(const Checker& c, const LevelData& d) {
  // The loop below reads d.scenes with the same index, so the sizes must agree before it starts.
  if (d.arrows.size() != d.scenes.size()) {
    c.fail("GME_BTNARR", std::to_string(d.arrows.size()) + " rows for " +
                             std::to_string(d.scenes.size()) + " scenes");
  }
  for (size_t k = 0; k < d.arrows.size(); ++k) {
    const ArrowRow& a = d.arrows[k];
    const int frame = d.scenes[k].frame;
    const std::string where = rowName("GME_LBLARR", frame);
    if (a.frame != frame) c.fail(where, "listed for frame " + std::to_string(a.frame));
    for (const std::string* to : {&a.right, &a.left}) {
      // An empty label means that there is no arrow on that side, which is allowed.
      if (to->empty()) continue;
      if (!c.isSceneLabel(*to)) c.fail(where, "leads to \"" + *to + "\", which is no scene");
      if (*to == d.scenes[k].label) c.fail(where, "leads to its own scene \"" + *to + "\"");
    }
  }
}

// Views must be listed in order without gaps, because inspectionItemTable() and
// inspectionFindTable() use the position as the view number.
void checkInspections(const Checker& c, const LevelData& d) {
  if (static_cast<int>(d.inspections.size()) != d.inspectionViews) {
    c.fail("GME_IN_WIN_ARR", std::to_string(d.inspections.size()) + " views listed, " +
                                 std::to_string(d.inspectionViews) + " expected");
  }
  for (size_t k = 0; k < d.inspections.size(); ++k) {
    const InspectionView& v = d.inspections[k];
    const int n = static_cast<int>(k) + 1;
    if (v.view != n)
      c.fail(rowName("GME_IN_WIN_ARR", n), "listed as view " + std::to_string(v.view));
    // Here 0 is accepted, so a view can be listed without an item.
    c.inRange(rowName("GME_IN_WIN_ARR", n), "item", v.item, 0, d.items);
    const std::string where = rowName("GME_IN_WIN_OBJ_ARR", n);
    // At least one pair is required, and the equal lengths let the loop below index both lists
    // with j.
    if (v.finds.codes.empty() || v.finds.codes.size() != v.finds.entries.size()) {
      c.fail(where, std::to_string(v.finds.codes.size()) + " codes for " +
                        std::to_string(v.finds.entries.size()) + " entries");
    }
    for (size_t j = 0; j < v.finds.codes.size(); ++j) {
      const int code = v.finds.codes[j];
      const int entry = v.finds.entries[j];
      // The code decides how the entry is read: 0 makes it an item number, 1 requires it to be 0,
      // and other codes are refused. So codes 0, 1 with entries 5, 0 pass if item 5 exists, while
      // 1 with 5 fails.
      if (code == 0) {
        c.item(where, entry);
      } else if (code == 1) {
        if (entry != 0) c.fail(where, "code 1 with entry " + std::to_string(entry) + ", not 0");
      } else {
        c.fail(where, "code " + std::to_string(code) + " is neither 0 nor 1");
      }
    }
  }
}

void checkUseRows(const Checker& c, const LevelData& d) {
  const char* table = "OBJECT_PROC_ARR";
  // Each item needs a row, including those without a use, because useRowTable() finds a row by its
  // position.
  if (static_cast<int>(d.useRows.size()) != d.items) {
    c.fail(table,
           std::to_string(d.useRows.size()) + " rows for " + std::to_string(d.items) + " items");
  }
  for (size_t k = 0; k < d.useRows.size(); ++k) {
    const int row = static_cast<int>(k) + 1;
    const UseRowEntry& e = d.useRows[k];
    if (e.item != row) c.fail(rowName(table, row), "listed as item " + std::to_string(e.item));
    // A row that claims a use must have a target; only NoUse may come without one.
    if (useKind(e.row) != 0 && targetCount(e.row) == 0) c.fail(rowName(table, row), "no target");
    std::visit(Overloaded{
                   [](const NoUse&) {},
                   [&](const CloseUpUse& u) {
                     for (size_t t = 0; t < u.targets.size(); ++t) {
                       const std::string where = targetName(table, row, t);
                       c.flag(where, u.targets[t].flag);
                       c.zoom(where, u.targets[t].zoomView);
                       c.label(where, u.targets[t].label);
                     }
                   },
                   [&](const SceneUse& u) {
                     for (size_t t = 0; t < u.targets.size(); ++t) {
                       const std::string where = targetName(table, row, t);
                       c.flag(where, u.targets[t].flag);
                       // The clip number is only bounded here. Whether it is a listed drop spot is
                       // not compared.
                       c.inRange(where, "clip", u.targets[t].clip, 1, 999);
                       c.label(where, u.targets[t].label);
                       // A scene drop also records a frame, and it must be one on which a scene
                       // sits: with three scenes, that is 2, 3 or 4.
                       if (!c.isSceneFrame(u.targets[t].frame)) {
                         c.fail(where, "frame " + std::to_string(u.targets[t].frame) +
                                           " is no scene frame");
                       }
                     }
                   },
                   [&](const InspectUse& u) {
                     for (size_t t = 0; t < u.targets.size(); ++t) {
                       const std::string where = targetName(table, row, t);
                       c.flag(where, u.targets[t].flag);
                       c.inRange(where, "inspection view", u.targets[t].view, 1, d.inspectionViews);
                       c.label(where, u.targets[t].label);
                     }
                   },
               },
               e.row);
  }
}

void checkZoomCompletion(const Checker& c, const LevelData& d) {
  const char* table = "zoom-completion list";
  if (static_cast<int>(d.zoomCompletion.size()) != d.zoomViews) {
    c.fail(table, std::to_string(d.zoomCompletion.size()) + " rows for " +
                      std::to_string(d.zoomViews) + " zoom views");
  }
  for (size_t k = 0; k < d.zoomCompletion.size(); ++k) {
    const int row = static_cast<int>(k) + 1;
    const ZoomCompletion& z = d.zoomCompletion[k];
    const std::string where = rowName(table, row);
    if (z.zoomView != row) c.fail(where, "listed as zoom view " + std::to_string(z.zoomView));
    // A list without conditions is refused, so each zoom view has at least one to meet.
    if (z.conditions.empty()) c.fail(where, "no condition");
    for (const Condition& cond : z.conditions) {
      // The kind decides what the number counts: an item for Taken, a hit flag for the rest. The
      // same number can therefore be valid for one kind and out of range for the other.
      if (cond.kind == Condition::Kind::Taken) {
        c.item(where, cond.number);
      } else {
        c.flag(where, cond.number);
      }
    }
  }
}

void checkPuzzles(const Checker& c, const LevelData& d) {
  // Shared by the wheel locks, the press-order locks and the tile swap, so one name can't be used
  // by two tables even if they are of different kinds.
  std::set<std::string> names;
  // The checks that the three puzzle kinds have in common. The values are only tested for being
  // present, because their ranges depend on the kind and are checked by the caller.
  auto common = [&](const std::string& table, int zoomView, const std::vector<int>& values,
                    int precondition, int solvedFlag) {
    if (!names.insert(table).second) c.fail(table, "listed twice");
    c.zoom(table, zoomView);
    if (values.empty()) c.fail(table, "no values");
    // 0 means the puzzle has no precondition, while a solved flag is required.
    if (precondition != 0) c.flag(table + " precondition", precondition);
    c.flag(table + " solved flag", solvedFlag);
  };
  for (const WheelLock& w : d.wheelLocks) {
    common(w.table, w.zoomView, w.solution, w.precondition, w.solvedFlag);
    // A form A wheel shows 1..W-1; a form B wheel any of its frames.
    const int highest = w.form == LockForm::A ? w.wrapFrame - 1 : 99;
    // The wheel's top frame is one below its wrap frame, so a wrap frame of 10 allows 1..9. Below
    // 2 no frame would be left, and failing here gives a clearer message than the range check of
    // the solution would.
    if (w.form == LockForm::A && w.wrapFrame < 2) {
      c.fail(w.table, "form A needs a wrap frame of 2 or more, not " + std::to_string(w.wrapFrame));
    }
    // Form B does not use a wrap frame, so it must be left at 0; its solution frames are only held
    // to the broad limit of 99.
    if (w.form == LockForm::B && w.wrapFrame != 0) {
      c.fail(w.table, "form B wheels wrap at their last frame; wrap frame " +
                          std::to_string(w.wrapFrame) + " given");
    }
    for (size_t k = 0; k < w.solution.size(); ++k) {
      c.inRange(w.table + " wheel " + std::to_string(k + 1), "frame", w.solution[k], 1, highest);
    }
    if (w.takesItem != 0) c.item(w.table + " item taken", w.takesItem);
  }
  for (const PressOrderLock& p : d.pressOrderLocks) {
    common(p.table, p.zoomView, p.order, p.precondition, p.solvedFlag);
    c.label(p.table + " success label", p.successLabel);
    if (p.takesItem != 0) c.item(p.table + " item taken", p.takesItem);
    // If the number of buttons is not given, 99 serves as the upper limit. With 4 buttons, an
    // order of 2, 4, 1 passes and a 5 fails.
    const int buttons = p.buttons > 0 ? p.buttons : 99;
    for (size_t k = 0; k < p.order.size(); ++k) {
      c.inRange(p.table + " press " + std::to_string(k + 1), "button", p.order[k], 1, buttons);
    }
  }
  if (d.tileSwap) {
    const TileSwap& t = *d.tileSwap;
    common("tile-swap puzzle", t.zoomView, t.startFrames, t.precondition, t.solvedFlag);
    const size_t n = t.startFrames.size();
    // The three lists describe the same tiles by position, so their lengths must match before
    // neighbours is indexed up to n.
    if (t.solutionFrames.size() != n || t.neighbours.size() != n) {
      c.fail("tile-swap puzzle",
             std::to_string(n) + " start frames, " + std::to_string(t.solutionFrames.size()) +
                 " solution frames, " + std::to_string(t.neighbours.size()) + " neighbour rows");
    }
    for (size_t k = 0; k < n; ++k) {
      const std::string where = "tile-swap puzzle tile " + std::to_string(k + 1);
      if (t.neighbours[k].empty()) c.fail(where, "no neighbour");
      // Neighbours are tile numbers counted from 1, not indexes: in a puzzle of 9 tiles, 9 is
      // valid and 0 is not.
      for (int m : t.neighbours[k]) c.inRange(where, "neighbour", m, 1, static_cast<int>(n));
    }
  }
  for (int i : d.unofferedItems) c.item("items never offered", i);
  // Checked apart from the other puzzles, since it has steps and an end label in place of a list
  // of values.
  if (d.trackWalk) {
    const TrackWalk& t = *d.trackWalk;
    c.zoom("track walk", t.zoomView);
    // Comes before the steps, because this count is the upper limit for the way points in them.
    c.inRange("track walk", "way points", t.wayPoints, 1, 99);
    c.flag("track walk", t.doneFlag);
    c.label("track walk end label", t.endLabel);
    if (t.steps.empty()) c.fail("track walk", "no presses");
    for (size_t k = 0; k < t.steps.size(); ++k) {
      const std::string where = "track walk press " + std::to_string(k + 1);
      // One press may cover several way points, but not none.
      if (t.steps[k].empty()) c.fail(where, "no way point");
      for (int p : t.steps[k]) c.inRange(where, "way point", p, 1, t.wayPoints);
    }
  }
}

}  // namespace

// Throws LevelDataError at the first problem, so later checks may rely on earlier ones: the sizes
// give the limits for all the rest, and the scenes are known to be in order before the arrows are
// compared with them.
void validateLevelData(const LevelData& data) {
  const Checker c(data);
  checkSizes(c, data);
  checkScenes(c, data);
  checkArrows(c, data);
  checkInspections(c, data);
  checkUseRows(c, data);
  checkZoomCompletion(c, data);
  checkPuzzles(c, data);
}

}  // namespace kh::engine
