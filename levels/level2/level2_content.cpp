#include "level2/level2_content.h"

namespace kh::level2 {

namespace {

using namespace kh::engine;

// A closed look m<n>_2 that shows "a2" once `flag` is 1 and offers `items` there.
ClosedSpot offeringLook(int flag, std::vector<int> items) {
  ClosedSpot c = closedLook(flag, std::move(items));
  c.itemsDo = ClosedItems::Offer;
  return c;
}

ZoomViewSpec inScene(std::string scene, ZoomViewSpec view, std::vector<UsedHere> used = {}) {
  view.scene = std::move(scene);
  view.used = std::move(used);
  return view;
}

LevelContent makeContent() {
  LevelContent c;
  // The zoom views of one action: item U, used at "a1", starts the
  // animation that sets F; item R (0 = none) lies at "a3".
  //   zoom view, scene, F, U, R
  c.add(singleActions({
      {1, "a1", 1, 1, 2},
      {6, "a2", 7, 7, 0},
      {7, "a2", 8, 8, 0},
      {12, "a3", 17, 10, 0},
      {17, "a4", 23, 11, 1},
      {19, "a4", 25, 4, 10},
  }));
  // Lock boxes: the press spot on "a1" opens the sub-view "a2" with the
  // zoom view's wheel lock; the solve leads to the reward at "a4".
  //   zoom view, scene, reward
  c.add(lockBoxes({
      {4, "a1", 6},
      {13, "a3", 11},
      {16, "a4", 7},
      {18, "a4", 13},
  }));

  // Zoom views that close themselves once their item is used: item U at
  // "a1" plays the close-up through "a2" (flag F) to "a3", which closes the
  // zoom view 100 ms later (guard G); the closed spot then shows "a2".
  // Zoom view 2: item 3 (flag 2, guard 3); item 4 is then taken in the scene.
  c.add(inScene(
      "a1",
      zoomViewSpec(2, offeringLook(2, {4}),
                   {entryHook().skipTo(2, "a3"), startHook("a2", 2), entryHook("a3").autoClose(3)}),
      {{.item = 3, .flag = 2}}));
  // Zoom view 8: item 9 (flag 9, guard 10); flag 10 starts zoom view 9.
  c.add(inScene("a2",
                zoomViewSpec(8, closedLook(9),
                             {entryHook().skipTo(9, "a3"), startHook("a2", 9),
                              entryHook("a3").autoClose(10)}),
                {{.item = 9, .flag = 9}}));
  // Zoom view 14: item 12 (flag 19, guard 32); item 9 is then taken in the scene.
  c.add(inScene("a4",
                zoomViewSpec(14, offeringLook(19, {9}),
                             {entryHook().skipTo(19, "a3"), startHook("a2", 19),
                              entryHook("a3").autoClose(32)}),
                {{.item = 12, .flag = 19}}));

  // Zoom view 3: the press-order lock on the close-up's first stage, no
  // sub-view (solved: flag 4, item 15 leaves the panel, "a2" plays); "a3"
  // closes the zoom view while flag 5 is 0, and the closed spot m3_2 then
  // plays by itself (flag 5) and offers item 5 in the scene.
  ZoomViewSpec buttons =
      zoomViewSpec(3, ClosedSpot{},
                   {entryHook().skipTo(4, "a3").armLock(),
                    // The solve animation: input locked, no flag of its own.
                    startHook("a2", 0), entryHook("a3").autoClose(5, AutoClose::KeepGuard)});
  buttons.closedStages = {entryHook().skipTo(5, "a3").playFromIf(4, "a2"), startHook("a2", 5),
                          endHook("a3", {5})};
  c.add(inScene("a1", std::move(buttons)));

  // Zoom view 5: item 13 used at "a1" (flag 27); "a3" closes the zoom view
  // (guard 28), and its closed spot m5_2 plays the escape (flag 29).
  ZoomViewSpec door = zoomViewSpec(
      5, ClosedSpot{},
      {entryHook().skipTo(27, "a3"), startHook("a2", 27), entryHook("a3").autoClose(28)});
  door.closedStages = {
      entryHook().skipTo(29, "a4").playFromIf(28, "a2"),
      startHook("a2", 29).hideSceneArrows(),
      entryHook("a3").startLevelCompleteAd(),
      endHook("a4").goToFinalPage(),
  };
  c.add(inScene("a1", std::move(door), {{.item = 13, .flag = 27}}));

  // Zoom view 9: starts by itself once flag 10 is set ("a2", flag 11); item
  // 2, used at "a3" (flag 12), gives item 8.
  c.add(inScene(
      "a2",
      zoomViewSpec(9, closedLook(12, {8}),
                   {entryHook().skipTo(11, "a3").playFromIf(10, "a2"), startHook("a2", 11),
                    endHook("a3").skipTo(12, "a5"), startHook("a4", 12), endHook("a5", {8})}),
      {{.item = 2, .flag = 12, .label = "a3"}}));

  // Zoom view 10: item 6 used at "a1" (flag 13), then its press spot stops
  // it at "a4" (flag 14), which closes the zoom view (guard 15; flag 15
  // starts zoom view 11).
  c.add(inScene("a3",
                zoomViewSpec(10, closedLook(13, {}, {{14, "a3"}}),
                             {entryHook().skipTo(13, "a3"), startHook("a2", 13),
                              endHook("a3").skipTo(14, "a4").arm(
                                  pressSpot(pressSpotHandler(10) + "_1", "a4", Go::Stop)),
                              entryHook("a4").setting(14).autoClose(15)}),
                {{.item = 6, .flag = 13}}));
  // Zoom view 11: starts by itself once flag 15 is set ("a2", flag 16, the
  // precondition of zoom view 16's lock).
  c.add(inScene("a3", zoomViewSpec(11, closedLook(14),
                                   {entryHook().skipTo(16, "a3").playFromIf(15, "a2"),
                                    startHook("a2", 16), endHook("a3")})));

  // Zoom view 15: the press spot on "a1" opens the sub-view "a2", where item
  // 5 is used (flag 21); "a3" holds the track walk, whose end plays "a4"
  // (flag 20) to item 3 at "a5".
  c.add(inScene(
      "a4",
      zoomViewSpec(15, closedLook(20, {3}),
                   {entryHook().skipTo(20, "a5").armSubView(pressSpotHandler(15)),
                    endHook("a2").skipTo(21, "a3"), endHook("a3").skipTo(20, "a5").armLock(),
                    startHook("a4", 20).clearSubView(), endHook("a5", {3})}),
      {{.item = 5, .flag = 21, .label = "a2"}}));

  // The drop spot m20 of scene "a2": item 14 dropped on it from the scene
  // (flag 26), then item 17.
  c.dropSpots = {{20, {entryHook().skipTo(26, "a3"), startHook("a2", 26), endHook("a3", {17})}}};

  // View 1 (item 15): its press spot (flag 30) shows the clue of zoom view 3.
  c.inspections.push_back(
      {1,
       {entryHook().skipTo(30, "a3").arm(pressSpot(inspectionSpotHandler(1), "a2", Go::Play)),
        startHook("a2", 30), endHook("a3")}});
  // View 2 (item 17): item 16 used at "a1" (flag 31) uncovers item 12.
  c.inspections.push_back(
      {2, {entryHook().skipTo(31, "a3"), startHook("a2", 31), endHook("a3", {12})}});
  return c;
}

}  // namespace

const LevelContent& content() {
  static const LevelContent c = makeContent();
  return c;
}

}  // namespace kh::level2
