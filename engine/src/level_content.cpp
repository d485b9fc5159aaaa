// A level's content checked against its data: every stage a hook, a press
// or a drop leads to exists, every lock armed has its data, every item is
// offered in one place.

#include "kh/engine/level_content.h"

#include <algorithm>
#include <map>
#include <set>

namespace kh::engine {

namespace {

std::string n(int i) { return std::to_string(i); }

std::string quoted(const std::string& label) { return "\"" + label + "\""; }

// The checks of one level: each failure names the level, the place (zoom
// view, drop spot, inspection view) and the problem.
class ContentCheck {
 public:
  // Only references to both arguments are kept, so the level data and the content must outlive the
  // check.
  ContentCheck(const LevelData& data, const LevelContent& content)
      : data_(data), content_(content) {}

  // Runs the checks in a fixed order and stops at the first problem, because each failure throws.
  // place_ has to be set before any call that may reach fail(), since fail() puts it in front of
  // the message. The use rows come last because they look into close-ups, drop spots and
  // inspection views and overwrite place_ as they go.
  void run() {
    for (const SceneInfo& s : data_.scenes) {
      // Items lying in a scene claim their place first, so a stage that later offers the same item
      // is the one reported. The place is passed in full here because place_ is still empty.
      for (int item : s.items) offeredAt(item, "scene " + s.label, "level " + n(data_.number));
    }
    std::set<int> views;
    for (const ZoomViewSpec& z : content_.zoomViews) {
      place_ = "level " + n(data_.number) + " zoom view " + n(z.zoomView);
      // insert() reports false in .second when the number was already in the set, which is how a
      // second entry for the same view shows up.
      if (!views.insert(z.zoomView).second) fail("listed twice");
      zoomView(z);
    }
    std::set<int> spots;
    for (const DropSpotSpec& d : content_.dropSpots) {
      place_ = "level " + n(data_.number) + " drop spot m" + n(d.clip);
      if (!spots.insert(d.clip).second) fail("listed twice");
      // The clip may belong to any scene, so all the scenes' lists are searched, and one match is
      // enough.
      bool listed = false;
      for (const SceneInfo& s : data_.scenes) {
        for (int m : s.dropSpots) listed = listed || m == d.clip;
      }
      if (!listed) fail("no scene of the level data lists it as a drop spot");
      // A drop spot belongs to no zoom view, so the word checks receive view 0. Inspection views
      // below pass 0 for the same reason.
      stages("m" + n(d.clip), d.stages, 0);
    }
    std::set<int> inspections;
    for (const InspectionSpec& v : content_.inspections) {
      place_ = "level " + n(data_.number) + " inspection view " + n(v.view);
      if (v.view < 1 || v.view > data_.inspectionViews) {
        fail("outside 1.." + n(data_.inspectionViews));
      }
      if (!inspections.insert(v.view).second) fail("listed twice");
      stages("in_" + n(v.view), v.stages, 0);
      // Follows the stage checks, so the offers compared with the finds have already passed the
      // range and single-place checks.
      inspectionFinds(v);
    }
    useRows();
  }

  // Filled by run(), and empty before it. Maps an item number to the text of the place that offers
  // it; contentGaps() reads it to see which items nobody offers.
  [[nodiscard]] const std::map<int, std::string>& offered() const { return offered_; }

 private:
  [[noreturn]] void fail(const std::string& problem) const {
    throw LevelDataError(place_ + ": " + problem);
  }

  // Item numbers start at 1, so 0 is refused here. Callers run this before offeredAt(), which does
  // no range check of its own.
  void item(int i, const std::string& what) const {
    if (i < 1 || i > data_.items)
      fail(what + ": item " + n(i) + " is outside 1.." + n(data_.items));
  }

  // Item `i` is found at `where`; an item is found in one place only.
  void offeredAt(int i, const std::string& where, const std::string& place) {
    // An item on the unoffered list must not be offered anywhere, which also lets contentGaps()
    // leave it out of the items found nowhere.
    if (std::find(data_.unofferedItems.begin(), data_.unofferedItems.end(), i) !=
        data_.unofferedItems.end()) {
      throw LevelDataError(place + " " + where + ": offers item " + n(i) +
                           ", which the level data says no stage offers");
    }
    // emplace() leaves an existing entry untouched, so it->second still names the first place. The
    // same place may offer an item again without failing: item 5 offered twice by stage "a3" of
    // one clip gives equal texts, while an offer from "a4" of that clip gives a different text and
    // throws.
    auto [it, added] = offered_.emplace(i, place + " " + where);
    if (!added && it->second != place + " " + where) {
      throw LevelDataError(place + " " + where + ": offers item " + n(i) + ", which " + it->second +
                           " offers already");
    }
  }

