// The inventory panel: offering items, the pickup flight into the panel,
// the panel order and its layout on the slot markers, removal and scrolling.

#include <algorithm>

#include "kh/engine/level_base.h"

namespace kh::engine {

namespace {

std::string itemClipName(int item) { return "obj" + std::to_string(item) + "_0"; }

// An axis passed as nullopt gets no target in the spec; the panel moves use this to give only y.
TweenSpec motion(std::optional<double> x, std::optional<double> y, double seconds,
                 TweenEase ease = TweenEase::Default) {
  TweenSpec move;
  move.x = x;
  move.y = y;
  move.seconds = seconds;
  move.ease = ease;
  return move;
}

// Row i of the taken flags is ["", flag].
bool isTaken(const Table<Table<int>>& taken, int item) {
  return taken.has(item) && taken[item].has(1) && taken[item][1] == 1;
}

}  // namespace

ClipRef LevelBase::slotClip(int item) const {
  // Null until INIT_FUN has found the panel, and for numbers without a slot, so callers test the
  // result.
  return GME_PAN_CLIP ? GME_PAN_CLIP->childClip("md" + std::to_string(item)) : nullptr;
}

// Without a target no tween starts and `done` is never called, so a follow-up step depends on the
// clip being there.
void LevelBase::tweenTo(const ClipRef& target, TweenSpec move, std::function<void()> done) {
  if (!target) return;
  context_.stage->tweens().to(target, std::move(move), life_.wrap([fn = std::move(done)] {
    if (fn) fn();
  }));
}

// --- offering and picking up ----------------------------------------------------------

void LevelBase::SINGLE_OBJECT_PROC_FUN(const ClipRef& container, const std::vector<int>& items) {
  if (!container) return;
  for (int i : items) {
    ClipRef item = container->childClip(itemClipName(i));
    if (!item) continue;
    // An item already taken is hidden and left unwired, so entering its scene again cannot offer
    // it twice.
    if (isTaken(OBJECTTAKE_ARR, i)) {
      item->visible = false;
      continue;
    }
    item->buttonMode = true;
    if (data_.itemsLeaveTabOrder) item->tabEnabled = false;
    values.set(*item, "num", i);
    // The clip is held weakly: the timeline may discard it while it is wired.
    wire(*item, EventType::Press, "S_CLIP_FUN",
         [this, weak = std::weak_ptr<Clip>(item)](const Event&) {
           if (ClipRef c = weak.lock()) S_CLIP_FUN(c, num(*c));
         });
  }
}

// Takes an item: records it as taken, puts it first in the panel order and flies its image from
// the pointer to the panel. The slot itself is placed only in zoomfun1, when the flight ends.
void LevelBase::S_CLIP_FUN(const ClipRef& item, int num) {
  if (!item || !OBJECTTAKE_ARR.has(num)) return;
  item->visible = false;
  OBJECTTAKE_ARR[num] = Table<int>({1});
  // Needs the taken flag set just above, since this pickup may be the last find of the open view.
  // It may also rearrange the panel, which is why the new number joins GME_ARRAY only afterwards.
  IN_WIN_OBJ_FUN();
  GME_ARRAY.insert(GME_ARRAY.begin(), num);
  flyingItem_ = num;
  if (GME_CAL_CLIP) {
    GME_CAL_CLIP->gotoAndStop(num);
    const Point p = pointerInLevel();
    GME_CAL_CLIP->x = p.x;
    GME_CAL_CLIP->y = p.y;
  }
  // The new item lands on the first marker, so the panel goes back to page 1.
  tweenTo(GME_PAN_CLIP, motion(std::nullopt, 0, kPanelBackSeconds), {});
  tweenTo(GME_CAL_CLIP,
          motion(data_.pickupEnd.x, data_.pickupEnd.y, kFlightSeconds, TweenEase::SineIn),
          [this] { zoomfun1(); });
}

// End of the pickup flight: parks the image, unlocks input, lays out the panel with the new item
// and then runs the step registered for that item, if there is one.
void LevelBase::zoomfun1() {
  if (GME_CAL_CLIP) {
    GME_CAL_CLIP->x = kFlightPark.x;
    GME_CAL_CLIP->y = kFlightPark.y;
  }
  EnabledFunc();
  OBJ_ARRANGE_FUN();
  if (auto it = afterPickup_.find(flyingItem_); it != afterPickup_.end()) {
    // Moved out and erased before the call, so it runs once and may itself register a new step for
    // the same item.
    const std::function<void()> step = std::move(it->second);
    afterPickup_.erase(it);
    if (step) step();
  }
}

// Holds one step per item; registering again before the pickup replaces the earlier one.
void LevelBase::afterPickup(int item, std::function<void()> step) {
  afterPickup_[item] = std::move(step);
}

// --- slots and the panel order ------------------------------------------------------------

void LevelBase::OBJECT_DRAG_FUN() {
  for (int i = 1; i <= GME_TOTAL; ++i) {
    ClipRef slot = slotClip(i);
    if (!slot) continue;
    values.set(*slot, "num", i);
    slot->buttonMode = true;
    if (data_.itemsLeaveTabOrder) slot->tabEnabled = false;
    wire(*slot, EventType::PressDown, "PAN_DOWN_FUN",
         [this, weak = std::weak_ptr<Clip>(slot)](const Event&) {
           if (ClipRef s = weak.lock()) PAN_DOWN_FUN(s, num(*s));
         });
  }
}

// Records where each slot stands now, for OBJECT_SPLICE_FUN to restore, so it has to run before
// OBJ_ARRANGE_FUN moves the slots. The list is indexed by item number with index 0 unused: 12
// items need 13 places. A missing slot stays nullopt.
void LevelBase::OBJECT_INIT_FUN() {
  slotHome_.assign(static_cast<size_t>(std::max(GME_TOTAL, 0)) + 1, std::nullopt);
  for (int i = 1; i <= GME_TOTAL; ++i) {
    if (ClipRef slot = slotClip(i)) slotHome_[static_cast<size_t>(i)] = Point{slot->x, slot->y};
  }
}

// Rebuilds the order from the taken flags, the highest number first: items 2, 5 and 9 give 9, 5,
// 2. It adds to GME_ARRAY without clearing it, so the list should be empty beforehand.
void LevelBase::OBJECT_PROC_FUN() {
  for (int i = 1; i <= OBJECTTAKE_ARR.count(); ++i) {
    if (isTaken(OBJECTTAKE_ARR, i)) GME_ARRAY.insert(GME_ARRAY.begin(), i);
  }
  OBJ_ARRANGE_FUN();
}

// Position in GME_ARRAY picks the marker, counted from 0: with {7, 3}, md7 goes to nn0 and md3 to
// nn1. An entry lacking its slot or marker keeps its place, and the others are still laid out.
void LevelBase::OBJ_ARRANGE_FUN() {
  if (!GME_PAN_CLIP) return;
  for (size_t j = 0; j < GME_ARRAY.size(); ++j) {
    ClipRef slot = slotClip(GME_ARRAY[j]);
    ClipRef marker = GME_PAN_CLIP->childClip("nn" + std::to_string(j));
    if (!slot || !marker) continue;
    slot->x = marker->x;
    slot->y = marker->y;
  }
}

// Takes an item out of the panel: its slot returns to the recorded home position and the items
// behind it move up one marker. An item not in the panel is left alone, so a repeated call does no
// harm.
void LevelBase::OBJECT_SPLICE_FUN(int item) {
  auto it = std::find(GME_ARRAY.begin(), GME_ARRAY.end(), item);
  if (it == GME_ARRAY.end()) return;
  const auto home = static_cast<size_t>(item);
  if (ClipRef slot = slotClip(item); slot && home < slotHome_.size() && slotHome_[home]) {
    slot->x = slotHome_[home]->x;
    slot->y = slotHome_[home]->y;
  }
  GME_ARRAY.erase(it);
  OBJ_ARRANGE_FUN();
}

// Removes an item once all its use flags are set; the guard flag makes that happen a single time.
// Otherwise the slot is shown again, as PAN_DOWN_FUN hid it when the drag began. An empty flag
// list counts as all used.
void LevelBase::itemUsesTest(const ItemUses& uses) {
  const bool allUsed =
      std::all_of(uses.useFlags.begin(), uses.useFlags.end(), [this](int f) { return hitIs(f); });
  if (allUsed && !hitIs(uses.guard)) {
    setHit(uses.guard);
    OBJECT_SPLICE_FUN(uses.item);
    return;
  }
  if (ClipRef slot = slotClip(uses.item)) slot->visible = true;
}

// --- scrolling ----------------------------------------------------------------------------

void LevelBase::SCROLL_FUN() {
  ClipRef panel = levelChild("PAN_MC");
  if (!panel) return;
  if (ClipRef up = panel->childClip("Up_Arr")) {
    up->buttonMode = true;
    if (data_.itemsLeaveTabOrder) up->tabEnabled = false;
    wire(*up, EventType::Press, "Up_Arr_FUN", [this](const Event& e) { Up_Arr_FUN(e); });
  }
  if (ClipRef down = panel->childClip("Down_Arr")) {
    down->buttonMode = true;
    if (data_.itemsLeaveTabOrder) down->tabEnabled = false;
    wire(*down, EventType::Press, "Down_Arr_FUN", [this](const Event& e) { Down_Arr_FUN(e); });
  }
}

// Moves the panel content up by one page, towards kLastPageY; page 1 is at y = 0 and later pages
// have negative y.
void LevelBase::Up_Arr_FUN(const Event& /*event*/) {
  if (!GME_PAN_CLIP || GME_PAN_CLIP->y <= kLastPageY) return;
  // Input stays locked until the tween ends: a press halfway would take its target from an
  // in-between y and leave the panel off its page positions.
  DisabledFunc();
  tweenTo(GME_PAN_CLIP, motion(std::nullopt, GME_PAN_CLIP->y - kPageHeight, kScrollSeconds),
          [this] { EnabledFunc(); });
}

void LevelBase::Down_Arr_FUN(const Event& /*event*/) {
  // At y = 0 page 1 is already showing, so there is nothing to scroll back to.
  if (!GME_PAN_CLIP || GME_PAN_CLIP->y >= 0) return;
  DisabledFunc();
  tweenTo(GME_PAN_CLIP, motion(std::nullopt, GME_PAN_CLIP->y + kPageHeight, kScrollSeconds),
          [this] { EnabledFunc(); });
}

}  // namespace kh::engine
