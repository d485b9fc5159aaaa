// The stage hooks close-ups are built from: the names the mechanisms give
// their hooks and handlers, flags and delays as the mechanisms read them, the
// entry, start, end and closed-spot hooks, the auto-close, press spots and
// sub-views. The locks have files of their own (wheel_lock.cpp,
// press_order.cpp, tile_swap.cpp, track_walk.cpp, and lock_box.cpp for the
// stages around them).

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kh/engine/level_base.h"
#include "mechanisms.h"

namespace kh::engine {

using detail::numbered;
using detail::WeakClip;

namespace {

// A null owner gives a null spot, so armPressSpot and armSubView need only one check for both a
// missing clip and a missing child.
ObjectRef spotOf(const ClipRef& owner, const std::string& name) {
  return owner ? owner->child(name) : nullptr;
}

}  // namespace

// --- names -----------------------------------------------------------------------------

std::string zoomViewHook(int zoomView, int label) {
  return "Z_" + std::to_string(zoomView) + "_CLIP_FUN_" + std::to_string(label);
}
// bindZoomView spells the same prefix out for bindStages, which appends indexInName of the label:
// stage "a3" of zoom view 5 is "Z_5_CLIP_SUB_FUN_3" by either route, so the two spellings have to
// change together.
std::string closeUpStageHook(int zoomView, int stage) {
  return "Z_" + std::to_string(zoomView) + "_CLIP_SUB_FUN_" + std::to_string(stage);
}
std::string pressSpotHandler(int zoomView) {
  return "Z_" + std::to_string(zoomView) + "_CLIP_CLICK";
}
std::string inspectionSpotHandler(int view) { return numbered("Z_IN_WIN_CLIP_CLICK_", view); }

// Skips the first character, whatever it is, and reads the rest as a decimal number: "a12" gives
// 12, while "a", "a1b" and the empty name give 0. The limit of 10 characters leaves at most nine
// digits, so the sum cannot overflow a 32-bit int.
int indexInName(const std::string& name) {
  if (name.size() < 2 || name.size() > 10) return 0;
  int value = 0;
  for (size_t i = 1; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return 0;
    value = value * 10 + (name[i] - '0');
  }
  return value;
}

// --- flags and delays ------------------------------------------------------------------

bool LevelBase::hitIs(int flag) const { return HIT_ID_ARR.has(flag) && HIT_ID_ARR[flag] == 1; }

// A flag the table lacks is ignored here and reads as not set in hitIs.
void LevelBase::setHit(int flag, int value) {
  if (HIT_ID_ARR.has(flag)) HIT_ID_ARR[flag] = value;
}

// The taken flag sits at index 1 of the item's row, behind the placeholder. Both has() tests come
// before the indexing, so an unknown item counts as not taken.
bool LevelBase::takenIs(int item) const {
  return OBJECTTAKE_ARR.has(item) && OBJECTTAKE_ARR[item].has(1) && OBJECTTAKE_ARR[item][1] == 1;
}

void LevelBase::after(int ms, std::function<void()> fn) {
  timers().delay(ms, life_.owner(), std::move(fn));
}

// --- stage hooks -----------------------------------------------------------------------

void LevelBase::entryStage(const ClipRef& closeUp, const EntryStage& entry,
                           const std::function<void()>& arm) {
  if (!closeUp) return;
  // Tested before the trigger: when both flags are set, the close-up shows its final stage and the
  // action does not run again. `arm` is called only when neither applies.
  if (hitIs(entry.doneFlag)) {
    // The final stage's hook restores the final state and offers what is left.
    closeUp->gotoAndStop(entry.finalLabel);
    return;
  }
  if (entry.triggerFlag != 0 && hitIs(entry.triggerFlag)) {
    // Caused elsewhere: the action starts by itself now that the close-up shows.
    closeUp->gotoAndPlay("a2");
    return;
  }
  closeUp->gotoAndStop("a1");
  if (arm) arm();
}

// The flag is set as the action begins, not when it ends, so hitIs already answers true while
// input is still disabled. endStage turns input back on.
void LevelBase::startStage(int hitFlag) {
  setHit(hitFlag);
  DisabledFunc();
}

void LevelBase::endStage(const ClipRef& clip, const std::string& label,
                         const std::vector<int>& items) {
  if (!clip) return;
  clip->gotoAndStop(label);
  EnabledFunc();
  if (!items.empty()) SINGLE_OBJECT_PROC_FUN(clip, items);
}

void LevelBase::closedSpot(const ClipRef& zoomView, const ClosedSpot& spot) {
  if (!zoomView) return;
  zoomView->gotoAndStop("a1");
  ClipRef closed = zoomView->childClip("m" + std::to_string(spot.zoomView) + "_2");
  if (!closed) return;
  // A later look counts even when actionFlag itself is not set.
  const bool changed =
      hitIs(spot.actionFlag) || std::any_of(spot.laterLooks.begin(), spot.laterLooks.end(),
                                            [this](const SkipTo& l) { return hitIs(l.flag); });
  if (!changed) {
    closed->gotoAndStop("a1");
    return;
  }
  std::string look = "a2";
  // The first row whose flag is set wins, so the order of laterLooks matters: with rows {7, "a4"},
  // {5, "a3"} and both flags set, "a4" is shown. With none set, "a2" stays.
  for (const SkipTo& later : spot.laterLooks) {
    if (hitIs(later.flag)) {
      look = later.label;
      break;
    }
  }
  closed->gotoAndStop(look);
  if (spot.itemsDo == ClosedItems::Offer) {
    if (!spot.items.empty()) SINGLE_OBJECT_PROC_FUN(closed, spot.items);
    return;
  }
  // Without Offer the items are only pictures: those already taken are hidden, such as "obj4_0"
  // for item 4, and the others are left as they are.
  for (int item : spot.items) {
    if (!takenIs(item)) continue;
    if (ObjectRef picture = closed->child("obj" + std::to_string(item) + "_0")) {
      picture->visible = false;
    }
  }
}

void LevelBase::autoClose(int guard, AutoClose kind) {
  if (hitIs(guard)) return;
  // Held sets the guard before the delay, so a second call while the timer runs returns at the top
  // and starts no second timer.
  if (kind == AutoClose::Held) {
    setHit(guard);
    after(kHeldAutoCloseMs, [this] { DOWN_SET_FUN(); });
    return;
  }
  // Here the guard is still unset during the delay. Standard sets it when the timer fires, before
  // DOWN_SET_FUN; input is enabled first in either case.
  after(kAutoCloseMs, [this, guard, kind] {
    EnabledFunc();
    if (kind == AutoClose::Standard) setHit(guard);
    DOWN_SET_FUN();
  });
}

// --- press spots and sub-views ---------------------------------------------------------

void LevelBase::armPressSpot(const ClipRef& owner, const PressSpot& spot) {
  ObjectRef target = spotOf(owner, spot.spot);
  if (!target) return;
  target->buttonMode = true;
  if (spot.tab == TabOrder::Leave) target->tabEnabled = false;
  // The handler holds weak references, so it does not keep the clip or the spot alive, and each is
  // checked again at the press.
  wire(*target, EventType::Press, spot.handler,
       [this, weakOwner = WeakClip(owner), weakSpot = std::weak_ptr<DisplayObject>(target),
        spot](const Event&) {
         // A spot fires once per arming.
         if (ObjectRef s = weakSpot.lock()) {
           s->buttonMode = false;
           unwire(*s, EventType::Press, spot.handler);
         }
         // Set before the clip moves, so a stage hook run by the move finds the flag already set.
         // It is recorded even if the owner is gone; 0 means the spot has no flag.
         if (spot.hitFlag != 0) setHit(spot.hitFlag);
         ClipRef o = weakOwner.lock();
         if (!o) return;
         if (spot.go == Go::Stop) {
           o->gotoAndStop(spot.label);
         } else {
           o->gotoAndPlay(spot.label);
         }
       });
}

void LevelBase::armSubView(const ClipRef& closeUp, const std::string& spot,
                           const std::string& handler, TabOrder tab) {
  ObjectRef target = spotOf(closeUp, spot);
  if (!target) return;
  target->buttonMode = true;
  if (tab == TabOrder::Leave) target->tabEnabled = false;
  wire(*target, EventType::Press, handler,
       [this, weakCloseUp = WeakClip(closeUp), weakSpot = std::weak_ptr<DisplayObject>(target),
        handler](const Event&) {
         if (ObjectRef s = weakSpot.lock()) {
           s->buttonMode = false;
           unwire(*s, EventType::Press, handler);
         }
         ClipRef c = weakCloseUp.lock();
         if (!c) return;
         // Down now returns to "a1" instead of closing the zoom view.
         DOWN_CLIP = c;
         c->gotoAndStop("a2");
       });
}

}  // namespace kh::engine