  void zoomView(const ZoomViewSpec& z) {
    const int v = z.zoomView;
    if (v < 1 || v > data_.zoomViews) fail("outside 1.." + n(data_.zoomViews));
    // Scene numbers start at 1, so 0 can stand for a view that lies in no scene's range.
    const int scene = sceneOfZoomView(data_, v);
    if (scene == 0) fail("no scene's zoom-view range holds it");
    // Naming the scene is optional in the content. When it is named, it must be the label of the
    // scene whose range holds the view, which catches a view written under the wrong scene.
    if (!z.scene.empty()) {
      for (const SceneInfo& s : data_.scenes) {
        if (s.scene == scene && s.label != z.scene) {
          fail("written in scene " + quoted(z.scene) + ", but it lies in scene " + quoted(s.label));
        }
      }
    }
    // The closed spot's items must be valid numbers whatever is done with them, but they claim a
    // place only under ClosedItems::Offer. Under another setting, the same item can still be
    // offered elsewhere.
    for (int i : z.closed.items) item(i, "closed spot");
    if (z.closed.itemsDo == ClosedItems::Offer) {
      for (int i : z.closed.items) offeredAt(i, "closed spot m" + n(v) + "_2", place_);
    }
    // One zoom view has up to three clips, each with its own set of labels. For view 3 they are
    // m3_1 for the close-up, m3_2 for the closed stages and m3 for the looks.
    const std::string closeUp = "m" + n(v) + "_1";
    if (z.lockBox) {
      if (!z.closeUp.empty())
        fail("close-up stages and a lock box: a close-up has one or the other");
      // Exactly one lock must exist for the view. lockProblem() counts a track walk as a lock, so
      // a view with just a track walk passes here and needs the separate refusal that follows.
      const std::string problem = lockProblem(data_, v);
      if (!problem.empty()) fail("lock box: " + problem);
      if (trackWalkOf(data_, v)) fail("lock box: a track walk is armed on its stage (armLock)");
      // Rewards count as offered at the close-up's "a4", although no stage list spells that out,
      // so a stage elsewhere offering the same item is caught as a second place.
      for (int i : z.lockBox->rewards) {
        item(i, "lock box reward");
        offeredAt(i, closeUp + " " + quoted("a4"), place_);
      }
    } else if (z.closeUp.empty()) {
      fail("no close-up stages and no lock box");
    }
    // With a lock box the close-up list is empty by now, so this call has nothing to check.
    stages(closeUp, z.closeUp, v);
    stages("m" + n(v) + "_2", z.closedStages, v);
    stages("m" + n(v), z.looks, v);
    // Looks are optional, but once there are any, "a1" must be among them and "a2" must not, as
    // that label stands for the open close-up.
    if (!z.looks.empty()) {
      bool closedLook = false;
      for (const StageSpec& s : z.looks) {
        if (s.label == "a2") fail("m" + n(v) + " \"a2\" is the open close-up, not a closed look");
        closedLook = closedLook || s.label == "a1";
      }
      if (!closedLook) fail("closed looks on m" + n(v) + " without the \"a1\" that chooses them");
    }
    // Cross-checks the content's own notes of item use against the use rows. The comparison runs
    // from content to data: a use row target without a matching note is not reported here.
    for (const UsedHere& u : z.used) {
      if (!usedOn(u.item, u.flag, v, u.label)) {
        fail("item " + n(u.item) + " is used here at " + quoted(u.label) + " with flag " +
             n(u.flag) + ", but its use row says otherwise");
      }
    }
  }

  // Flag, view and label must all match on the same target; a row with the right flag on one
  // target and the right label on another does not count. Rows that are not a CloseUpUse can't
  // match, so a drop on a scene clip or in an inspection view gives false.
  bool usedOn(int i, int flag, int view, const std::string& label) const {
    for (const UseRowEntry& row : data_.useRows) {
      if (row.item != i) continue;
      if (const auto* use = std::get_if<CloseUpUse>(&row.row)) {
        for (const CloseUpTarget& t : use->targets) {
          if (t.flag == flag && t.zoomView == view && t.label == label) return true;
        }
      }
    }
    return false;
  }

