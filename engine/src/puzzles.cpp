// The stage mechanisms close-ups are built from: stage hooks, auto-close,
// press spots, sub-views, lock boxes, wheel locks and press-order locks.
//
// Handlers and hooks hold the clips they act on weakly: a handler lives on a
// child of the clip it moves, and a strong reference would keep both alive
// for good.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "kh/engine/level_base.h"
#include "kh/engine/level_content.h"

namespace kh::engine {

namespace {

using WeakClip = std::weak_ptr<Clip>;

std::string numbered(const std::string& prefix, int n) { return prefix + std::to_string(n); }
// Item 7 gives "obj7_0", the name under which a clip holds that item's picture.
std::string itemClipName(int item) { return numbered("obj", item) + "_0"; }
// Item 0 stands for "no item" in the rows. It becomes an empty list because the stages skip the
// offer for an empty list, whereas a list holding 0 would be offered as an item.
std::vector<int> itemOrNone(int item) { return item == 0 ? std::vector<int>{} : std::vector{item}; }

// A lock reacts only once its precondition flag is 1 (0 = it has none).
bool preconditionHolds(const LevelBase& level, int flag) { return flag == 0 || level.hitIs(flag); }

ObjectRef spotOf(const ClipRef& owner, const std::string& name) {
  return owner ? owner->child(name) : nullptr;
}

// The lock's counters, or counters of the lock's own when the level keeps none.
PressOrderCounters countersOrOwn(PressOrderCounters counters, std::shared_ptr<int[]>& own) {
  // The two counters are replaced as a pair: if either pointer is missing, both point into the new
  // array, so a level's counter is not mixed with a private one. `lastPressed` stays as the caller
  // gave it.
  if (!counters.clicks || !counters.matches) {
    // The counters are raw pointers into this array, so `own` has to live as long as they are
    // used. armPressOrder does this by capturing `own` in each press handler.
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
  // With a given count the loop ends at that number; with 0 it ends at the first missing button,
  // so c1, c2, c4 would yield two buttons.
  for (int k = 1; lock.buttons > 0 ? k <= lock.buttons : true; ++k) {
    ClipRef b = closeUp->childClip(numbered("c", k));
    // When the lock states its count, a missing button is stored as null instead of ending the
    // search. That keeps button k at index k - 1, and armPressOrder skips the nulls.
    if (!b && lock.buttons == 0) break;
    buttons.push_back(std::move(b));
  }
  return buttons;
}

// The four stages of a lock box on `closeUp`. `armLock` arms the lock on the
// sub-view; `solvedAtStart` says whether the "a3" hook sets the solved flag
// and takes `itemTaken` out of the panel (it does, except for form A
// press-order locks, whose press handler does both, and the tile swap, which
// sets the flag itself when solved).
void bindLockBoxStages(LevelBase& level, const ClipRef& closeUp, int zoomView, int solved,
                       bool solvedAtStart, int itemTaken, std::function<void()> armLock,
                       std::vector<int> rewards, TabOrder spotTab) {
  if (!closeUp) return;
  // A clip just built plays on by itself: hold it, so that the hook of the
  // stage it shows runs at the end of the frame step, there.
  closeUp->stop();
  const WeakClip weak = closeUp;
  // "a1": closed, with the press spot that opens the sub-view.
  auto closedStage = [&level, weak, solved, zoomView, spotTab] {
    ClipRef c = weak.lock();
    if (!c) return;
    // A solved box that is opened again goes straight to its open stage, where the "a4" hook
    // offers the rewards; no press spot is armed on the way.
    if (level.hitIs(solved)) {
      c->gotoAndStop("a4");
      return;
    }
    c->gotoAndStop("a1");
    level.armSubView(c, "clickmc", pressSpotHandler(zoomView), spotTab);
  };
  // "a2": the sub-view with the lock.
  auto lockStage = [&level, weak, solved, arm = std::move(armLock)] {
    ClipRef c = weak.lock();
    if (!c) return;
    if (level.hitIs(solved)) {
      c->gotoAndStop("a4");
      return;
    }
    c->gotoAndStop("a2");
    // Arming happens whenever this stage is shown, not once per box. Leaving the sub-view and
    // coming back therefore puts the wheels or buttons back to frame 1 and, for a press-order
    // lock, the counters back to 0.
    arm();
  };
  // "a3": the solve animation starts.
  auto solveStage = [&level, solved, solvedAtStart, itemTaken] {
    // The flag is set as the animation starts, not when it ends, so a box left halfway through is
    // already solved and its "a1" hook jumps to "a4" next time.
    if (solvedAtStart) level.setHit(solved);
    // armSubView made this close-up the clip that Down steps back in. Without clearing it, Down
    // would still lead back to the closed stage of a box that is opening.
    level.DOWN_CLIP = nullptr;
    // Input stays off through the animation; endStage switches it on again when the clip reaches
    // "a4".
    level.DisabledFunc();
    if (solvedAtStart && itemTaken != 0) level.OBJECT_SPLICE_FUN(itemTaken);
  };
  // "a4": open, the reward offered.
  auto openStage = [&level, weak, items = std::move(rewards)] {
    // endStage stops the clip, switches input on and offers the rewards, in that order. The clip
    // may be gone by the time the hook runs, hence the lock on the weak pointer.
    if (ClipRef c = weak.lock()) level.endStage(c, "a4", items);
  };
  std::vector<std::pair<std::string, FrameHook>> hooks;
  hooks.emplace_back("a1", level.hook(closeUpStageHook(zoomView, 1), std::move(closedStage)));
  hooks.emplace_back("a2", level.hook(closeUpStageHook(zoomView, 2), std::move(lockStage)));
  hooks.emplace_back("a3", level.hook(closeUpStageHook(zoomView, 3), std::move(solveStage)));
  hooks.emplace_back("a4", level.hook(closeUpStageHook(zoomView, 4), std::move(openStage)));
  closeUp->bindLabelHooks(hooks);
}

}  // namespace

// --- names -----------------------------------------------------------------------------

std::string zoomViewHook(int zoomView, int label) {
  return "Z_" + std::to_string(zoomView) + "_CLIP_FUN_" + std::to_string(label);
}
// Zoom view 7, stage 3 gives "Z_7_CLIP_SUB_FUN_3". bindZoomView passes the same prefix to
// bindStages for declared stages, so lock boxes and declared close-ups share one naming scheme.
std::string closeUpStageHook(int zoomView, int stage) {
  return "Z_" + std::to_string(zoomView) + "_CLIP_SUB_FUN_" + std::to_string(stage);
}
std::string pressSpotHandler(int zoomView) {
  return "Z_" + std::to_string(zoomView) + "_CLIP_CLICK";
}
std::string wheelHandlerFormA(int zoomView) { return numbered("NUM_CHANGE_FUN_", zoomView); }
std::string wheelHandlerFormB(int zoomView) { return numbered("CLICK_FUNCTION", zoomView); }
std::string pressOrderHandler(int zoomView) {
  return "Z" + std::to_string(zoomView) + "_ORDER_CLICK";
}
std::string inspectionSpotHandler(int view) { return numbered("Z_IN_WIN_CLIP_CLICK_", view); }

// Reads the number behind a one-letter prefix: "a3" gives 3 and "c12" gives 12. A name with
// anything but digits after its first character, such as "clickmc", gives 0, so 0 means "no
// number".
int indexInName(const std::string& name) {
  // Ten characters leave at most nine digits, and 999999999 still fits an int, so the sum below
  // cannot overflow.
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

// A flag the level's array does not have is ignored without a sign, just as hitIs reads such a
// flag as not set.
void LevelBase::setHit(int flag, int value) {
  if (HIT_ID_ARR.has(flag)) HIT_ID_ARR[flag] = value;
}

// An item counts as taken when entry 1 of its row is 1. A missing row or a missing entry reads as
// not taken, so a caller need not check the item number first.
bool LevelBase::takenIs(int item) const {
  return OBJECTTAKE_ARR.has(item) && OBJECTTAKE_ARR[item].has(1) && OBJECTTAKE_ARR[item][1] == 1;
}

void LevelBase::after(int ms, std::function<void()> fn) {
  timers().delay(ms, life_, std::move(fn));
}

// --- stage hooks -----------------------------------------------------------------------

void LevelBase::entryStage(const ClipRef& closeUp, const EntryStage& entry,
                           const std::function<void()>& arm) {
  if (!closeUp) return;
  // The done flag is tested before the trigger flag. Once an action is finished both may be set,
  // and testing the trigger first would play the action again on each visit.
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
  // `arm` runs just for a close-up still waiting at "a1". The two early returns leave it out, so a
  // finished or self-starting action gets no press spot.
  if (arm) arm();
}

// Counterpart of endStage: this records the action and switches input off, endStage switches it on
// again. The clip is not moved here and simply plays on.
void LevelBase::startStage(int hitFlag) {
  setHit(hitFlag);
  DisabledFunc();
}

// Rests the clip at `label` first, then frees the input, then offers the items, because the offer
// works on the pictures of the stage now shown. An empty item list means there is nothing to
// offer.
void LevelBase::endStage(const ClipRef& clip, const std::string& label,
                         const std::vector<int>& items) {
  if (!clip) return;
  clip->gotoAndStop(label);
  EnabledFunc();
  if (!items.empty()) SINGLE_OBJECT_PROC_FUN(clip, items);
}

// Shows the closed look that fits the flags. The zoom view is first stopped at "a1" and its child
// m<n>_2 looked up after that; the child then gets "a1" for untouched, "a2" for the action done,
// or a later look.
void LevelBase::closedSpot(const ClipRef& zoomView, const ClosedSpot& spot) {
  if (!zoomView) return;
  zoomView->gotoAndStop("a1");
  ClipRef closed = zoomView->childClip("m" + std::to_string(spot.zoomView) + "_2");
  if (!closed) return;
  // A later look's flag is enough by itself, so the closed clip leaves "a1" even if the action's
  // own flag was not set.
  const bool changed =
      hitIs(spot.actionFlag) || std::any_of(spot.laterLooks.begin(), spot.laterLooks.end(),
                                            [this](const SkipTo& l) { return hitIs(l.flag); });
  if (!changed) {
    closed->gotoAndStop("a1");
    return;
  }
  // "a2" applies when no later look does. The list is searched from the front and the first set
  // flag wins, so the latest look belongs first: with {9, "a4"}, {8, "a3"} and both flags set, the
  // clip shows "a4".
  std::string look = "a2";
  for (const SkipTo& later : spot.laterLooks) {
    if (hitIs(later.flag)) {
      look = later.label;
      break;
    }
  }
  closed->gotoAndStop(look);
  // Offer hands the items over as pickups from the closed look itself. Otherwise they are just
  // pictures here, and those of items already taken are hidden below.
  if (spot.itemsDo == ClosedItems::Offer) {
    if (!spot.items.empty()) SINGLE_OBJECT_PROC_FUN(closed, spot.items);
    return;
  }
  for (int item : spot.items) {
    if (!takenIs(item)) continue;
    if (ObjectRef picture = closed->child("obj" + std::to_string(item) + "_0")) {
      picture->visible = false;
    }
  }
}

// Closes the zoom view by itself after a delay, unless `guard` shows that it did so before. The
// kinds differ in when the guard is set and in whether input is switched on first.
void LevelBase::autoClose(int guard, AutoClose kind) {
  if (hitIs(guard)) return;
  if (kind == AutoClose::Held) {
    // Held sets its guard before the delay, so a second run of the stage during the wait starts no
    // second timer. It also leaves the input lock as it is.
    setHit(guard);
    after(kHeldAutoCloseMs, [this] { DOWN_SET_FUN(); });
    return;
  }
  after(kAutoCloseMs, [this, guard, kind] {
    EnabledFunc();
    // For Standard the guard is set as the delay ends. Any other kind that gets here reads the
    // guard above but leaves it unset, so some other code has to set it if the close is to happen
    // once.
    if (kind == AutoClose::Standard) setHit(guard);
    DOWN_SET_FUN();
  });
}

// --- press spots and sub-views ---------------------------------------------------------

void LevelBase::armPressSpot(const ClipRef& owner, const PressSpot& spot) {
  // The spot is a named child of `owner`. If the stage now shown has no such child, nothing is
  // armed and no error is raised.
  ObjectRef target = spotOf(owner, spot.spot);
  if (!target) return;
  target->buttonMode = true;
  if (spot.tab == TabOrder::Leave) target->tabEnabled = false;
  wire(*target, EventType::Press, spot.handler,
       [this, weakOwner = WeakClip(owner), weakSpot = std::weak_ptr<DisplayObject>(target),
        spot](const Event&) {
         // A spot fires once per arming.
         if (ObjectRef s = weakSpot.lock()) {
           s->buttonMode = false;
           unwire(*s, EventType::Press, spot.handler);
         }
         // The flag is set before the clip moves, so the hook of the stage it moves to already
         // sees it. It is also set when the owner clip is gone, since the press did happen. Flag 0
         // means the spot records nothing.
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

// Like armPressSpot, but with a fixed outcome: no flag is set, the clip always goes to "a2", and
// Down is redirected to it. The spot disarms itself on the press, so the hook of "a1" has to arm
// it again when the player comes back.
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
         // Stopping at "a2" brings up the hook that arms the lock; in a lock box that is the
         // second stage bound by bindLockBoxStages.
         c->gotoAndStop("a2");
       });
}

// --- wheel locks -----------------------------------------------------------------------

void LevelBase::armWheelLock(const ClipRef& closeUp, const WheelLock& lock) {
  if (!closeUp) return;
  const bool formA = lock.form == LockForm::A;
  const std::string handler =
      formA ? wheelHandlerFormA(lock.zoomView) : wheelHandlerFormB(lock.zoomView);
  // The length of the solution sets the number of wheels; clips beyond it, such as a c5 beside a
  // solution of four, are neither armed nor checked.
  const int wheels = static_cast<int>(lock.solution.size());
  const WeakClip weakCloseUp = closeUp;

  // Counts the wheels on their solution values; every wheel must be there.
  auto allRight = [weakCloseUp, lock, wheels] {
    ClipRef c = weakCloseUp.lock();
    if (!c) return false;
    for (int k = 1; k <= wheels; ++k) {
      ClipRef w = c->childClip(numbered("c", k));
      // Solutions are frame numbers, counted from 1. With {3, 1, 5}, c1 must stand on frame 3, c2
      // on frame 1 and c3 on frame 5. A missing wheel counts as wrong, so such a lock cannot be
      // solved.
      if (!w || w->currentFrame() != lock.solution[static_cast<size_t>(k - 1)]) return false;
    }
    return true;
  };

  for (int k = 1; k <= wheels; ++k) {
    ClipRef wheel = closeUp->childClip(numbered("c", k));
    if (!wheel) continue;
    if (formA) wheel->tabEnabled = false;
    // Arming throws away the wheels' earlier positions. A lock whose solution is all ones would
    // thus start out right, yet still wait for a press, since the check runs only in the press
    // handlers.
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
             // The wrap frame is stepped on but not rested on. With a wrap frame of 11, a press on
             // frame 10 moves to 11 and at once back to 1, so the wheel shows 1 to 10.
             if (w->currentFrame() == lock.wrapFrame) w->gotoAndStop(1);
             // The wheels turn even while the precondition is unmet; they just do not solve.
             // Setting the flag later does not open a lock whose wheels already stand right: that
             // takes a further press that ends on the solution.
             if (!allRight() || !preconditionHolds(*this, lock.precondition)) return;
             // Every wheel is disarmed, not just the pressed one, so that no press can turn a
             // wheel off its solution value during the delay before the animation.
             for (int j = 1; j <= wheels; ++j) {
               if (ClipRef other = c->childClip(numbered("c", j))) {
                 other->buttonMode = false;
                 unwire(*other, EventType::Press, handler);
               }
             }
             DisabledFunc();
             // The timer holds the close-up weakly, because the zoom view may be closed and its
             // clips dropped before the delay ends. Input is not switched on here; the stage that
             // ends the animation has to do it.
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
             // The wheel to turn is found again through the number in the pressed clip's name:
             // "c3" gives 3, which gives c3 of the close-up. A name without a number gives 0 and
             // asks for "c0", and if there is no such clip the press does nothing.
             ClipRef w = c->childClip(numbered("c", indexInName(pressed->name)));
             if (!w) return;
             // This form ignores the wrap frame and uses the clip's full length: a wheel of ten
             // frames goes from 10 back to 1.
             if (w->currentFrame() != w->totalFrames()) {
               w->nextFrame();
             } else {
               w->gotoAndStop(1);
             }
             if (!allRight() || !preconditionHolds(*this, lock.precondition)) return;
             // With the handlers left in place, this input lock is what covers the 100 ms until
             // the animation starts. It is released right after the clip is sent to "a3".
             DisabledFunc();
             after(kWheelSolveMsFormB, [this, weakCloseUp] {
               if (ClipRef solvedClip = weakCloseUp.lock()) solvedClip->gotoAndPlay("a3");
               EnabledFunc();
             });
           });
    }
  }
}

