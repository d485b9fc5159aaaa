// The item inspection window IN_WIN_PAN: frame k ("a<k>") is inspection view
// k with its inspection clip in_<k>; the frame labelled "empty" shows none.

#include "kh/engine/level_base.h"

namespace kh::engine {

namespace {

constexpr const char* kEmpty = "empty";

}  // namespace

// Binds one hook per view to the window's labels, so reaching frame "a3" calls IN_WIN_VIEW_FUN(3).
// Without the window clip nothing is bound.
void LevelBase::IN_WIN_PAN_FUN() {
  Z_IN_WIN_CLIP = levelChild("IN_WIN_PAN");
  if (!Z_IN_WIN_CLIP) return;
  std::vector<std::pair<std::string, FrameHook>> hooks;
  for (int k = 1; k <= data_.inspectionViews; ++k) {
    hooks.emplace_back("a" + std::to_string(k), hook("IN_WIN_" + std::to_string(k) + "_FUN",
                                                     [this, k] { IN_WIN_VIEW_FUN(k); }));
  }
  Z_IN_WIN_CLIP->bindLabelHooks(hooks);
}

void LevelBase::IN_WIN_VIEW_FUN(int view) {
  if (!Z_IN_WIN_CLIP) return;
  Z_IN_WIN_CLIP->gotoAndStop("a" + std::to_string(view));
  if (ClipRef inspectClip = Z_IN_WIN_CLIP->childClip("in_" + std::to_string(view))) {
    bindInspectionStages(view, inspectClip);
  }
}

void LevelBase::bindInspectionStages(int view, const ClipRef& inspectClip) {
  if (const InspectionSpec* stagesOfView = content_.inspection(view)) {
    bindStages(inspectClip, "IN_WIN_" + std::to_string(view) + "_FUN_", stagesOfView->stages);
  }
}

// Also settles the window state that PAN_DOWN_FUN reads on the next press.
void LevelBase::openInspectionView(int view) {
  GME_IN_WIN_PRESSED = true;
  GME_IN_WIN_NUM = view;
  // The view hook runs inside this move; moving to the view already shown runs nothing.
  if (GME_IW_CLIP) GME_IW_CLIP->gotoAndStop(view);
  // The button must be shown before markWayBack, which marks an item only while CloseBtn is
  // hidden; opening a view this way therefore drops an earlier glow.
  if (ClipRef close = levelChild("CloseBtn")) close->visible = true;
  markWayBack();
}

// Glows the slot of the item whose view is showing while CloseBtn is hidden. Item 0 stands for no
// mark, and wayBackItem_ remembers the glowing slot so that it can be reset when the answer
// changes.
void LevelBase::markWayBack() {
  int item = 0;
  const ClipRef close = levelChild("CloseBtn");
  if (GME_IW_CLIP && GME_IW_CLIP->currentLabel() != kEmpty && close && !close->visible) {
    const int k = GME_IW_CLIP->currentFrame();
    if (GME_IN_WIN_ARR.has(k)) item = GME_IN_WIN_ARR[k];
  }
  if (item == wayBackItem_) return;
  if (ClipRef was = slotClip(wayBackItem_)) was->glow.reset();
  wayBackItem_ = item;
  if (ClipRef slot = slotClip(item)) slot->glow = Glow{};
}

// Removes the shown view's item from the panel once its whole find list is taken. With codes {0,
// 0} and entries {5, 6}, taking 5 gives found = 1 and nothing happens; taking 6 as well gives 2,
// equal to the number of codes. An empty list never removes the item.
void LevelBase::IN_WIN_OBJ_FUN() {
  if (!GME_IW_CLIP || GME_IW_CLIP->currentLabel() == kEmpty) return;
  const int k = GME_IW_CLIP->currentFrame();
  if (!GME_IN_WIN_OBJ_ARR.has(k) || !GME_IN_WIN_ARR.has(k)) return;
  const InWinPair& list = GME_IN_WIN_OBJ_ARR[k];
  size_t found = 0;
  for (size_t j = 0; j < list.codes.size() && j < list.entries.size(); ++j) {
    const int item = list.entries[j];
    // Code 1 is never satisfied: such a view never completes.
    if (list.codes[j] == 0 && OBJECTTAKE_ARR.has(item) && OBJECTTAKE_ARR[item].has(1) &&
        OBJECTTAKE_ARR[item][1] == 1) {
      ++found;
    }
  }
  if (found != 0 && found == list.codes.size()) OBJECT_SPLICE_FUN(GME_IN_WIN_ARR[k]);
}

void LevelBase::CLOSE_BTN_FUN(const Event& /*event*/) {
  GME_IN_WIN_PRESSED = false;
  GME_IN_WIN_NUM = 0;
  if (ClipRef close = levelChild("CloseBtn")) close->visible = false;
  // The window has to be on "empty" before markWayBack runs: with the button now hidden, a view
  // still showing would make its item glow.
  if (GME_IW_CLIP) GME_IW_CLIP->gotoAndStop(kEmpty);
  markWayBack();
}

}  // namespace kh::engine
