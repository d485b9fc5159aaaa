// The lock box: the four stages "a1".."a4" of a close-up around a lock on its
// sub-view (closed with the press spot that opens the sub-view, the lock,
// the solve animation, open with the reward), and the arming of the lock a
// zoom view's level data gives it, whichever kind it is.

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kh/engine/level_base.h"
#include "kh/engine/level_content.h"
#include "mechanisms.h"

namespace kh::engine {

using detail::WeakClip;

namespace {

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
  // "a1" and "a2" hold at their label and arm what it shows, unless the
  // lock is solved: then the box goes to "a4", open.
  auto heldUnlessSolved = [&level, weak, solved](std::string label,
                                                 std::function<void(const ClipRef&)> arm) {
    return [&level, weak, solved, label = std::move(label), arm = std::move(arm)] {
      ClipRef c = weak.lock();
      if (!c) return;
      if (level.hitIs(solved)) {
        c->gotoAndStop("a4");
        return;
      }
      c->gotoAndStop(label);
      arm(c);
    };
  };
  // "a1": closed, with the press spot that opens the sub-view.
  auto closedStage = heldUnlessSolved("a1", [&level, zoomView, spotTab](const ClipRef& c) {
    level.armSubView(c, "clickmc", pressSpotHandler(zoomView), spotTab);
  });
  // "a2": the sub-view with the lock.
  auto lockStage = heldUnlessSolved("a2", [arm = std::move(armLock)](const ClipRef&) { arm(); });
  // "a3": the solve animation starts.
  auto solveStage = [&level, solved, solvedAtStart, itemTaken] {
    if (solvedAtStart) level.setHit(solved);
    level.DOWN_CLIP = nullptr;
    level.DisabledFunc();
    if (solvedAtStart && itemTaken != 0) level.OBJECT_SPLICE_FUN(itemTaken);
  };
  // "a4": open, the reward offered.
  auto openStage = [&level, weak, items = std::move(rewards)] {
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

void LevelBase::bindLockBox(const ClipRef& closeUp, const WheelLock& lock, std::vector<int> rewards,
                            TabOrder spotTab) {
  const WeakClip weak = closeUp;
  bindLockBoxStages(
      *this, closeUp, lock.zoomView, lock.solvedFlag, true, lock.takesItem,
      [this, weak, lock] {
        if (ClipRef c = weak.lock()) armWheelLock(c, lock);
      },
      std::move(rewards), spotTab);
}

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

void LevelBase::armLock(const ClipRef& clip, int zoomView) {
  if (const WheelLock* w = wheelLockOf(data(), zoomView)) armWheelLock(clip, *w);
  if (const PressOrderLock* p = pressOrderLockOf(data(), zoomView)) {
    armPressOrder(clip, *p, pressOrderCounters(zoomView));
  }
  if (const TileSwap* t = tileSwapOf(data(), zoomView)) armTileSwap(clip, *t);
  if (const TrackWalk* t = trackWalkOf(data(), zoomView)) {
    auto it = trackWalkPresses_.find(zoomView);
    armTrackWalk(clip, *t, it == trackWalkPresses_.end() ? nullptr : it->second);
  }
}

}  // namespace kh::engine