// --- press-order locks -----------------------------------------------------------------

void LevelBase::armPressOrder(const ClipRef& closeUp, const PressOrderLock& lock,
                              PressOrderCounters counters, const Glow& glow) {
  if (!closeUp) return;
  std::shared_ptr<int[]> own;
  // `own` stays empty when the level supplies both counters. The counters are then set to 0 on
  // each arming, the level's included, so a half-entered sequence does not survive leaving the
  // sub-view.
  counters = countersOrOwn(counters, own);
  *counters.clicks = 0;
  *counters.matches = 0;
  const bool formA = lock.form == LockForm::A;
  const std::string handler = pressOrderHandler(lock.zoomView);
  // The order's length is the number of presses a full sequence takes. It may differ from the
  // number of buttons, for instance when some of them are decoys.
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
    // The button's number is stored with the clip, and the press handler compares it with the
    // order. The order therefore lists button numbers from 1: {2, 4, 1} means c2, then c4, then
    // c1.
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
           // This pointer is optional, unlike the two counters, for which countersOrOwn supplies
           // replacements.
           if (counters.lastPressed) *counters.lastPressed = b;
           // Read once per press and applied to that press alone. Presses made before the
           // precondition holds raise `clicks` but not `matches`, so a sequence begun too early
           // fails even if the flag is set halfway through.
           const bool ready = preconditionHolds(*this, lock.precondition);
           auto count = [&] {
             ++clicks;
             // The range test comes first because `clicks` can run past the end of the order in
             // form B, which does not start over. With order {2, 4, 1} and presses 2, 3, 1 the
             // result is 3 clicks and 2 matches.
             if (clicks <= presses && lock.order[static_cast<size_t>(clicks - 1)] == num(*b) &&
                 ready) {
               ++matches;
             }
           };
           if (formA) {
             // A lit button takes no press; a single-frame button stays pressable.
             if (b->currentFrame() == 1) {
               // Leaving frame 1 is what marks a button as lit, so pressing it again is not
               // counted. A button with a single frame stays on frame 1 and can be counted several
               // times, which an order with repeats needs.
               b->nextFrame();
               count();
             }
           } else {
             // Form B shows a press by a glow instead of a frame change and blocks input for a
             // moment, so that presses cannot follow each other faster than the delay.
             DisabledFunc();
             b->glow = glow;
             after(kPressOrderPressMs, [this] { EnabledFunc(); });
             count();
           }
           // Both counts must equal the length of the order: `matches` says each press was right,
           // `clicks` that there were no others. In form B a wrong press thus rules out success
           // until the counters are set to 0, which arming the lock does.
           if (matches == presses && clicks == presses) {
             disarmAll();
             if (formA) {
               // Form A records the solution and removes the used item at the press itself.
               // bindLockBox passes `solvedAtStart` as false for this form so that the "a3" hook
               // does not remove the item a second time.
               setHit(lock.solvedFlag);
               if (lock.takesItem != 0) OBJECT_SPLICE_FUN(lock.takesItem);
             }
             DisabledFunc();
             // The label is copied because it is read after the delay, and the clip is held weakly
             // because it may be gone by then.
             after(kPressOrderSolveMs, [weakCloseUp, label = lock.successLabel] {
               if (ClipRef c = weakCloseUp.lock()) c->gotoAndPlay(label);
             });
           } else if (formA && clicks >= presses) {
             // A wrong sequence shows only now: every button back, counting anew.
             for (const WeakClip& wb : weakButtons) {
               // Frame 1 is the unlit state in which a button accepts presses, so this both shows
               // the failure and makes the buttons usable again. They were not disarmed and need
               // no new wiring.
               if (ClipRef other = wb.lock()) other->gotoAndStop(1);
             }
             clicks = 0;
             matches = 0;
           }
         });
  }
}