  // The stages of one clip: every skip, trigger and press leads to a stage
  // of the clip, every word has what it needs, every offer is the only one.
  void stages(const std::string& clip, const std::vector<StageSpec>& list, int view) {
    // All labels are gathered before any link is checked, so a stage may lead to one listed after
    // it. Labels need to be unique within one clip only; another clip can have its own "a1".
    std::set<std::string> labels;
    for (const StageSpec& s : list) {
      if (s.label.empty()) fail(clip + ": a stage without a label");
      if (!labels.insert(s.label).second) fail(clip + " " + quoted(s.label) + ": listed twice");
    }
    auto leadsTo = [&](const StageSpec& s, const std::string& what, const std::string& label) {
      if (!labels.count(label)) {
        fail(clip + " " + quoted(s.label) + ": " + what + " " + quoted(label) +
             ", which is no stage of " + clip);
      }
    };
    for (const StageSpec& s : list) {
      for (const SkipTo& k : s.skips) leadsTo(s, "skips to", k.label);
      // Flag 0 means the stage has no trigger, so its trigger label is not looked at.
      if (s.trigger.flag != 0) leadsTo(s, "plays from", s.trigger.label);
      for (const PressSpot& p : s.spots)
        leadsTo(s, "its press spot " + p.spot + " leads to", p.label);
      // A sub-view opens at the fixed label "a2", so a clip that has one must contain a stage of
      // that name.
      if (!s.subView.empty()) leadsTo(s, "its sub-view opens at", "a2");
      for (const StageWord& w : s.words) {
        // A word without a check counts as having no problem. Otherwise the check returns the
        // problem as text, and an empty text means the word has what it needs in the data for this
        // view.
        const std::string problem = w.check ? w.check(data_, view) : std::string();
        if (!problem.empty()) fail(clip + " " + quoted(s.label) + ": " + problem);
      }
      for (int i : s.offer) {
        item(i, clip + " " + quoted(s.label));
        offeredAt(i, clip + " " + quoted(s.label), place_);
      }
    }
  }

  // Makes sure that what the level data says is found in this view is also offered by one of its
  // stages. It does not test the reverse, so a stage may offer an item that is not among the
  // finds.
  void inspectionFinds(const InspectionSpec& v) {
    for (const InspectionView& iv : data_.inspections) {
      if (iv.view != v.view) continue;
      // codes and entries are parallel lists. Stopping at the shorter one keeps the indexes valid
      // even if validateLevelData(), which demands equal lengths, has not been run on this data.
      for (size_t j = 0; j < iv.finds.codes.size() && j < iv.finds.entries.size(); ++j) {
        const int i = iv.finds.entries[j];
        // Only code 0 marks its entry as an item number; with code 1 the entry is 0 and names
        // nothing.
        if (iv.finds.codes[j] != 0) continue;
        bool offers = false;
        for (const StageSpec& s : v.stages) {
          for (int o : s.offer) offers = offers || o == i;
        }
        if (!offers) fail("the level data finds item " + n(i) + " here, but no stage offers it");
      }
    }
  }

  // A drop plays its target on from the label it hit: that stage must be one
  // the clip has, and must hold there without arming anything.
  void useRows() {
    for (const UseRowEntry& row : data_.useRows) {
      const std::string use = "item " + n(row.item) + "'s use row";
      // Passes if the stage with this label stops and has neither press spots nor a sub-view.
      // Labels are unique within a clip by now, as stages() has run over these lists, so the first
      // match settles it. Reaching the end of the loop means the label does not exist.
      auto lands = [&](const std::vector<StageSpec>& list, const std::string& clip,
                       const std::string& label) {
        for (const StageSpec& s : list) {
          if (s.label != label) continue;
          if (s.go != Go::Stop)
            fail(use + " hits " + clip + " at " + quoted(label) + ", which plays on");
          if (!s.spots.empty() || !s.subView.empty()) {
            fail(use + " hits " + clip + " at " + quoted(label) + ", which arms a press spot");
          }
          return;
        }
        fail(use + " hits " + clip + " at " + quoted(label) + ", which is no stage of " + clip);
      };
      // Only where the target's stages are written.
      auto target = [&](const std::vector<StageSpec>* stages, const std::string& place,
                        const std::string& clip, const std::string& label) {
        // Null means that the target has no stages to compare with, which is no error here.
        // contentGaps() lists zoom views, drop spots and inspection views that have none.
        if (!stages) return;
        // Without this, a failure would be blamed on whichever place was checked last.
        place_ = "level " + n(data_.number) + " " + place;
        lands(*stages, clip, label);
      };
      // A NoUse row matches none of the three branches and needs no check.
      if (const auto* closeUps = std::get_if<CloseUpUse>(&row.row)) {
        for (const CloseUpTarget& t : closeUps->targets) {
          const ZoomViewSpec* z = content_.zoomView(t.zoomView);
          // A view with a lock box has no close-up stages of its own, so a drop there can't be
          // compared with a label and is skipped like an unwritten view.
          target(z && !z->lockBox ? &z->closeUp : nullptr, "zoom view " + n(t.zoomView),
                 "m" + n(t.zoomView) + "_1", t.label);
        }
      } else if (const auto* scenes = std::get_if<SceneUse>(&row.row)) {
        for (const SceneTarget& t : scenes->targets) {
          const DropSpotSpec* d = content_.dropSpot(t.clip);
          target(d ? &d->stages : nullptr, "drop spot m" + n(t.clip), "m" + n(t.clip), t.label);
        }
      } else if (const auto* views = std::get_if<InspectUse>(&row.row)) {
        for (const InspectTarget& t : views->targets) {
          const InspectionSpec* v = content_.inspection(t.view);
          target(v ? &v->stages : nullptr, "inspection view " + n(t.view), "in_" + n(t.view),
                 t.label);
        }
      }
    }
  }

