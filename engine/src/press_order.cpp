// The press-order lock: buttons c1..cB on a close-up's sub-view, to be
// pressed in the lock's order while the precondition flag is 1. The counters
// are the level's where it keeps them (they outlive the buttons), else the
// lock's own. Form A lights a pressed button and shows a wrong sequence only
// once it is complete; form B marks the pressed button and locks input for a
// moment after each press.

#include <memory>
#include <string>
#include <vector>

#include "kh/engine/level_base.h"
#include "mechanisms.h"

namespace kh::engine {

using detail::numbered;
using detail::preconditionHolds;
using detail::WeakClip;

namespace {

// The lock's counters, or counters of the lock's own when the level keeps none.
PressOrderCounters countersOrOwn(PressOrderCounters counters, std::shared_ptr<int[]>& own) {
  if (!counters.clicks || !counters.matches) {
    own = std::shared_ptr<int[]>(new int[2]{0, 0});
    counters.clicks = &own[0];
    counters.matches = &own[1];
  }
  return counters;
}

// Buttons c1..cB of `closeUp`: B from the lock, or as many as follow on from c1.
std::vector<ClipRef> buttonsOf(const ClipRef& closeUp, const PressOrderLock& lock) {
  std::vector<ClipRef> buttons;
  if (!closeUp) return buttons;
  for (int k = 1; lock.buttons > 0 ? k <= lock.buttons : true; ++k) {
    ClipRef b = closeUp->childClip(numbered("c", k));
    if (!b && lock.buttons == 0) break;
    buttons.push_back(std::move(b));
  }
  return buttons;
}

}  // namespace

std::string pressOrderHandler(int zoomView) {
  return "Z" + std::to_string(zoomView) + "_ORDER_CLICK";
}

void LevelBase::armPressOrder(const ClipRef& closeUp, const PressOrderLock& lock,
                              PressOrderCounters counters, const Glow& glow) {
  if (!closeUp) return;
  std::shared_ptr<int[]> own;
  counters = countersOrOwn(counters, own);
  *counters.clicks = 0;
  *counters.matches = 0;
  const bool formA = lock.form == LockForm::A;
  const std::string handler = pressOrderHandler(lock.zoomView);
  const int presses = static_cast<int>(lock.order.size());
  const WeakClip weakCloseUp = closeUp;
  std::vector<ClipRef> buttons = buttonsOf(closeUp, lock);
  std::vector<WeakClip> weakButtons(buttons.begin(), buttons.end());

  auto disarmAll = [this, weakButtons, handler] {
    for (const WeakClip& wb : weakButtons) {
      if (ClipRef b = wb.lock()) {
        b->buttonMode = false;
        unwire(*b, EventType::Press, handler);
      }
    }
  };

  for (int k = 1; k <= static_cast<int>(buttons.size()); ++k) {
    const ClipRef& button = buttons[static_cast<size_t>(k - 1)];
    if (!button) continue;
    if (!formA) button->stop();
    values.set(*button, "num", k);
    button->tabEnabled = false;
    button->gotoAndStop(1);
    button->buttonMode = true;
    wire(*button, EventType::Press, handler,
         [this, weakCloseUp, weakButton = WeakClip(button), weakButtons, lock, counters, own,
          presses, formA, glow, disarmAll](const Event&) {
           ClipRef b = weakButton.lock();
           if (!b) return;
           int& clicks = *counters.clicks;
           int& matches = *counters.matches;
           if (counters.lastPressed) *counters.lastPressed = b;
           const bool ready = preconditionHolds(*this, lock.precondition);
           auto count = [&] {
             ++clicks;
             if (clicks <= presses && lock.order[static_cast<size_t>(clicks - 1)] == num(*b) &&
                 ready) {
               ++matches;
             }
           };
           if (formA) {
             // A lit button takes no press; a single-frame button stays pressable.
             if (b->currentFrame() == 1) {
               b->nextFrame();
               count();
             }
           } else {
             DisabledFunc();
             b->glow = glow;
             after(kPressOrderPressMs, [this] { EnabledFunc(); });
             count();
           }
           if (matches == presses && clicks == presses) {
             disarmAll();
             if (formA) {
               setHit(lock.solvedFlag);
               if (lock.takesItem != 0) OBJECT_SPLICE_FUN(lock.takesItem);
             }
             DisabledFunc();
             after(kPressOrderSolveMs, [weakCloseUp, label = lock.successLabel] {
               if (ClipRef c = weakCloseUp.lock()) c->gotoAndPlay(label);
             });
           } else if (formA && clicks >= presses) {
             // A wrong sequence shows only now: every button back, counting anew.
             for (const WeakClip& wb : weakButtons) {
               if (ClipRef other = wb.lock()) other->gotoAndStop(1);
             }
             clicks = 0;
             matches = 0;
           }
         });
  }
}

void LevelBase::registerPressOrderCounters(int zoomView, PressOrderCounters counters) {
  pressOrderCounters_[zoomView] = counters;
}

PressOrderCounters LevelBase::pressOrderCounters(int zoomView) const {
  auto it = pressOrderCounters_.find(zoomView);
  return it == pressOrderCounters_.end() ? PressOrderCounters{} : it->second;
}

}  // namespace kh::engine