// --- lock boxes ------------------------------------------------------------------------

void LevelBase::bindLockBox(const ClipRef& closeUp, const WheelLock& lock, std::vector<int> rewards,
                            TabOrder spotTab) {
  const WeakClip weak = closeUp;
  bindLockBoxStages(
      *this, closeUp, lock.zoomView, lock.solvedFlag, true, lock.takesItem,
      [this, weak, lock] {
        // The close-up is looked up again when the lock stage runs. This function is stored in a
        // hook on that very clip, so a strong reference would keep the clip alive through its own
        // hook.
        if (ClipRef c = weak.lock()) armWheelLock(c, lock);
      },
      std::move(rewards), spotTab);
}

// The form decides who records the solution: for form B the "a3" hook sets the flag and removes
// the item, for form A the press handler has already done both. Counters left empty here are
// replaced by private ones in armPressOrder.
void LevelBase::bindLockBox(const ClipRef& closeUp, const PressOrderLock& lock,
                            PressOrderCounters counters, std::vector<int> rewards, const Glow& glow,
                            TabOrder spotTab) {
  const WeakClip weak = closeUp;
  bindLockBoxStages(
      *this, closeUp, lock.zoomView, lock.solvedFlag, lock.form == LockForm::B, lock.takesItem,
      [this, weak, lock, counters, glow] {
        if (ClipRef c = weak.lock()) armPressOrder(c, lock, counters, glow);
      },
      std::move(rewards), spotTab);
}

