// The names and labels level 1's content reaches, read off the same tables
// the hooks are bound from.

#include <set>
#include <string>

#include "level1/level1.h"
#include "level1/level1_views.h"

namespace kh::level1 {

namespace {

using engine::LevelData;
using engine::StageSpec;

std::string n(int i) { return std::to_string(i); }
// Item 24 gives "obj24_0".
std::string itemClip(int item) { return "obj" + n(item) + "_0"; }
std::string scenePath(int scene) { return "Clip" + n(scene); }
// The scene comes from the zoom ranges in the level data: view 7 lies in 5..10, so its path is
// "Clip2.m7" and its close-up "Clip2.m7.m7_1".
std::string zoomPath(int view) { return scenePath(sceneOf(view)) + ".m" + n(view); }
std::string closeUpPath(int view) { return zoomPath(view) + ".m" + n(view) + "_1"; }

// Collects the names for one manifest and filters out repeats. It keeps a reference, so the
// manifest must outlive it. An empty label stands for a clip that is needed without any particular
// label.
class Needs {
 public:
  explicit Needs(Manifest& manifest) : manifest_(manifest) {}

  // The origin is not part of the key, so a pair reached from several places keeps the origin of
  // the first call.
  void need(const std::string& path, const std::string& label, const std::string& origin) {
    // The same name is often reached by several stages; list it once.
    if (!seen_.insert(path + "|" + label).second) return;
    manifest_.need(levelData().clipSymbol, path, label, origin);
  }

  // A clip with stages: their labels, every label a skip or trigger moves to,
  // the press spots and the items offered.
  void stages(const std::string& path, const std::vector<StageSpec>& stages,
              const std::string& origin) {
    for (const StageSpec& s : stages) {
      need(path, s.label, origin);
      for (const engine::SkipTo& k : s.skips) need(path, k.label, origin);
      // Flag 0 means the stage has no trigger, so real hit flags have to start at 1.
      if (s.trigger.flag != 0) need(path, s.trigger.label, origin);
      for (const engine::PressSpot& p : s.spots) {
        need(path + "." + p.spot, "", origin);
        if (!p.label.empty()) need(path, p.label, origin);
      }
      // Opening a sub-view uses the fixed names clickmc and "a2", which the stage itself does not
      // carry, so they are added by hand.
      if (!s.subView.empty()) {
        need(path + ".clickmc", "", origin);
        need(path, "a2", origin);
      }
      for (int item : s.offer) need(path + "." + itemClip(item), "", origin);
    }
  }

 private:
  Manifest& manifest_;
  std::set<std::string> seen_;
};

// Covers the three clips of a zoom view: the view m<n>, its closed spot m<n>_2 and its close-up
// m<n>_1. The closed spot is read from its own stages if it has them, as zoom view 25 does, and
// otherwise from the plain closed look.
void addZoomView(Needs& needs, const engine::ZoomViewSpec& z) {
  const int v = z.zoomView;
  const std::string origin = "level 1 zoom view " + n(v);
  const std::string closed = zoomPath(v) + ".m" + n(v) + "_2";
  needs.need(zoomPath(v), "a1", origin);
  needs.need(zoomPath(v), "a2", origin);
  if (z.closedStages.empty()) {
    needs.need(closed, "a1", origin);
    needs.need(closed, "a2", origin);
    for (const engine::SkipTo& later : z.closed.laterLooks) needs.need(closed, later.label, origin);
    for (int item : z.closed.items) needs.need(closed + "." + itemClip(item), "", origin);
  } else {
    needs.stages(closed, z.closedStages, origin);
  }
  // Zoom view 13 also has a lock, but its lockBox is empty and its stages are written out, so it
  // takes this branch.
  if (z.lockBox.lock.empty()) {
    needs.stages(closeUpPath(v), z.closeUp, origin);
    return;
  }
  // A lock box has an empty closeUp list, so its labels and press spot must be named here.
  for (const char* label : {"a1", "a2", "a3", "a4"}) needs.need(closeUpPath(v), label, origin);
  needs.need(closeUpPath(v) + ".clickmc", "", origin);
  for (int item : z.lockBox.rewards) needs.need(closeUpPath(v) + "." + itemClip(item), "", origin);
}

// The wheels and buttons c1..cK of every lock, on its zoom view's close-up.
void addLockPieces(Needs& needs, const LevelData& data) {
  auto pieces = [&](int view, int count) {
    for (int k = 1; k <= count; ++k) {
      needs.need(closeUpPath(view) + ".c" + n(k), "", "level 1 lock of zoom view " + n(view));
    }
  };
  for (const engine::WheelLock& w : data.wheelLocks) {
    pieces(w.zoomView, static_cast<int>(w.solution.size()));
  }
  // The number of buttons counts, not the length of the order: zoom view 14 has twelve presses on
  // two buttons, so only c1 and c2 are listed.
  for (const engine::PressOrderLock& p : data.pressOrderLocks) pieces(p.zoomView, p.buttons);
}

// The drop area hitMc of every clip an item is used on.
void addDropAreas(Needs& needs, const LevelData& data) {
  for (const engine::UseRowEntry& row : data.useRows) {
    const std::string origin = "level 1 use row of item " + n(row.item);
    // Items with noUse(), such as 15, match none of these branches and add nothing.
    if (const auto* closeUps = std::get_if<engine::CloseUpUse>(&row.row)) {
      for (const engine::CloseUpTarget& t : closeUps->targets) {
        needs.need(closeUpPath(t.zoomView) + ".hitMc", "", origin);
      }
    } else if (const auto* spots = std::get_if<engine::SceneUse>(&row.row)) {
      for (const engine::SceneTarget& t : spots->targets) {
        // Scene clips are numbered one below their frame: item 24 is used on frame 2, which gives
        // "Clip1.m26.hitMc".
        needs.need(scenePath(t.frame - 1) + ".m" + n(t.clip) + ".hitMc", "", origin);
      }
    } else if (const auto* views = std::get_if<engine::InspectUse>(&row.row)) {
      for (const engine::InspectTarget& t : views->targets) {
        needs.need("IN_WIN_PAN.in_" + n(t.view) + ".hitMc", "", origin);
      }
    }
  }
}

}  // namespace

void addContentManifest(Manifest& manifest) {
  const LevelData& data = levelData();
  // Without a level the code steps and counters stay empty, but the labels and spots read here are
  // still filled in.
  const Content c = content(nullptr);
  Needs needs(manifest);
  for (const engine::ZoomViewSpec& z : c.zoomViews) addZoomView(needs, z);
  addLockPieces(needs, data);
  for (const engine::SceneInfo& s : data.scenes) {
    for (int m : s.dropSpots) {
      needs.stages(scenePath(s.scene) + ".m" + n(m), c.dropSpot, "level 1 drop spot m" + n(m));
    }
    for (int item : s.items) {
      needs.need(scenePath(s.scene) + "." + itemClip(item), "", "level 1 scene " + s.label);
    }
  }
  // Views are numbered by position, so the content must push its inspections in view order.
  for (size_t k = 1; k <= c.inspections.size(); ++k) {
    const int view = static_cast<int>(k);
    needs.stages("IN_WIN_PAN.in_" + n(view), c.inspections[k - 1],
                 "level 1 inspection view " + n(view));
  }
  addDropAreas(needs, data);
}

}  // namespace kh::level1
