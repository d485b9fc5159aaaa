// The wheel lock: wheels c1..cK on a close-up's sub-view, each press turning
// one wheel a frame on; the lock is solved once every wheel shows its
// solution frame while the precondition flag is 1. Form A (NUM_CHANGE_FUN_<n>)
// disarms the wheels and keeps the input lock until the solve starts; form B
// (CLICK_FUNCTION<n>) keeps them armed and releases the lock with the solve.

#include <memory>
#include <string>

#include "kh/engine/level_base.h"
#include "mechanisms.h"

namespace kh::engine {

using detail::numbered;
using detail::preconditionHolds;
using detail::WeakClip;

std::string wheelHandlerFormA(int zoomView) { return numbered("NUM_CHANGE_FUN_", zoomView); }
std::string wheelHandlerFormB(int zoomView) { return numbered("CLICK_FUNCTION", zoomView); }

void LevelBase::armWheelLock(const ClipRef& closeUp, const WheelLock& lock) {
  if (!closeUp) return;
  const bool formA = lock.form == LockForm::A;
  const std::string handler =
      formA ? wheelHandlerFormA(lock.zoomView) : wheelHandlerFormB(lock.zoomView);
  const int wheels = static_cast<int>(lock.solution.size());
  const WeakClip weakCloseUp = closeUp;

  // Counts the wheels on their solution values; every wheel must be there.
  auto allRight = [weakCloseUp, lock, wheels] {
    ClipRef c = weakCloseUp.lock();
    if (!c) return false;
    for (int k = 1; k <= wheels; ++k) {
      ClipRef w = c->childClip(numbered("c", k));
      if (!w || w->currentFrame() != lock.solution[static_cast<size_t>(k - 1)]) return false;
    }
    return true;
  };

  for (int k = 1; k <= wheels; ++k) {
    ClipRef wheel = closeUp->childClip(numbered("c", k));
    if (!wheel) continue;
    if (formA) wheel->tabEnabled = false;
    wheel->gotoAndStop(1);
    wheel->buttonMode = true;
    if (formA) {
      // NUM_CHANGE_FUN_<n>: wheels show 1..W-1 in a cycle; solved after 300 ms.
      wire(*wheel, EventType::Press, handler,
           [this, weakCloseUp, weakWheel = WeakClip(wheel), lock, wheels, handler,
            allRight](const Event&) {
             ClipRef w = weakWheel.lock();
             ClipRef c = weakCloseUp.lock();
             if (!w || !c) return;
             w->nextFrame();
             if (w->currentFrame() == lock.wrapFrame) w->gotoAndStop(1);
             if (!allRight() || !preconditionHolds(*this, lock.precondition)) return;
             for (int j = 1; j <= wheels; ++j) {
               if (ClipRef other = c->childClip(numbered("c", j))) {
                 other->buttonMode = false;
                 unwire(*other, EventType::Press, handler);
               }
             }
             DisabledFunc();
             after(kWheelSolveMsFormA, [weakCloseUp] {
               if (ClipRef solvedClip = weakCloseUp.lock()) solvedClip->gotoAndPlay("a3");
             });
           });
    } else {
      // CLICK_FUNCTION<n>: wheels cycle through all their frames; the check
      // (Final_Function<n>) solves after 100 ms with the input lock released
      // at once, and the handlers stay.
      wire(*wheel, EventType::Press, handler,
           [this, weakCloseUp, weakWheel = WeakClip(wheel), lock, allRight](const Event&) {
             ClipRef c = weakCloseUp.lock();
             ClipRef pressed = weakWheel.lock();
             if (!c || !pressed) return;
             ClipRef w = c->childClip(numbered("c", indexInName(pressed->name)));
             if (!w) return;
             if (w->currentFrame() != w->totalFrames()) {
               w->nextFrame();
             } else {
               w->gotoAndStop(1);
             }
             if (!allRight() || !preconditionHolds(*this, lock.precondition)) return;
             DisabledFunc();
             after(kWheelSolveMsFormB, [this, weakCloseUp] {
               if (ClipRef solvedClip = weakCloseUp.lock()) solvedClip->gotoAndPlay("a3");
               EnabledFunc();
             });
           });
    }
  }
}

}  // namespace kh::engine