// The "a3" hook gets neither a flag to set nor an item to remove: the tile swap sets its own flag
// when solved, and the 0 stands for no item.
void LevelBase::bindLockBox(const ClipRef& closeUp, const TileSwap& puzzle,
                            std::vector<int> rewards, const Glow& glow, TabOrder spotTab) {
  const WeakClip weak = closeUp;
  bindLockBoxStages(
      *this, closeUp, puzzle.zoomView, puzzle.solvedFlag, false, 0,
      [this, weak, puzzle, glow] {
        if (ClipRef c = weak.lock()) armTileSwap(c, puzzle, glow);
      },
      std::move(rewards), spotTab);
}

// --- declared stages ------------------------------------------------------------------

StageSpec StageSpec::skipTo(int flag, std::string to) && {
  // Skips are kept in the order they are added, and runStage follows the first that holds, so the
  // call order is a priority. These builder calls act on a temporary and return it by move, which
  // is why they are chained on the result of a hook function.
  skips.push_back({flag, std::move(to)});
  return std::move(*this);
}
StageSpec StageSpec::skipToIfTaken(int item, std::string to) && {
  // The `true` makes the first number an item instead of a hit flag; runStage then asks takenIs
  // rather than hitIs.
  skips.push_back({item, std::move(to), true});
  return std::move(*this);
}
StageSpec StageSpec::playFromIf(int flag, std::string from) && {
  // A stage has a single trigger, so a second call replaces the first. It is looked at only if no
  // skip applied.
  trigger = {flag, std::move(from)};
  return std::move(*this);
}
StageSpec StageSpec::setting(int flag) && {
  sets = flag;
  return std::move(*this);
}
StageSpec StageSpec::playingOn() && {
  go = Go::Play;
  return std::move(*this);
}
StageSpec StageSpec::locking() && {
  lock = InputLock::On;
  return std::move(*this);
}
StageSpec StageSpec::unlocking() && {
  lock = InputLock::Off;
  return std::move(*this);
}
StageSpec StageSpec::arm(PressSpot spot) && {
  spots.push_back(std::move(spot));
  return std::move(*this);
}
StageSpec StageSpec::armSubView(std::string handler) && {
  // One handler name per stage; runStage wires it to the child "clickmc". An empty name means the
  // stage opens no sub-view.
  subView = std::move(handler);
  return std::move(*this);
}
StageSpec StageSpec::autoClose(int guard, AutoClose kind) && {
  autoCloseGuard = guard;
  autoCloseKind = kind;
  return std::move(*this);
}
StageSpec StageSpec::andThen(StageWord word) && {
  // Words run in the order they were added, after the stage's own settings have been applied.
  // Whatever depends on the flag or the input lock of the same stage can therefore rely on them.
  words.push_back(std::move(word));
  return std::move(*this);
}
StageSpec StageSpec::armLock() && { return std::move(*this).andThen(armLockWord()); }
StageSpec StageSpec::clearSubView() && { return std::move(*this).andThen(clearSubViewWord()); }
StageSpec StageSpec::takeOut(int item) && { return std::move(*this).andThen(takeOutWord(item)); }
StageSpec StageSpec::hideTaken(std::vector<int> items) && {
  return std::move(*this).andThen(hideTakenWord(std::move(items)));
}
StageSpec StageSpec::testItemUses(ItemUses uses) && {
  return std::move(*this).andThen(itemUsesWord(std::move(uses)));
}
StageSpec StageSpec::hideSceneArrows() && {
  return std::move(*this).andThen(hideSceneArrowsWord());
}
StageSpec StageSpec::startLevelCompleteAd() && {
  return std::move(*this).andThen(startLevelCompleteAdWord());
}
StageSpec StageSpec::goToFinalPage() && { return std::move(*this).andThen(goToFinalPageWord()); }
// Unlike skipTo, which replaces the stage, this runs after the stage has done its work: the flag,
// the lock and the offer have taken effect before the clip moves on.
StageSpec StageSpec::thenSkipTo(int flag, std::string to) && {
  return std::move(*this).andThen(thenSkipToWord(flag, std::move(to)));
}
StageSpec StageSpec::hideWithItem(int item, std::vector<std::string> clips) && {
  return std::move(*this).andThen(hideWithItemWord(item, std::move(clips)));
}
StageSpec StageSpec::moveOnWhenTaken(int item, std::string to) && {
  return std::move(*this).andThen(moveOnWhenTakenWord(item, std::move(to)));
}

StageSpec entryHook(std::string label) {
  StageSpec s;
  s.label = std::move(label);
  return s;
}

