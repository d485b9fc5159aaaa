// Scene navigation and zoom views: the scene arrows, the scene hooks, and
// opening, re-opening and closing the zoom views of a scene with their
// stacking order and completion.

#include <string>

#include "kh/engine/level_base.h"

namespace kh::engine {

namespace {

// The values also index GME_VIS_BTNARR and the rows of GME_LBLARR and GME_BTNARR, and are stored
// as each arrow's "num", so renumbering them means reordering those tables too.
enum Arrow { kRight = 1, kLeft = 2, kUp = 3, kDown = 4 };

// Shares ownership with the object's existing owners instead of starting a second count. Null and
// anything that is not a clip give null.
ClipRef asClipRef(DisplayObject* obj) {
  if (!obj || !obj->asClip()) return nullptr;
  return std::static_pointer_cast<Clip>(obj->shared_from_this());
}

}  // namespace

// --- arrows ----------------------------------------------------------------------------

void LevelBase::BTN_PROCESS_FUN() {
  for (int k = kRight; k <= kDown; ++k) {
    const ClipRef& arrow = GME_VIS_BTNARR[k];
    if (!arrow) continue;
    arrow->buttonMode = true;
    // All arrows share one handler, which reads this number back to tell which was pressed.
    values.set(*arrow, "num", k);
    wire(*arrow, EventType::Press, "BTN_PROC_ARR", [this](const Event& e) { BTN_PROC_ARR(e); });
  }
}

void LevelBase::BTN_PROC_ARR(const Event& event) {
  if (!event.currentTarget) return;
  const int k = num(*event.currentTarget);
  if (k == kRight || k == kLeft) {
    // Cleared before the move so that CLIP_SCENE_FUN, on the scene reached, arms the closed zoom
    // views instead of re-opening one.
    GME_TOPCOUNT = 0;
    if (!GME_LBLARR.has(GME_FRAME) || !GME_LBLARR[GME_FRAME]) return;
    const std::string label = (*GME_LBLARR[GME_FRAME])[k].label;
    if (!label.empty()) GAME_LEVEL->gotoAndStop(label);
  } else if (k == kDown) {
    DOWN_SET_FUN();
  }
}

void LevelBase::BTN_VISIBLE_FUN() {
  const bool rowKnown = GME_BTNARR.has(GME_FRAME) && GME_BTNARR[GME_FRAME].has_value();
  for (int k = kRight; k <= kDown; ++k) {
    const ClipRef& arrow = GME_VIS_BTNARR.has(k) ? GME_VIS_BTNARR[k] : nullptr;
    if (!arrow) continue;
    // With no zoom view open, Down is hidden and the others follow the frame's row, staying hidden
    // if it has none. With one open, Down is the only arrow shown, so the view must be closed
    // before leaving the scene by an arrow.
    if (GME_TOPCOUNT == 0) {
      arrow->visible = k != kDown && rowKnown && (*GME_BTNARR[GME_FRAME])[k] == 1;
    } else {
      arrow->visible = k == kDown;
    }
  }
  if (ClipRef close = levelChild("CloseBtn")) {
    close->visible = false;
    close->buttonMode = true;
    if (data().navigationLeavesTabOrder) close->tabEnabled = false;
    wire(*close, EventType::Press, "CLOSE_BTN_FUN", [this](const Event& e) { CLOSE_BTN_FUN(e); });
  }
  markWayBack();
  if (data().navigationLeavesTabOrder) {
    for (const ClipRef& arrow : GME_VIS_BTNARR.entries()) {
      if (arrow) arrow->tabEnabled = false;
    }
  }
}

// --- scene hooks -----------------------------------------------------------------------

ClipRef LevelBase::sceneClip() const {
  for (const SceneInfo& s : data().scenes) {
    if (s.frame == GAME_LEVEL->currentFrame()) return levelChild("Clip" + std::to_string(s.scene));
  }
  return nullptr;
}

// Sets up a scene on arrival and again whenever its hook reruns. GME_TOPCOUNT picks the path:
// above 0 the open zoom view is shown again, otherwise the scene's views are armed for pressing.
void LevelBase::CLIP_SCENE_FUN(int scene) {
  const SceneInfo* info = nullptr;
  for (const SceneInfo& s : data().scenes) {
    if (s.scene == scene) info = &s;
  }
  if (!info) return;
  GAME_LEVEL->gotoAndStop(info->label);
  // Must be current before BTN_VISIBLE_FUN, which looks up the arrow row by GME_FRAME.
  GME_FRAME = GAME_LEVEL->currentFrame();
  BTN_VISIBLE_FUN();
  ClipRef sceneMc = levelChild("Clip" + std::to_string(scene));
  if (GME_TOPCOUNT > 0) {
    // Fetched by number from the scene clip, so GME_CLIP refers to the child now on show;
    // GME_TOPCOUNT 3 gives "m3".
    GME_CLIP = sceneMc ? sceneMc->childClip("m" + std::to_string(GME_TOPCOUNT)) : nullptr;
    ZOOM_RE_SET_FUN(sceneMc);
  } else if (sceneMc) {
    ZOOM_CALL_FUN(sceneMc, info->firstZoom, info->lastZoom);
  }
  ZOOM_SHOTS_FUN(scene);
  if (sceneMc && !info->items.empty()) SINGLE_OBJECT_PROC_FUN(sceneMc, info->items);
  HINT_HOME_FUN();
}

void LevelBase::ZOOM_SHOTS_FUN(int scene) {
  ClipRef sceneMc = levelChild("Clip" + std::to_string(scene));
  if (!sceneMc) return;
  for (const SceneInfo& s : data().scenes) {
    if (s.scene != scene) continue;
    for (int n = s.firstZoom; n <= s.lastZoom; ++n) {
      // Numbers that do not fit Z_CLIP are skipped: with a size of 10, only slots 1 to 9 are
      // written.
      if (n >= 1 && n < static_cast<int>(Z_CLIP.size())) {
        Z_CLIP[static_cast<size_t>(n)] = sceneMc->childClip("m" + std::to_string(n));
      }
    }
    for (int m : s.dropSpots) {
      if (m >= 1 && m < static_cast<int>(Z_CLIP.size())) {
        Z_CLIP[static_cast<size_t>(m)] = sceneMc->childClip("m" + std::to_string(m));
      }
      if (const DropSpotSpec* spot = content_.dropSpot(m)) {
        bindStages(sceneMc->childClip("m" + std::to_string(m)),
                   "Z_" + std::to_string(m) + "_CLIP_FUN_", spot->stages);
      }
    }
  }
  bindZoomViews(scene, content_.zoomViews);
}

// --- zoom views ------------------------------------------------------------------------

void LevelBase::ZOOM_CALL_FUN(const ClipRef& sceneMc, int first, int last) {
  if (GME_TOPCOUNT != 0 || !sceneMc) return;
  for (int n = first; n <= last; ++n) {
    ClipRef view = sceneMc->childClip("m" + std::to_string(n));
    if (!view) continue;
    view->stop();
    values.set(*view, "num", n);
    // The stacking position before any press; ZOOM_PRESS_FUN copies it to GME_ID so that
    // DOWN_SET_FUN can put the view back.
    values.set(*view, "ind", sceneMc->childIndex(*view));
    // Runs before COMPLETE_ARR is read below, so a view whose last condition has just been met is
    // disarmed in this same pass.
    ZOOM_CHECK_FUN(n);
    if (data().navigationLeavesTabOrder) view->tabEnabled = false;
    if (COMPLETE_ARR.has(n) && COMPLETE_ARR[n] == 1) {
      view->buttonMode = false;
      unwire(*view, EventType::Press, "ZOOM_PRESS_FUN");
    } else {
      view->buttonMode = true;
      wire(*view, EventType::Press, "ZOOM_PRESS_FUN",
           [this](const Event& e) { ZOOM_PRESS_FUN(e); });
    }
  }
}

void LevelBase::ZOOM_CHECK_FUN(int view) {
  if (view < 1 || view > static_cast<int>(data().zoomCompletion.size())) return;
  if (!COMPLETE_ARR.has(view)) return;
  const std::vector<Condition>& conditions = data().zoomCompletion[view - 1].conditions;
  int met = 0;
  for (const Condition& c : conditions) {
    if (c.kind == Condition::Kind::Taken ? takenIs(c.number) : hitIs(c.number)) ++met;
  }
  // An empty condition list never completes a view. With two conditions, one met leaves the entry
  // as it was and two set it to 1; nothing here sets it back.
  if (met != 0 && met == static_cast<int>(conditions.size())) COMPLETE_ARR[view] = 1;
}

void LevelBase::ZOOM_PRESS_FUN(const Event& event) {
  ClipRef view = asClipRef(event.currentTarget);
  if (!view) return;
  GME_CLIP = view;
  view->buttonMode = false;
  unwire(*view, EventType::Press, "ZOOM_PRESS_FUN");
  // The close-up's hook runs inside this move.
  view->gotoAndStop(2);
  // Assigned after the move, so a hook running inside it still sees the old GME_TOPCOUNT and
  // GME_ID. BTN_VISIBLE_FUN needs the new count to switch to the Down arrow.
  GME_TOPCOUNT = num(*view);
  GME_ID = ind(*view);
  if (Clip* parent = view->parent()) parent->moveToTop(view);
  BTN_VISIBLE_FUN();
}

// Shows the open view again without a press. GME_ID is left alone, so Down still restores the
// position recorded when the view was opened.
void LevelBase::ZOOM_RE_SET_FUN(const ClipRef& /*sceneClip*/) {
  if (!GME_CLIP) return;
  GME_CLIP->buttonMode = false;
  unwire(*GME_CLIP, EventType::Press, "ZOOM_PRESS_FUN");
  GME_CLIP->gotoAndStop(2);
  if (Clip* parent = GME_CLIP->parent()) parent->moveToTop(GME_CLIP);
  BTN_VISIBLE_FUN();
}

void LevelBase::DOWN_SET_FUN() {
  // An open sub-view takes the first Down press and only returns to "a1"; the zoom view stays open
  // until a second press. The local copy holds the clip while its hook runs.
  if (DOWN_CLIP) {
    // The close-up's "a1" hook runs inside this move.
    ClipRef subView = DOWN_CLIP;
    subView->gotoAndStop("a1");
    DOWN_CLIP = nullptr;
    return;
  }
  if (GME_TOPCOUNT == 0 && !GME_CLIP) return;
  if (ClipRef view = GME_CLIP) {
    if (Clip* parent = view->parent()) parent->setChildIndex(view, GME_ID);
    // The closed spot's hook runs inside this move.
    view->gotoAndStop(1);
  }
  // Reset before the calls below: BTN_VISIBLE_FUN hides Down only at 0, and ZOOM_CALL_FUN arms
  // nothing while a view counts as open.
  GME_TOPCOUNT = 0;
  GME_ID = 0;
  GME_CLIP = nullptr;
  BTN_VISIBLE_FUN();
  // The scene shown runs its hook again at the end of the frame step and
  // re-arms its zoom views, the one just closed included.
  CLIP_PROCESS_FUN();
}

}  // namespace kh::engine
