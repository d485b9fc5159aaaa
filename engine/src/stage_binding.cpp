// Binding declared stages and zoom views to the clips they describe: each
// stage a frame hook, named for traces, that runs the stage's parts in their
// order.

#include <string>
#include <utility>
#include <vector>

#include "kh/engine/level_base.h"
#include "kh/engine/level_content.h"
#include "mechanisms.h"

namespace kh::engine {

using detail::numbered;
using detail::WeakClip;

// --- binding ---------------------------------------------------------------------------

void LevelBase::runStage(const ClipRef& clip, const StageSpec& stage, int zoomView) {
  if (!clip) return;
  for (const SkipTo& skip : stage.skips) {
    if (skip.itemTaken ? takenIs(skip.flag) : hitIs(skip.flag)) {
      clip->gotoAndStop(skip.label);
      return;
    }
  }
  if (stage.trigger.flag != 0 && hitIs(stage.trigger.flag)) {
    clip->gotoAndPlay(stage.trigger.label);
    return;
  }
  if (stage.go == Go::Stop) clip->gotoAndStop(stage.label);
  if (stage.lock == InputLock::On) DisabledFunc();
  if (stage.lock == InputLock::Off) EnabledFunc();
  if (stage.sets != 0) setHit(stage.sets);
  for (const PressSpot& spot : stage.spots) armPressSpot(clip, spot);
  if (!stage.subView.empty()) armSubView(clip, "clickmc", stage.subView);
  if (!stage.offer.empty()) SINGLE_OBJECT_PROC_FUN(clip, stage.offer);
  if (stage.autoCloseGuard != 0) autoClose(stage.autoCloseGuard, stage.autoCloseKind);
  const StageSite site{clip, zoomView};
  for (const StageWord& word : stage.words) {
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
    hooks.emplace_back(stage.label, hook(hookPrefix + std::to_string(indexInName(stage.label)),
                                         [this, weak, stage, zoomView] {
                                           runStage(weak.lock(), stage, zoomView);
                                         }));
  }
  clip->bindLabelHooks(hooks);
}

// --- declared zoom views ---------------------------------------------------------------

void LevelBase::bindZoomView(const ClipRef& sceneMc, const ZoomViewSpec& desc) {
  ClipRef view = sceneMc ? sceneMc->childClip(numbered("m", desc.zoomView)) : nullptr;
  if (!view) return;
  const int n = desc.zoomView;
  const WeakClip weak = view;
  ClosedSpot closed = desc.closed;
  closed.zoomView = n;
  if (desc.lockBox && closed.actionFlag == 0) closed.actionFlag = lockSolvedFlag(data(), n);
  auto closedSpotHook = [this, weak, closed, stages = desc.closedStages] {
    ClipRef v = weak.lock();
    if (!v) return;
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
      bindLockBox(closeUp, *p, pressOrderCounters(n), box->rewards, pieceGlow(), box->spotTab);
    }
    if (const TileSwap* t = tileSwapOf(data(), n)) {
      bindLockBox(closeUp, *t, box->rewards, pieceGlow(), box->spotTab);
    }
  };
  std::vector<std::pair<std::string, FrameHook>> hooks;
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

}  // namespace kh::engine