// Opens an animated stage: Go::Play makes runStage leave the clip moving, input goes off, and the
// flag is set if it is not 0. A later stage has to switch input on again, which endHook does.
StageSpec startHook(std::string label, int flag) {
  StageSpec s;
  s.label = std::move(label);
  s.go = Go::Play;
  s.lock = InputLock::On;
  s.sets = flag;
  return s;
}

// Closes an animated stage: the clip stops at the label, input comes back and the items are
// offered. It also suits a plain resting stage that is entered by a jump, as both ways end in the
// same state.
StageSpec endHook(std::string label, std::vector<int> offer) {
  StageSpec s;
  s.label = std::move(label);
  s.lock = InputLock::Off;
  s.offer = std::move(offer);
  return s;
}

// --- the words -------------------------------------------------------------------------

StageWord armLockWord() {
  // The lock is looked up by zoom view when the stage runs, so the word carries no data of its
  // own. `check` returns the text of a problem, or an empty string if there is none, and rejects
  // zoom view 0, which stands for a clip outside any zoom view.
  return {.name = "arm the lock",
          .run = [](LevelBase& level,
                    const StageSite& site) { level.armLock(site.clip, site.zoomView); },
          .check = [](const LevelData& data, int zoomView) -> std::string {
            if (zoomView == 0) return "arm the lock: only a zoom view's close-up has a lock";
            return lockProblem(data, zoomView);
          }};
}

StageWord clearSubViewWord() {
  return {.name = "clear the open sub-view",
          .run = [](LevelBase& level, const StageSite&) { level.DOWN_CLIP = nullptr; }};
}

// Items are numbered from 1, so `check` reports 0 as well as numbers above the level's item count.
StageWord takeOutWord(int item) {
  return {.name = "item " + std::to_string(item) + " leaves the panel",
          .run = [item](LevelBase& level, const StageSite&) { level.OBJECT_SPLICE_FUN(item); },
          .check = [item](const LevelData& data, int) -> std::string {
            if (item < 1 || item > data.items) {
              return "item " + std::to_string(item) + " leaves the panel: it is outside 1.." +
                     std::to_string(data.items);
            }
            return {};
          }};
}

StageWord hideTakenWord(std::vector<int> items) {
  return {.name = "hide the pictures of taken items",
          .run =
              [items](LevelBase& level, const StageSite& site) {
                if (!site.clip) return;
                for (int item : items) {
                  // Pictures are only ever hidden here, not shown again, so a picture whose item
                  // is not taken keeps the state it had.
                  if (!level.takenIs(item)) continue;
                  if (ObjectRef picture = site.clip->child(itemClipName(item))) {
                    picture->visible = false;
                  }
                }
              },
          .check = [items](const LevelData& data, int) -> std::string {
            for (int item : items) {
              if (item < 1 || item > data.items) {
                return "hidden picture of item " + std::to_string(item) + ": outside 1.." +
                       std::to_string(data.items);
              }
            }
            return {};
          },
          .reaches =
              [items](const std::string& clipPath, const auto& need) {
                // Names what the word relies on: a clip path and a label, here empty because only
                // the picture has to exist. For item 7 the path ends in ".obj7_0".
                for (int item : items) need(clipPath + "." + itemClipName(item), "");
              }};
}

StageWord itemUsesWord(ItemUses uses) {
  return {.name = "the test after a use of item " + std::to_string(uses.item),
          .run = [uses](LevelBase& level, const StageSite&) { level.itemUsesTest(uses); },
          .check = [uses](const LevelData& data, int) -> std::string {
            if (uses.item < 1 || uses.item > data.items) {
              return "the uses of item " + std::to_string(uses.item) + ": outside 1.." +
                     std::to_string(data.items);
            }
            return {};
          }};
}

StageWord hideSceneArrowsWord() {
  return {.name = "hide the scene arrows",
          .run = [](LevelBase& level, const StageSite&) { level.hideSceneArrows(); }};
}

StageWord startLevelCompleteAdWord() {
  return {.name = "start the level-complete ad",
          .run = [](LevelBase& level, const StageSite&) { level.startLevelCompleteAd(); }};
}

StageWord goToFinalPageWord() {
  return {.name = "go to the final page",
          .run = [](LevelBase& level, const StageSite&) { level.goToFinalPage(); }};
}

StageWord moveOnWhenTakenWord(int item, std::string to) {
  return {.name = "move on once item " + std::to_string(item) + " is taken",
          .run =
              [item, to](LevelBase& level, const StageSite& site) {
                // An item taken earlier gives no further pickup to wait for, so nothing is
                // registered. A stage meant to move on in that case needs a skipToIfTaken as well.
                if (!site.clip || level.takenIs(item)) return;
                const std::weak_ptr<Clip> weak = site.clip;
                // The label is remembered because the pickup may come much later. If the clip
                // shows another stage by then, the callback leaves it alone instead of pulling it
                // to `to`.
                const std::string shown = site.clip->currentLabel();
                level.afterPickup(item, [weak, shown, to, item] {
                  ClipRef c = weak.lock();
                  if (!c || c->currentLabel() != shown) return;
                  c->gotoAndStop(to);
                  // The stage just moved to may hold its own picture of the item, which would show
                  // the item as still lying there; it is hidden after the move, when that stage's
                  // children are the ones found.
                  if (ObjectRef picture = c->child(itemClipName(item))) picture->visible = false;
                });
              },
          .check = [item](const LevelData& data, int) -> std::string {
            if (item < 1 || item > data.items) {
              return "move on once item " + std::to_string(item) + " is taken: outside 1.." +
                     std::to_string(data.items);
            }
            return {};
          },
          .reaches =
              [item, to](const std::string& clipPath, const auto& need) {
                need(clipPath, to);
                need(clipPath + "." + itemClipName(item), "");
              }};
}

StageWord thenSkipToWord(int flag, std::string to) {
  return {.name = "then, if flag " + std::to_string(flag) + ", stop at " + to,
          .run =
              [flag, to](LevelBase& level, const StageSite& site) {
                // Moving the clip does not end the word list: words added after this one still
                // run, and with the same clip.
                if (site.clip && level.hitIs(flag)) site.clip->gotoAndStop(to);
              },
          .check = [flag](const LevelData& data, int) -> std::string {
            // Flags count from 1 here, so 0, which means "no flag" in the rows, is reported as a
            // problem.
            if (flag < 1 || flag > data.hitFlags) {
              return "then skip: flag " + std::to_string(flag) + " is no hit flag";
            }
            return {};
          },
          .reaches = [to](const std::string& clipPath, const auto& need) { need(clipPath, to); }};
}

