// Using items by drag and drop: the press-down on a slot, the drag image
// following the finger, and the release that tests the item's use row.

#include "kh/engine/level_base.h"

namespace kh::engine {

namespace {

constexpr const char* kEmpty = "empty";
constexpr const char* kDropArea = "hitMc";

bool overlaps(const ClipRef& dragImage, const ClipRef& target) {
  if (!dragImage || !target) return false;
  ObjectRef area = target->child(kDropArea);
  return area && dragImage->hitTestObject(*area);
}

}  // namespace

Point LevelBase::pointerInLevel() const {
  return GAME_LEVEL->stageToLocal(context_.stage->pointer());
}

std::string LevelBase::windowLabel() const {
  return GME_IW_CLIP ? GME_IW_CLIP->currentLabel() : kEmpty;
}

// --- press-down and following --------------------------------------------------------------

void LevelBase::PAN_DOWN_FUN(const ClipRef& slot, int item) {
  GME_DRAG_CLIP = slot;
  dragItem_ = item;
  GME_IN_WIN_PRESSED = false;
  GME_IN_WIN_NUM = 0;
  for (int k = 1; k <= GME_IN_WIN_ARR.count(); ++k) {
    if (GME_IN_WIN_ARR[k] == item && !shell_.HOME_PRESSED && GME_IW_CLIP &&
        (windowLabel() == kEmpty || GME_IW_CLIP->currentFrame() == k)) {
      GME_IN_WIN_PRESSED = true;
      GME_IN_WIN_NUM = k;
      break;
    }
  }
  if (GME_IN_WIN_PRESSED) {
    openInspectionView(GME_IN_WIN_NUM);
    return;
  }
  if (!OBJECT_PROC_ARR.has(item) || useKind(OBJECT_PROC_ARR[item]) == 0 || shell_.HOME_PRESSED) {
    return;
  }
  PAN_PRESSED = true;
  if (GME_CAL_CLIP) {
    GME_CAL_CLIP->gotoAndStop(item);
    const Point p = pointerInLevel();
    GME_CAL_CLIP->x = p.x;
    GME_CAL_CLIP->y = p.y;
  }
  if (slot) slot->visible = false;
  // On the level clip itself, so a release over any of its children counts.
  wire(*GAME_LEVEL, EventType::EnterFrame, "PAN_ENTER_FUN",
       [this](const Event&) { PAN_ENTER_FUN(); });
  wire(*GAME_LEVEL, EventType::Release, "PAN_UP_FUN", [this](const Event&) { PAN_UP_FUN(); });
}

void LevelBase::PAN_ENTER_FUN() {
  if (!PAN_PRESSED || !GME_CAL_CLIP) return;
  Clip& image = *GME_CAL_CLIP;
  const Point p = pointerInLevel();
  image.x += (p.x - image.x) * kFollowShare;
  image.y += (p.y - image.y) * kFollowShare;
  if (image.x >= Stage::kWidth || image.x <= 0 || image.y >= Stage::kHeight || image.y <= 0) {
    // Cancelled at the stage edge; the handlers stay until the release.
    PAN_PRESSED = false;
    image.gotoAndStop(1);
    image.x = kDragPark.x;
    image.y = kDragPark.y;
    if (GME_DRAG_CLIP) GME_DRAG_CLIP->visible = true;
  }
}

void LevelBase::PAN_UP_FUN() {
  PAN_PRESSED = false;
  // A cancelled drag still tests its targets, with the image parked off the
  // stage where it cannot hit.
  if (OBJECT_PROC_ARR.has(dragItem_)) {
    const int kind = useKind(OBJECT_PROC_ARR[dragItem_]);
    if (kind == 1) MC_HIT_FUN();
    if (kind == 2) IW_HIT_FUN();
  }
  if (GME_CAL_CLIP) {
    GME_CAL_CLIP->gotoAndStop(1);
    GME_CAL_CLIP->x = kDragPark.x;
    GME_CAL_CLIP->y = kDragPark.y;
  }
  unwire(*GAME_LEVEL, EventType::EnterFrame, "PAN_ENTER_FUN");
  unwire(*GAME_LEVEL, EventType::Release, "PAN_UP_FUN");
}

// --- drop handlers ------------------------------------------------------------------------

namespace {

// The target that passed all conditions of its shape: the clip whose label
// was tested, and its hit flag.
struct Hit {
  ClipRef target;
  int flag{0};
};

// A hit sets the flag, takes the input lock and plays the target on into its
// animation; a single-use item leaves the panel. A miss shows the slot again.
void applyDrop(LevelBase& level, const Hit& hit, int targets, int item) {
  if (!hit.target) {
    if (level.GME_DRAG_CLIP) level.GME_DRAG_CLIP->visible = true;
    return;
  }
  level.HIT_ID_ARR[hit.flag] = 1;
  level.DisabledFunc();
  hit.target->gotoAndPlay(hit.target->currentFrame() + 1);
  if (targets == 1) {
    if (level.GME_DRAG_CLIP) level.GME_DRAG_CLIP->visible = true;
    level.OBJECT_SPLICE_FUN(item);
  }
}

bool freshFlag(const Table<int>& flags, int flag) { return flags.has(flag) && flags[flag] == 0; }

}  // namespace

void LevelBase::MC_HIT_FUN() {
  if (!OBJECT_PROC_ARR.has(dragItem_)) return;
  const UseRow& row = OBJECT_PROC_ARR[dragItem_];
  const bool windowEmpty = windowLabel() == kEmpty;
  Hit hit;
  if (const auto* closeUps = std::get_if<CloseUpUse>(&row)) {
    for (const CloseUpTarget& t : closeUps->targets) {
      if (GME_TOPCOUNT != t.zoomView || !GME_CLIP || GME_CLIP->currentFrame() != 2) continue;
      ClipRef closeUp = GME_CLIP->childClip("m" + std::to_string(t.zoomView) + "_1");
      if (!closeUp || closeUp->currentLabel() != t.label || !overlaps(GME_CAL_CLIP, closeUp) ||
          !windowEmpty || !freshFlag(HIT_ID_ARR, t.flag)) {
        continue;
      }
      hit = {closeUp, t.flag};
      break;
    }
  } else if (const auto* spots = std::get_if<SceneUse>(&row)) {
    for (const SceneTarget& t : spots->targets) {
      // A target whose scene is not showing is skipped.
      if (GAME_LEVEL->currentFrame() != t.frame || GME_TOPCOUNT != 0) continue;
      ClipRef scene = levelChild("Clip" + std::to_string(t.frame - 1));
      ClipRef spot = scene ? scene->childClip("m" + std::to_string(t.clip)) : nullptr;
      if (!spot || spot->currentLabel() != t.label || !overlaps(GME_CAL_CLIP, spot) ||
          !windowEmpty || !freshFlag(HIT_ID_ARR, t.flag)) {
        continue;
      }
      hit = {spot, t.flag};
      break;
    }
  } else {
    return;  // not a row of use kind 1: the slot stays as it is
  }
  applyDrop(*this, hit, targetCount(row), dragItem_);
}

void LevelBase::IW_HIT_FUN() {
  if (!OBJECT_PROC_ARR.has(dragItem_)) return;
  const auto* use = std::get_if<InspectUse>(&OBJECT_PROC_ARR[dragItem_]);
  if (!use) return;
  Hit hit;
  for (const InspectTarget& t : use->targets) {
    if (!GME_IW_CLIP || GME_IW_CLIP->currentFrame() != t.view || windowLabel() == kEmpty) continue;
    ClipRef view = GME_IW_CLIP->childClip("in_" + std::to_string(t.view));
    if (!view || view->currentLabel() != t.label || !overlaps(GME_CAL_CLIP, view) ||
        !freshFlag(HIT_ID_ARR, t.flag)) {
      continue;
    }
    hit = {view, t.flag};
    break;
  }
  applyDrop(*this, hit, static_cast<int>(use->targets.size()), dragItem_);
}

std::vector<ObjectRef> LevelBase::dropAreas() const {
  std::vector<ObjectRef> out;
  if (!GAME_LEVEL) return out;
  std::vector<const DisplayObject*> walk{GAME_LEVEL.get()};
  while (!walk.empty()) {
    const DisplayObject* o = walk.back();
    walk.pop_back();
    if (!o->visible) continue;
    if (o->name == kDropArea) {
      out.push_back(std::const_pointer_cast<DisplayObject>(o->shared_from_this()));
      continue;
    }
    if (const Clip* c = o->asClip()) {
      for (auto it = c->children().rbegin(); it != c->children().rend(); ++it) {
        walk.push_back(it->get());
      }
    }
  }
  return out;
}

ObjectRef LevelBase::downArrowShown() const {
  if (!GME_VIS_BTNARR.has(4)) return nullptr;
  const ClipRef& down = GME_VIS_BTNARR[4];
  return down && down->visibleOnStage() ? down : nullptr;
}

}  // namespace kh::engine