  const LevelData& data_;
  const LevelContent& content_;
  // The prefix of the next failure, kept up to date by run() and useRows().
  std::string place_;
  std::map<int, std::string> offered_;
};

// The row of `rows` whose `key` is `value`, or null.
template <class Row>
const Row* rowOf(const std::vector<Row>& rows, int Row::*key, int value) {
  // The first match wins. The result points into the vector, so adding rows to it later can leave
  // that pointer dangling.
  for (const Row& row : rows) {
    if (row.*key == value) return &row;
  }
  return nullptr;
}

// Words are compared by name, the name being taken from armLockWord() itself so that the two can't
// drift apart.
bool armsLock(const std::vector<StageSpec>& stages) {
  for (const StageSpec& s : stages) {
    for (const StageWord& w : s.words) {
      if (w.name == armLockWord().name) return true;
    }
  }
  return false;
}

}  // namespace

// The list is taken by value, so its elements can be moved out without touching a list the caller
// keeps. Returning *this lets calls be chained. Duplicates are accepted here and refused later by
// validateContent().
LevelContent& LevelContent::add(std::vector<ZoomViewSpec> views) {
  for (ZoomViewSpec& z : views) zoomViews.push_back(std::move(z));
  return *this;
}

LevelContent& LevelContent::add(ZoomViewSpec view) {
  zoomViews.push_back(std::move(view));
  return *this;
}

// Null when the view has no entry. The pointer goes into zoomViews, so don't hold it across a call
// to add().
const ZoomViewSpec* LevelContent::zoomView(int view) const {
  return rowOf(zoomViews, &ZoomViewSpec::zoomView, view);
}

const DropSpotSpec* LevelContent::dropSpot(int clip) const {
  return rowOf(dropSpots, &DropSpotSpec::clip, clip);
}

const InspectionSpec* LevelContent::inspection(int view) const {
  return rowOf(inspections, &InspectionSpec::view, view);
}

// Both ends of a scene's range belong to it: with ranges 1..3 and 4..7, view 4 gives the second
// scene. Views outside the ranges give 0.
int sceneOfZoomView(const LevelData& data, int view) {
  for (const SceneInfo& s : data.scenes) {
    if (view >= s.firstZoom && view <= s.lastZoom) return s.scene;
  }
  return 0;
}

const WheelLock* wheelLockOf(const LevelData& data, int zoomView) {
  for (const WheelLock& w : data.wheelLocks) {
    if (w.zoomView == zoomView) return &w;
  }
  return nullptr;
}

const PressOrderLock* pressOrderLockOf(const LevelData& data, int zoomView) {
  for (const PressOrderLock& p : data.pressOrderLocks) {
    if (p.zoomView == zoomView) return &p;
  }
  return nullptr;
}

// The level data holds at most one tile swap, as an optional. The result points inside data and is
// null if there is none or it sits on another view.
const TileSwap* tileSwapOf(const LevelData& data, int zoomView) {
  return data.tileSwap && data.tileSwap->zoomView == zoomView ? &*data.tileSwap : nullptr;
}

const TrackWalk* trackWalkOf(const LevelData& data, int zoomView) {
  return data.trackWalk && data.trackWalk->zoomView == zoomView ? &*data.trackWalk : nullptr;
}

// Gives 0 when the view has no lock, which can't be mistaken for a flag because hit flags start at
// 1. The order of the lookups matters only if a view has several locks, and lockProblem() reports
// that case.
int lockSolvedFlag(const LevelData& data, int zoomView) {
  if (const WheelLock* w = wheelLockOf(data, zoomView)) return w->solvedFlag;
  if (const PressOrderLock* p = pressOrderLockOf(data, zoomView)) return p->solvedFlag;
  if (const TileSwap* t = tileSwapOf(data, zoomView)) return t->solvedFlag;
  if (const TrackWalk* t = trackWalkOf(data, zoomView)) return t->doneFlag;
  return 0;
}

// Returns an empty text if the view has exactly one lock. Wheel and press-order locks are counted
// in full instead of through wheelLockOf() and pressOrderLockOf(), which stop at the first match
// and would hide a second lock of the same kind. Two wheel locks on view 3, for example, give "2
// locks".
std::string lockProblem(const LevelData& data, int zoomView) {
  int locks = 0;
  for (const WheelLock& w : data.wheelLocks) locks += w.zoomView == zoomView ? 1 : 0;
  for (const PressOrderLock& p : data.pressOrderLocks) locks += p.zoomView == zoomView ? 1 : 0;
  locks += tileSwapOf(data, zoomView) ? 1 : 0;
  locks += trackWalkOf(data, zoomView) ? 1 : 0;
  if (locks == 0) {
    return "the level data has no wheel or press-order lock, tile swap or track walk for zoom "
           "view " +
           n(zoomView);
  }
  if (locks > 1) return "the level data has " + n(locks) + " locks for zoom view " + n(zoomView);
  return {};
}

// Throws LevelDataError at the first contradiction. Places that merely have no stages yet pass;
// contentGaps() is the one to list them.
void validateContent(const LevelData& data, const LevelContent& content) {
  ContentCheck(data, content).run();
}

// Lists what is still absent instead of throwing for it. The full check runs first and can still
// throw, so the list is built only from content that agrees with the data.
std::vector<std::string> contentGaps(const LevelData& data, const LevelContent& content) {
  ContentCheck check(data, content);
  check.run();
  std::vector<std::string> gaps;
  const std::string level = "level " + n(data.number);
  for (int v = 1; v <= data.zoomViews; ++v) {
    if (!content.zoomView(v)) gaps.push_back(level + " zoom view " + n(v) + ": no stages");
  }
  for (const SceneInfo& s : data.scenes) {
    for (int m : s.dropSpots) {
      // Walks the scenes' lists, so a clip listed by two scenes is named twice.
      if (!content.dropSpot(m)) gaps.push_back(level + " drop spot m" + n(m) + ": no stages");
    }
  }
  for (int k = 1; k <= data.inspectionViews; ++k) {
    if (!content.inspection(k)) gaps.push_back(level + " inspection view " + n(k) + ": no stages");
  }
  for (int i = 1; i <= data.items; ++i) {
    const bool unoffered = std::find(data.unofferedItems.begin(), data.unofferedItems.end(), i) !=
                           data.unofferedItems.end();
    // Relies on run() having filled offered(). Items that the data marks as unoffered are no gap.
    if (!unoffered && !check.offered().count(i)) {
      gaps.push_back(level + " item " + n(i) + ": found nowhere");
    }
  }
  // A lock counts as armed if its view has a lock box or if a stage in any of its three clips
  // carries the arming word. A view without content is not armed, so it can appear twice in the
  // list: once for its stages and once for its lock.
  auto armed = [&](int view) {
    const ZoomViewSpec* z = content.zoomView(view);
    return z &&
           (z->lockBox || armsLock(z->closeUp) || armsLock(z->closedStages) || armsLock(z->looks));
  };
  for (const WheelLock& w : data.wheelLocks) {
    if (!armed(w.zoomView)) gaps.push_back(level + " " + w.table + ": never armed");
  }
  for (const PressOrderLock& p : data.pressOrderLocks) {
    if (!armed(p.zoomView)) gaps.push_back(level + " " + p.table + ": never armed");
  }
  if (data.tileSwap && !armed(data.tileSwap->zoomView)) {
    gaps.push_back(level + " tile swap of zoom view " + n(data.tileSwap->zoomView) +
                   ": never armed");
  }
  if (data.trackWalk && !armed(data.trackWalk->zoomView)) {
    gaps.push_back(level + " track walk of zoom view " + n(data.trackWalk->zoomView) +
                   ": never armed");
  }
  return gaps;
}

}  // namespace kh::engine