// One item decides over several clips, given by their own names. It serves pictures that belong to
// an item without being named after it, which hideTakenWord would not find.
StageWord hideWithItemWord(int item, std::vector<std::string> clips) {
  return {.name = "hide the pictures that go with item " + std::to_string(item),
          .run =
              [item, clips](LevelBase& level, const StageSite& site) {
                if (!site.clip || !level.takenIs(item)) return;
                for (const std::string& name : clips) {
                  if (ObjectRef picture = site.clip->child(name)) picture->visible = false;
                }
              },
          .check = [item](const LevelData& data, int) -> std::string {
            if (item < 1 || item > data.items) {
              return "pictures with item " + std::to_string(item) + ": outside 1.." +
                     std::to_string(data.items);
            }
            return {};
          },
          .reaches =
              [clips](const std::string& clipPath, const auto& need) {
                for (const std::string& name : clips) need(clipPath + "." + name, "");
              }};
}

// --- rows ------------------------------------------------------------------------------

PressSpot pressSpot(std::string handler, std::string label, Go go, int flag, std::string name) {
  PressSpot s;
  s.spot = std::move(name);
  s.handler = std::move(handler);
  s.hitFlag = flag;
  s.label = std::move(label);
  s.go = go;
  return s;
}

PressSpot outOfTabOrder(PressSpot spot) {
  spot.tab = TabOrder::Leave;
  return spot;
}

// The zoom view number is not set here; bindZoomView fills it in from the row. Items are set to
// Hide, so the closed look shows them only as pictures until they are taken.
ClosedSpot closedLook(int flag, std::vector<int> items, std::vector<SkipTo> later) {
  ClosedSpot c;
  c.actionFlag = flag;
  c.items = std::move(items);
  c.itemsDo = ClosedItems::Hide;
  c.laterLooks = std::move(later);
  return c;
}

// Builds the stages for looks on the zoom view clip itself. "a1" carries all the skips and so
// picks the look, "a3" hides what was taken, and the other labels get a bare stage. Looks {5,
// "a3"} and {4, "a4"} give the stages a1, a3 and a4.
std::vector<StageSpec> looksOnView(std::vector<SkipTo> looks, std::vector<int> hiddenAtA3,
                                   std::vector<std::string> alsoHidden) {
  std::vector<StageSpec> stages;
  StageSpec first = entryHook("a1");
  first.skips = looks;
  stages.push_back(std::move(first));
  StageSpec third = entryHook("a3");
  if (!hiddenAtA3.empty()) third = std::move(third).hideTaken(hiddenAtA3);
  // The extra clips are tied to the first hidden item and vanish once it is taken. Without such an
  // item there is nothing to tie them to, and they are left out.
  if (!alsoHidden.empty() && !hiddenAtA3.empty()) {
    third = std::move(third).hideWithItem(hiddenAtA3.front(), std::move(alsoHidden));
  }
  stages.push_back(std::move(third));
  for (const SkipTo& look : looks) {
    // The first stages already cover "a1" and "a3", and several looks may share a label. The test
    // keeps one stage per label, so no label gets two hooks.
    const bool listed = std::any_of(stages.begin(), stages.end(),
                                    [&](const StageSpec& s) { return s.label == look.label; });
    if (!listed) stages.push_back(entryHook(look.label));
  }
  return stages;
}

// The close-up has a single stage that offers the item. With `lookAtA3` the view's closed look
// changes to "a3" once the item is taken, which is read from the item itself and not from a hit
// flag.
ZoomViewSpec takenAtOnce(int zoomView, std::string scene, int item, bool lookAtA3) {
  ZoomViewSpec z;
  z.zoomView = zoomView;
  z.scene = std::move(scene);
  z.closeUp = {endHook("a1", {item})};
  if (lookAtA3) {
    z.looks = looksOnView({{item, "a3", true}});
  } else {
    z.looks = {entryHook("a1")};
  }
  return z;
}

ZoomViewSpec singleActionOnView(const SingleActionRow& row, std::vector<std::string> alsoHidden) {
  const std::vector<int> found = itemOrNone(row.found);
  ZoomViewSpec z;
  z.zoomView = row.zoomView;
  z.scene = row.scene;
  z.looks = looksOnView({{row.flag, "a3"}}, found, std::move(alsoHidden));
  // The "a2" hook gets 0 and so sets no flag; the row's flag travels with the `used` entry below.
  // singleAction differs here: its "a2" hook sets the flag as well.
  z.closeUp = {entryHook().skipTo(row.flag, "a3"), startHook("a2", 0), endHook("a3", found)};
  z.used = {{.item = row.used, .flag = row.flag, .label = "a1"}};
  return z;
}

std::vector<ZoomViewSpec> singleActionsOnView(const std::vector<SingleActionRow>& rows) {
  std::vector<ZoomViewSpec> views;
  for (const SingleActionRow& row : rows) views.push_back(singleActionOnView(row));
  return views;
}

std::vector<ZoomViewSpec> useThenPressOnView(const std::vector<UseThenPressRow>& rows) {
  std::vector<ZoomViewSpec> views;
  for (const UseThenPressRow& r : rows) {
    const std::vector<int> found = itemOrNone(r.found);
    ZoomViewSpec z;
    z.zoomView = r.zoomView;
    z.scene = r.scene;
    // Both flags are set once the press is done, so the look for the press comes first; the other
    // way round the view would stay at "a4".
    z.looks = looksOnView({{r.pressed, "a3"}, {r.used, "a4"}}, found);
    PressSpot spot = pressSpot(pressSpotHandler(r.zoomView), "a4", Go::Play, r.pressed);
    spot.tab = r.spotTab;
    // Reopening after both steps takes two hops: "a1" skips to "a3" because the item was used, and
    // "a3" skips to "a5" because the spot was pressed. After the first step alone the clip rests
    // at "a3" with the spot armed, and a press plays "a4" through to "a5".
    z.closeUp = {entryHook().skipTo(r.used, "a3"), startHook("a2", 0),
                 endHook("a3").skipTo(r.pressed, "a5").arm(std::move(spot)), startHook("a4", 0),
                 endHook("a5", found)};
    z.used = {{.item = r.usedItem, .flag = r.used, .label = "a1"}};
    views.push_back(std::move(z));
  }
  return views;
}

