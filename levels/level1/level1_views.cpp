#include "level1/level1_views.h"

#include "level1/level1.h"

namespace kh::level1 {

namespace {

using engine::ClosedItems;
using engine::ClosedSpot;
using engine::endHook;
using engine::entryHook;
using engine::Go;
using engine::PressSpot;
using engine::StageSpec;
using engine::startHook;
using engine::ZoomViewSpec;

std::vector<int> itemOrNone(int item) { return item == 0 ? std::vector<int>{} : std::vector{item}; }

// The closed spot m<n>_2: "a2" once `flag` is 1 (or a later look of
// `later`), the pictures of taken items among `items` hidden.
ClosedSpot closedLook(int flag, std::vector<int> items, std::vector<engine::SkipTo> later = {}) {
  ClosedSpot c;
  c.actionFlag = flag;
  c.items = std::move(items);
  c.itemsDo = ClosedItems::Hide;
  c.laterLooks = std::move(later);
  return c;
}

PressSpot spot(std::string handler, std::string label, Go go, int flag = 0,
               std::string name = "clickmc") {
  PressSpot s;
  s.spot = std::move(name);
  s.handler = std::move(handler);
  s.hitFlag = flag;
  s.label = std::move(label);
  s.go = go;
  return s;
}

ZoomViewSpec view(int n, ClosedSpot closed, std::vector<StageSpec> closeUp) {
  ZoomViewSpec z;
  z.zoomView = n;
  z.closed = std::move(closed);
  z.closeUp = std::move(closeUp);
  return z;
}

// The fourteen zoom views of one action: the item used at "a1" starts the
// animation that sets `flag`; item `found` (0 = none) lies at "a3".
ZoomViewSpec singleAction(int n, int flag, int found) {
  return view(
      n, closedLook(flag, itemOrNone(found)),
      {entryHook().skipTo(flag, "a3"), startHook("a2", flag), endHook("a3", itemOrNone(found))});
}

// A lock box: the press spot on "a1" opens the sub-view "a2" with the lock of
// table `lock`; the solve animation leads to `reward` at "a4".
ZoomViewSpec lockBox(int n, int solvedFlag, std::string lock, int reward,
                     engine::PressOrderCounters counters = {}) {
  ZoomViewSpec z = view(n, closedLook(solvedFlag, itemOrNone(reward)), {});
  z.lockBox.lock = std::move(lock);
  z.lockBox.rewards = itemOrNone(reward);
  z.lockBox.counters = counters;
  return z;
}

std::function<void()> step(Level1* level, void (Level1::*op)()) {
  if (!level) return {};
  return [level, op] { (level->*op)(); };
}

}  // namespace

int sceneOf(int view) {
  for (const engine::SceneInfo& s : levelData().scenes) {
    if (view >= s.firstZoom && view <= s.lastZoom) return s.scene;
  }
  return 0;
}

std::string dropSpotHookPrefix() { return "Z_26_CLIP_FUN_"; }
std::string inspectionHookPrefix(int view) { return "IN_WIN_" + std::to_string(view) + "_FUN_"; }
std::string inspectionSpotHandler(int view) {
  return "Z_IN_WIN_CLIP_CLICK_" + std::to_string(view);
}

Content content(Level1* level) {
  using engine::pressSpotHandler;
  engine::PressOrderCounters z14;
  if (level) z14 = {&level->Z14_CLICK_COUNT, &level->Z14_ORDER_COUNT, nullptr};

  Content c;
  std::vector<ZoomViewSpec>& v = c.zoomViews;
  // Scene "a1".
  v.push_back(singleAction(1, 1, 2));
  v.push_back(singleAction(2, 2, 4));
  v.push_back(singleAction(3, 3, 6));
  v.push_back(lockBox(4, 4, "Z4_FIN_ARR", 7));
  // Scene "a2".
  v.push_back(singleAction(5, 5, 9));
  v.push_back(singleAction(6, 6, 11));
  // Zoom view 7: its press spot opens it (flag 7); item 12, used at "a3"
  // (flag 8), gives item 13.
  v.push_back(view(7, closedLook(7, {13}, {{8, "a3"}}),
                   {entryHook().skipTo(7, "a3").arm(spot(pressSpotHandler(7), "a2", Go::Play)),
                    startHook("a2", 7), endHook("a3").skipTo(8, "a5"), startHook("a4", 8),
                    endHook("a5", {13})}));
  v.push_back(lockBox(8, 9, "Z8_FIN_ARR", 14));
  // Zoom view 9: its press spot (flag 10) uncovers item 15.
  v.push_back(view(9, closedLook(10, {15}),
                   {endHook("a1").skipTo(10, "a3").arm(spot(pressSpotHandler(9), "a2", Go::Play)),
                    startHook("a2", 10), endHook("a3", {15})}));
  // Zoom view 10: item 2 used at "a1" (flag 11, set by the drop alone) plays
  // on into "a2", whose press spot (flag 12) leads to item 16.
  v.push_back(view(10, closedLook(11, {16}, {{12, "a3"}}),
                   {entryHook().skipTo(11, "a2"),
                    endHook("a2").skipTo(12, "a4").arm(spot(pressSpotHandler(10), "a3", Go::Play)),
                    startHook("a3", 12), endHook("a4", {16})}));
  // Scene "a3".
  v.push_back(singleAction(11, 13, 0));
  v.push_back(singleAction(12, 14, 17));
  // Zoom view 13: the press-order lock on its sub-view (solved: flag 15, and
  // item 15 leaves the panel), then a second press spot clickmc1 (flag 16,
  // the precondition of zoom view 23's wheel lock).
  StageSpec solving;
  solving.label = "a3";
  solving.go = Go::Play;
  solving.lock = engine::InputLock::On;
  v.push_back(view(13, closedLook(15, {}),
                   {entryHook().skipTo(15, "a4").armSubView(pressSpotHandler(13)),
                    entryHook("a2").skipTo(15, "a4").andThen(step(level, &Level1::Z13_ARM_BUTTONS)),
                    std::move(solving).andThen(step(level, &Level1::Z13_CLOSE_SUB_VIEW)),
                    endHook("a4").skipTo(16, "a5").arm(
                        spot(pressSpotHandler(13) + "1", "a5", Go::Stop, 0, "clickmc1")),
                    entryHook("a5").setting(16)}));
  v.push_back(lockBox(14, 17, "Z14_ORDER_ARR", 12, z14));
  // Scene "a4".
  v.push_back(singleAction(15, 18, 20));
  v.push_back(singleAction(16, 19, 10));
  // Zoom view 17: item 20 used at "a1" (flag 20), then its press spot stops
  // it at "a4" (flag 21, the precondition of zoom view 4's wheel lock).
  v.push_back(view(17, closedLook(20, {}),
                   {entryHook().skipTo(20, "a3"), startHook("a2", 20),
                    endHook("a3").skipTo(21, "a4").arm(spot(pressSpotHandler(17), "a4", Go::Stop)),
                    endHook("a4").setting(21)}));
  v.push_back(singleAction(18, 22, 21));
  v.push_back(singleAction(19, 23, 22));
  // Scene "a5".
  v.push_back(singleAction(20, 24, 8));
  // Zoom view 21: its press spot (flag 26) opens "a2", where item 21 is used
  // (flag 27) and item 1 is found.
  v.push_back(
      view(21, closedLook(27, {1}),
           {entryHook().skipTo(26, "a2").arm(spot(pressSpotHandler(21), "a2", Go::Stop, 26)),
            endHook("a2").skipTo(27, "a4"), startHook("a3", 27), endHook("a4", {1})}));
  v.push_back(singleAction(22, 28, 0));
  v.push_back(lockBox(23, 25, "Z23_FIN_ARR", 3));
  v.push_back(singleAction(24, 29, 5));
  // Zoom view 25: item 22 used at "a1" (flag 30); at "a3" it closes itself
  // (flag 31), and its closed spot m25_2 plays the way out (flag 32).
  ZoomViewSpec door =
      view(25, ClosedSpot{},
           {entryHook().skipTo(30, "a3"), startHook("a2", 30), entryHook("a3").autoClose(31)});
  door.closedStages = {
      entryHook().skipTo(32, "a4").playFromIf(31, "a2"),
      startHook("a2", 32).andThen(step(level, &Level1::WAY_OUT_FUN)),
      entryHook("a3").andThen(step(level, &Level1::LEVEL_AD_FUN)),
      endHook("a4").andThen(step(level, &Level1::WAY_OUT_END_FUN)),
  };
  v.push_back(std::move(door));

  // The drop spot m26 of scene "a1": item 24 dropped on it from the scene
  // (flag 37), then item 23.
  c.dropSpot = {entryHook().skipTo(37, "a3"), startHook("a2", 37), endHook("a3", {23})};

  // View 1 (item 17): its press spot (flag 33) uncovers item 24.
  c.inspections.push_back(
      {entryHook().skipTo(33, "a3").arm(spot(inspectionSpotHandler(1), "a2", Go::Play)),
       startHook("a2", 33), endHook("a3", {24})});
  // View 2 (item 15): looking is the action (flag 34).
  c.inspections.push_back({entryHook().setting(34)});
  // View 3 (item 18): item 11 used at "a1" (flag 35), then its press spot
  // (flag 36) uncovers item 19.
  c.inspections.push_back(
      {entryHook().skipTo(35, "a3"), startHook("a2", 35),
       endHook("a3").skipTo(36, "a5").arm(spot(inspectionSpotHandler(3), "a4", Go::Play)),
       startHook("a4", 36), endHook("a5", {19})});
  return c;
}

}  // namespace kh::level1
