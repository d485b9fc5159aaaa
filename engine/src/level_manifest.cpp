#include "kh/engine/level_manifest.h"

#include <set>
#include <string>

namespace kh::engine {

namespace {

std::string n(int i) { return std::to_string(i); }
std::string itemClip(int item) { return "obj" + n(item) + "_0"; }
std::string scenePath(int scene) { return "Clip" + n(scene); }

class Needs {
 public:
  Needs(Manifest& manifest, const LevelData& data) : manifest_(manifest), data_(data) {}

  [[nodiscard]] std::string level() const { return "level " + n(data_.number); }
  [[nodiscard]] std::string zoomPath(int view) const {
    return scenePath(sceneOfZoomView(data_, view)) + ".m" + n(view);
  }
  [[nodiscard]] std::string closeUpPath(int view) const {
    return zoomPath(view) + ".m" + n(view) + "_1";
  }

  void need(const std::string& path, const std::string& label, const std::string& origin) {
    // The same name is often reached by several stages; list it once.
    if (!seen_.insert(path + "|" + label).second) return;
    manifest_.need(data_.clipSymbol, path, label, origin);
  }

  // A clip with stages: their labels, every label a skip or trigger moves to,
  // the press spots, the items offered and what the words reach.
  void stages(const std::string& path, const std::vector<StageSpec>& stages,
              const std::string& origin) {
    auto reached = [&](const std::string& p, const std::string& label) { need(p, label, origin); };
    for (const StageSpec& s : stages) {
      need(path, s.label, origin);
      for (const SkipTo& k : s.skips) need(path, k.label, origin);
      if (s.trigger.flag != 0) need(path, s.trigger.label, origin);
      for (const PressSpot& p : s.spots) {
        need(path + "." + p.spot, "", origin);
        if (!p.label.empty()) need(path, p.label, origin);
      }
      if (!s.subView.empty()) {
        need(path + ".clickmc", "", origin);
        need(path, "a2", origin);
      }
      for (int item : s.offer) need(path + "." + itemClip(item), "", origin);
      for (const StageWord& w : s.words) {
        if (w.reaches) w.reaches(path, reached);
      }
    }
  }

  void zoomView(const ZoomViewSpec& z) {
    const int v = z.zoomView;
    const std::string origin = level() + " zoom view " + n(v);
    const std::string closed = zoomPath(v) + ".m" + n(v) + "_2";
    need(zoomPath(v), "a1", origin);
    need(zoomPath(v), "a2", origin);
    if (!z.looks.empty()) {
      stages(zoomPath(v), z.looks, origin);
    } else if (z.closedStages.empty()) {
      need(closed, "a1", origin);
      need(closed, "a2", origin);
      for (const SkipTo& later : z.closed.laterLooks) need(closed, later.label, origin);
      for (int item : z.closed.items) need(closed + "." + itemClip(item), "", origin);
    } else {
      stages(closed, z.closedStages, origin);
    }
    if (!z.lockBox) {
      stages(closeUpPath(v), z.closeUp, origin);
      return;
    }
    for (const char* label : {"a1", "a2", "a3", "a4"}) need(closeUpPath(v), label, origin);
    need(closeUpPath(v) + ".clickmc", "", origin);
    for (int item : z.lockBox->rewards) need(closeUpPath(v) + "." + itemClip(item), "", origin);
  }

  // The pieces of every lock, on its zoom view's close-up: wheels and
  // buttons c1..cK, the tile swap's tiles m1..mN, the track walk's token c1
  // and way points s1..sN.
  void lockPieces() {
    auto pieces = [&](int view, const std::string& prefix, int count) {
      for (int k = 1; k <= count; ++k) {
        need(closeUpPath(view) + "." + prefix + n(k), "",
             level() + " lock of zoom view " + n(view));
      }
    };
    for (const WheelLock& w : data_.wheelLocks) {
      pieces(w.zoomView, "c", static_cast<int>(w.solution.size()));
    }
    for (const PressOrderLock& p : data_.pressOrderLocks) pieces(p.zoomView, "c", p.buttons);
    if (const auto& t = data_.tileSwap) {
      pieces(t->zoomView, "m", static_cast<int>(t->startFrames.size()));
    }
    if (const auto& w = data_.trackWalk) {
      pieces(w->zoomView, "c", 1);
      pieces(w->zoomView, "s", w->wayPoints);
    }
  }