ZoomViewSpec itemsInTurnOnView(const ItemsInTurnRow& row) {
  // Rows with fewer than three uses are allowed; a use that is not there yields flag 0 instead of
  // a read past the end.
  auto flag = [&](size_t k) { return k < row.uses.size() ? row.uses[k].flag : 0; };
  ZoomViewSpec z;
  z.zoomView = row.zoomView;
  z.scene = row.scene;
  // The latest step is listed first, because the flags add up: after two uses the flags of both
  // are set, and the view should show "a5", not "a4".
  z.looks = looksOnView({{flag(2), "a3"}, {flag(1), "a5"}, {flag(0), "a4"}}, itemOrNone(row.found));
  // The odd stages are resting points and the even ones the animations between them. Each resting
  // point skips to the next if its step is done, so after two uses the clip goes from "a1" to "a3"
  // to "a5" and waits there for the third item.
  z.closeUp = {entryHook().skipTo(flag(0), "a3"),   startHook("a2", 0),
               endHook("a3").skipTo(flag(1), "a5"), startHook("a4", 0),
               endHook("a5").skipTo(flag(2), "a7"), startHook("a6", 0),
               endHook("a7", itemOrNone(row.found))};
  // The resting stage in which each item can be used: the first at "a1", the second at "a3", the
  // third at "a5". A fourth use in the row would have no stage and is not added.
  const char* labels[] = {"a1", "a3", "a5"};
  for (size_t k = 0; k < row.uses.size() && k < 3; ++k) {
    z.used.push_back({.item = row.uses[k].item, .flag = row.uses[k].flag, .label = labels[k]});
  }
  return z;
}

ZoomViewSpec lockBoxOnView(const LevelData& data, const LockBoxRow& row,
                           std::vector<std::string> alsoHidden) {
  ZoomViewSpec z = lockBox(row.zoomView, row.reward);
  z.scene = row.scene;
  // lockBox has just filled `lockBox`, so it can be written to without a test.
  z.lockBox->spotTab = row.spotTab;
  // The solved flag is taken from the level data here, while lockBox leaves its closed look at
  // flag 0 for later. As this row has looks, bindZoomView uses them and not that closed look.
  z.looks = looksOnView({{lockSolvedFlag(data, row.zoomView), "a3"}}, itemOrNone(row.reward),
                        std::move(alsoHidden));
  return z;
}

ZoomViewSpec zoomViewSpec(int zoomView, ClosedSpot closed, std::vector<StageSpec> closeUp) {
  ZoomViewSpec z;
  z.zoomView = zoomView;
  z.closed = std::move(closed);
  z.closeUp = std::move(closeUp);
  return z;
}

ZoomViewSpec singleAction(const SingleActionRow& row) {
  const std::vector<int> found = itemOrNone(row.found);
  ZoomViewSpec z = zoomViewSpec(
      row.zoomView, closedLook(row.flag, found),
      {entryHook().skipTo(row.flag, "a3"), startHook("a2", row.flag), endHook("a3", found)});
  z.scene = row.scene;
  z.used = {{.item = row.used, .flag = row.flag, .label = "a1"}};
  return z;
}

std::vector<ZoomViewSpec> singleActions(const std::vector<SingleActionRow>& rows) {
  std::vector<ZoomViewSpec> views;
  for (const SingleActionRow& row : rows) views.push_back(singleAction(row));
  return views;
}

ZoomViewSpec lockBox(int zoomView, int reward) {
  // The closed look's flag is the lock's solved flag, filled in when the
  // level binds the row (the row itself knows only its zoom view).
  ZoomViewSpec z;
  z.zoomView = zoomView;
  // The reward appears twice on purpose: here its picture disappears from the closed look once it
  // is taken, and in the LockBoxSpec it is what the open stage offers.
  z.closed = closedLook(0, itemOrNone(reward));
  z.lockBox = LockBoxSpec{itemOrNone(reward)};
  return z;
}

std::vector<ZoomViewSpec> lockBoxes(const std::vector<LockBoxRow>& rows) {
  std::vector<ZoomViewSpec> views;
  for (const LockBoxRow& row : rows) {
    views.push_back(lockBox(row.zoomView, row.reward));
    views.back().scene = row.scene;
  }
  return views;
}

// --- binding ---------------------------------------------------------------------------

void LevelBase::runStage(const ClipRef& clip, const StageSpec& stage, int zoomView) {
  if (!clip) return;
  // A skip ends the stage before it has done anything: no flag, lock, spot or offer of this stage
  // applies. The stage jumped to has its own hook and may skip in turn, so skips must not lead
  // back in a circle.
  for (const SkipTo& skip : stage.skips) {
    if (skip.itemTaken ? takenIs(skip.flag) : hitIs(skip.flag)) {
      clip->gotoAndStop(skip.label);
      return;
    }
  }
  // Tested after the skips, so an action that is already finished does not play again just because
  // its trigger flag is still set.
  if (stage.trigger.flag != 0 && hitIs(stage.trigger.flag)) {
    clip->gotoAndPlay(stage.trigger.label);
    return;
  }
  // With Go::Play the clip is not touched: it reached this label by playing and goes on to the
  // next one.
  if (stage.go == Go::Stop) clip->gotoAndStop(stage.label);
  if (stage.lock == InputLock::On) DisabledFunc();
  if (stage.lock == InputLock::Off) EnabledFunc();
  // The flag is set before the spots, the offer and the words, so that anything which tests it
  // within the same stage finds it set.
  if (stage.sets != 0) setHit(stage.sets);
  for (const PressSpot& spot : stage.spots) armPressSpot(clip, spot);
  if (!stage.subView.empty()) armSubView(clip, "clickmc", stage.subView);
  if (!stage.offer.empty()) SINGLE_OBJECT_PROC_FUN(clip, stage.offer);
  if (stage.autoCloseGuard != 0) autoClose(stage.autoCloseGuard, stage.autoCloseKind);
  const StageSite site{clip, zoomView};
  for (const StageWord& word : stage.words) {
    // A word moving the clip does not stop the loop, and `site` still names the same clip. `run`
    // may be empty for a word.
    if (word.run) word.run(*this, site);
  }
}

void LevelBase::bindStages(const ClipRef& clip, const std::string& hookPrefix,
                           const std::vector<StageSpec>& stages, int zoomView) {
  if (!clip) return;
  // A clip just built plays on by itself: hold it, so that the hook of the
  // stage it shows runs at the end of the frame step, there. A clip bound
  // again while it plays past its first frame (an opening under way when
  // the scene's hook runs once more) plays on.
  if (clip->currentFrame() == 1) clip->stop();
  const WeakClip weak = clip;
  std::vector<std::pair<std::string, FrameHook>> hooks;
  for (const StageSpec& stage : stages) {
    // The hook's name takes its number from the label: "a3" with the prefix "Z_7_CLIP_SUB_FUN_"
    // gives "Z_7_CLIP_SUB_FUN_3". The stage is copied into the hook, so the rows need not outlive
    // the binding.
    hooks.emplace_back(stage.label, hook(hookPrefix + std::to_string(indexInName(stage.label)),
                                         [this, weak, stage, zoomView] {
                                           runStage(weak.lock(), stage, zoomView);
                                         }));
  }
  clip->bindLabelHooks(hooks);
}

// --- declared zoom views ---------------------------------------------------------------

void LevelBase::armLock(const ClipRef& clip, int zoomView) {
  // Each kind of lock is looked up separately, with no order or fallback between them. A zoom view
  // with none of them arms nothing.
  if (const WheelLock* w = wheelLockOf(data(), zoomView)) armWheelLock(clip, *w);
  if (const PressOrderLock* p = pressOrderLockOf(data(), zoomView)) {
    armPressOrder(clip, *p, pressOrderCounters(zoomView));
  }
  if (const TileSwap* t = tileSwapOf(data(), zoomView)) armTileSwap(clip, *t);
  if (const TrackWalk* t = trackWalkOf(data(), zoomView)) {
    auto it = trackWalkPresses_.find(zoomView);
    // Without a registered counter a null pointer is passed on; the lookup happens at each arming,
    // so registration has to come before the lock stage is first shown.
    armTrackWalk(clip, *t, it == trackWalkPresses_.end() ? nullptr : it->second);
  }
}

void LevelBase::registerTrackWalkPresses(int zoomView, int* presses) {
  // Just the address is stored: the counter stays the caller's and must live as long as the lock
  // can be armed. Registering again for the same zoom view replaces it.
  trackWalkPresses_[zoomView] = presses;
}

void LevelBase::registerPressOrderCounters(int zoomView, PressOrderCounters counters) {
  pressOrderCounters_[zoomView] = counters;
}

PressOrderCounters LevelBase::pressOrderCounters(int zoomView) const {
  auto it = pressOrderCounters_.find(zoomView);
  // An unregistered zoom view yields empty pointers, which armPressOrder takes as the sign to make
  // counters of its own.
  return it == pressOrderCounters_.end() ? PressOrderCounters{} : it->second;
}

void LevelBase::bindZoomView(const ClipRef& sceneMc, const ZoomViewSpec& desc) {
  ClipRef view = sceneMc ? sceneMc->childClip(numbered("m", desc.zoomView)) : nullptr;
  if (!view) return;
  const int n = desc.zoomView;
  const WeakClip weak = view;
  ClosedSpot closed = desc.closed;
  closed.zoomView = n;
  // Fills in the flag that lockBox left at 0, working on a copy so that the row stays unchanged. A
  // row that names a flag itself keeps it.
  if (desc.lockBox && closed.actionFlag == 0) closed.actionFlag = lockSolvedFlag(data(), n);
  auto closedSpotHook = [this, weak, closed, stages = desc.closedStages] {
    ClipRef v = weak.lock();
    if (!v) return;
    // There are two ways to describe the closed look: the ClosedSpot rules, or stages of its own.
    // Given stages win, and they are bound to the child m<n>_2 under the prefix "SUB2", which
    // keeps their names apart from those of the close-up.
    if (stages.empty()) {
      closedSpot(v, closed);
      return;
    }
    v->gotoAndStop("a1");
    bindStages(v->childClip(numbered("m", closed.zoomView) + "_2"),
               "Z_" + std::to_string(closed.zoomView) + "_CLIP_SUB2_FUN_", stages, closed.zoomView);
  };
  auto closeUpHook = [this, weak, n, stages = desc.closeUp, box = desc.lockBox] {
    ClipRef v = weak.lock();
    if (!v) return;
    // The zoom view goes to its second frame before m<n>_1 is looked up, because the close-up
    // belongs to that frame. The binding is thus done anew each time this hook runs, on the clip
    // found at that time.
    v->gotoAndStop("a2");
    ClipRef closeUp = v->childClip(numbered("m", n) + "_1");
    if (!box) {
      bindStages(closeUp, "Z_" + std::to_string(n) + "_CLIP_SUB_FUN_", stages, n);
      return;
    }
    if (const WheelLock* w = wheelLockOf(data(), n)) {
      bindLockBox(closeUp, *w, box->rewards, box->spotTab);
    }
    if (const PressOrderLock* p = pressOrderLockOf(data(), n)) {
      // The counters are fetched when the close-up opens, not when the view is bound, so a level
      // may register them after binding its zoom views.
      bindLockBox(closeUp, *p, pressOrderCounters(n), box->rewards, pieceGlow(), box->spotTab);
    }
    if (const TileSwap* t = tileSwapOf(data(), n)) {
      bindLockBox(closeUp, *t, box->rewards, pieceGlow(), box->spotTab);
    }
  };
  std::vector<std::pair<std::string, FrameHook>> hooks;
  // With looks, the "a1" hook comes from them further down. Binding the closed spot as well would
  // give "a1" two hooks.
  if (desc.looks.empty()) {
    hooks.emplace_back("a1", hook(zoomViewHook(n, 1), std::move(closedSpotHook)));
  }
  hooks.emplace_back("a2", hook(zoomViewHook(n, 2), std::move(closeUpHook)));
  // Closed looks on the zoom view clip itself: its "a1" hook chooses among
  // them; the engine moves the clip only to frames 1 and 2.
  for (const StageSpec& look : desc.looks) {
    hooks.emplace_back(look.label, hook(zoomViewHook(n, indexInName(look.label)),
                                        [this, weak, look, n] { runStage(weak.lock(), look, n); }));
  }
  view->bindLabelHooks(hooks);
}

void LevelBase::bindZoomViews(int scene, const std::vector<ZoomViewSpec>& descs) {
  for (const SceneInfo& s : data().scenes) {
    // Rows may cover the whole level: those whose zoom view lies outside the range of this scene
    // are passed over and left for the scene they belong to.
    if (s.scene != scene) continue;
    const ClipRef sceneMc = levelChild(numbered("Clip", scene));
    // In ascending order of zoom view, whatever the order of the rows.
    for (int n = s.firstZoom; n <= s.lastZoom; ++n) {
      for (const ZoomViewSpec& desc : descs) {
        if (desc.zoomView == n) bindZoomView(sceneMc, desc);
      }
    }
  }
}

// --- the exit door ---------------------------------------------------------------------

void LevelBase::hideSceneArrows() {
  for (const char* arrow : {"LeftBtn", "RightBtn"}) {
    // An arrow the level does not have is passed over, and the shell's flag below is set in either
    // case.
    if (ClipRef a = levelChild(arrow)) a->visible = false;
  }
  shell_.LevelCompletbg = true;
}

void LevelBase::startLevelCompleteAd() {
  // The two clips are looked up separately, so the countdown starts even when the ad clip is not
  // there.
  if (ClipRef ad = shell_.nMcClip()) {
    ad->visible = true;
    ad->gotoAndStop("a2");
  }
  if (ClipRef countdown = shell_.adsSubClip()) countdown->gotoAndPlay("a2");
}

void LevelBase::goToFinalPage() {
  // The clean-up comes before the jump, while the level's own frame is still the one shown;
  // afterwards GAME_LEVEL has moved to the final page.
  REMOVE_LIST();
  GAME_LEVEL->gotoAndStop("FinalPage");
}

}  // namespace kh::engine