  // The drop area hitMc of every clip an item is used on.
  void dropAreas() {
    for (const UseRowEntry& row : data_.useRows) {
      const std::string origin = level() + " use row of item " + n(row.item);
      if (const auto* closeUps = std::get_if<CloseUpUse>(&row.row)) {
        for (const CloseUpTarget& t : closeUps->targets) {
          need(closeUpPath(t.zoomView) + ".hitMc", "", origin);
        }
      } else if (const auto* spots = std::get_if<SceneUse>(&row.row)) {
        for (const SceneTarget& t : spots->targets) {
          need(scenePath(t.frame - 1) + ".m" + n(t.clip) + ".hitMc", "", origin);
        }
      } else if (const auto* views = std::get_if<InspectUse>(&row.row)) {
        for (const InspectTarget& t : views->targets) {
          need("IN_WIN_PAN.in_" + n(t.view) + ".hitMc", "", origin);
        }
      }
    }
  }

 private:
  Manifest& manifest_;
  const LevelData& data_;
  std::set<std::string> seen_;
};

}  // namespace

void addLevelManifest(Manifest& manifest, const LevelData& data) {
  const std::string& sym = data.clipSymbol;
  const std::string origin = "level " + std::to_string(data.number) + " play cycle";
  auto need = [&](const std::string& path, const std::string& label = "") {
    manifest.need(sym, path, label, origin);
  };
  // Labels the level clip's hooks are bound to and moved to.
  need("", "PLAYPAGE");
  for (const SceneInfo& s : data.scenes) need("", s.label);
  need("", "FinalPage");
  // The play page.
  for (const char* name : {"Play_level", "LOADBTN", "rateBtn"}) need(name);
  // What play start and the timers reach on the scene frames.
  for (const char* name : {"RightBtn", "LeftBtn", "UpBtn", "DownBtn", "watch_vid", "HomeMc",
                           "popUp", "called", "PAN_MC.CONT_MC", "Scoretxt", "TimeTxt"}) {
    need(name);
  }
  need("IN_WIN_PAN", "empty");
  // Scenes and navigation: each scene frame's clip, the close-up's close button.
  for (const SceneInfo& s : data.scenes) need("Clip" + std::to_string(s.scene));
  need("CloseBtn");
  // The panel's scroll buttons and the markers the slots are laid out on.
  need("PAN_MC.Up_Arr");
  need("PAN_MC.Down_Arr");
  for (int j = 0; j < data.items; ++j) need("PAN_MC.CONT_MC.nn" + std::to_string(j));
  // The inspection window: one labelled view per inspection view, each with its clip.
  for (int k = 1; k <= data.inspectionViews; ++k) {
    need("IN_WIN_PAN", "a" + std::to_string(k));
    need("IN_WIN_PAN.in_" + std::to_string(k));
  }
  // The in-level dialogs and their buttons.
  for (const char* name : {"HOME_BTN", "HomeMc.hmeYesBtn", "HomeMc.hmeNoBtn", "HINT_BTN",
                           "watch_vid.vid_Btn", "watch_vid.vidNo_Btn", "popUp.okBtn"}) {
    need(name);
  }
  // The panel's slots, which the end of the level switches off.
  for (int i = 1; i <= data.items; ++i) need("PAN_MC.CONT_MC.md" + std::to_string(i));
  // The final page.
  for (const char* name : {"total_txt", "again_btn", "NextLevel"}) need(name);
  // The shell's level-complete advert clip, which the final page resets.
  manifest.need("LevelCompleteAd", "", "a1", origin);
}

void addLevelManifest(Manifest& manifest, const LevelData& data, const LevelContent& content) {
  addLevelManifest(manifest, data);
  Needs needs(manifest, data);
  for (int v = 1; v <= data.zoomViews; ++v) {
    if (const ZoomViewSpec* z = content.zoomView(v)) needs.zoomView(*z);
  }
  needs.lockPieces();
  for (const SceneInfo& s : data.scenes) {
    for (int m : s.dropSpots) {
      if (const DropSpotSpec* d = content.dropSpot(m)) {
        needs.stages(scenePath(s.scene) + ".m" + n(m), d->stages,
                     needs.level() + " drop spot m" + n(m));
      }
    }
    for (int item : s.items) {
      needs.need(scenePath(s.scene) + "." + itemClip(item), "",
                 needs.level() + " scene " + s.label);
    }
  }
  for (const InspectionSpec& v : content.inspections) {
    needs.stages("IN_WIN_PAN.in_" + n(v.view), v.stages,
                 needs.level() + " inspection view " + n(v.view));
  }
  needs.dropAreas();
}

}  // namespace kh::engine
