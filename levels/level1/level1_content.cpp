#include "level1/level1_content.h"

namespace kh::level1 {

namespace {

using namespace kh::engine;

LevelContent makeContent() {
  LevelContent c;
  // The fourteen zoom views of one action: item U, used at "a1", starts the
  // animation that sets F; item R (0 = none) lies at "a3".
  //   zoom view, scene, F, U, R
  c.add(singleActions({
      {1, "a1", 1, 1, 2},
      {2, "a1", 2, 3, 4},
      {3, "a1", 3, 5, 6},
      {5, "a2", 5, 8, 9},
      {6, "a2", 6, 10, 11},
      {11, "a3", 13, 16, 0},
      {12, "a3", 14, 7, 17},
      {15, "a4", 18, 19, 20},
      {16, "a4", 19, 4, 10},
      {18, "a4", 22, 13, 21},
      {19, "a4", 23, 6, 22},
      {20, "a5", 24, 23, 8},
      {22, "a5", 28, 9, 0},
      {24, "a5", 29, 14, 5},
  }));
  // Lock boxes: the press spot on "a1" opens the sub-view "a2" with the
  // zoom view's lock; the solve leads to the reward at "a4".
  //   zoom view, scene, reward
  c.add(lockBoxes({
      {4, "a1", 7},
      {8, "a2", 14},
      {23, "a5", 3},
      {14, "a3", 12},
  }));

  // Zoom view 7: its press spot opens it (flag 7); item 12, used at "a3"
  // (flag 8), gives item 13.
  c.add(
      zoomViewSpec(7, closedLook(7, {13}, {{8, "a3"}}),
                   {entryHook().skipTo(7, "a3").arm(pressSpot(pressSpotHandler(7), "a2", Go::Play)),
                    startHook("a2", 7), endHook("a3").skipTo(8, "a5"), startHook("a4", 8),
                    endHook("a5", {13})}));
  // Zoom view 9: its press spot (flag 10) uncovers item 15.
  c.add(zoomViewSpec(
      9, closedLook(10, {15}),
      {endHook("a1").skipTo(10, "a3").arm(pressSpot(pressSpotHandler(9), "a2", Go::Play)),
       startHook("a2", 10), endHook("a3", {15})}));
  // Zoom view 10: item 2 used at "a1" (flag 11, set by the drop alone) plays
  // on into "a2", whose press spot (flag 12) leads to item 16.
  c.add(zoomViewSpec(
      10, closedLook(11, {16}, {{12, "a3"}}),
      {entryHook().skipTo(11, "a2"),
       endHook("a2").skipTo(12, "a4").arm(pressSpot(pressSpotHandler(10), "a3", Go::Play)),
       startHook("a3", 12), endHook("a4", {16})}));
  // Zoom view 13: the press-order lock on its sub-view (solved: flag 15, and
  // item 15 leaves the panel), then a second press spot clickmc1 (flag 16,
  // the precondition of zoom view 23's wheel lock).
  c.add(zoomViewSpec(13, closedLook(15),
                     {entryHook().skipTo(15, "a4").armSubView(pressSpotHandler(13)),
                      entryHook("a2").skipTo(15, "a4").armLock(),
                      entryHook("a3").playingOn().locking().clearSubView(),
                      endHook("a4").skipTo(16, "a5").arm(
                          pressSpot(pressSpotHandler(13) + "1", "a5", Go::Stop, 0, "clickmc1")),
                      entryHook("a5").setting(16)}));
  // Zoom view 17: item 20 used at "a1" (flag 20), then its press spot stops
  // it at "a4" (flag 21, the precondition of zoom view 4's wheel lock).
  c.add(zoomViewSpec(
      17, closedLook(20),
      {entryHook().skipTo(20, "a3"), startHook("a2", 20),
       endHook("a3").skipTo(21, "a4").arm(pressSpot(pressSpotHandler(17), "a4", Go::Stop)),
       endHook("a4").setting(21)}));
  // Zoom view 21: its press spot (flag 26) opens "a2", where item 21 is used
  // (flag 27) and item 1 is found.
  c.add(zoomViewSpec(
      21, closedLook(27, {1}),
      {entryHook().skipTo(26, "a2").arm(pressSpot(pressSpotHandler(21), "a2", Go::Stop, 26)),
       endHook("a2").skipTo(27, "a4"), startHook("a3", 27), endHook("a4", {1})}));
  // Zoom view 25: item 22 used at "a1" (flag 30); at "a3" it closes itself
  // (flag 31), and its closed spot m25_2 plays the way out (flag 32).
  ZoomViewSpec door = zoomViewSpec(
      25, ClosedSpot{},
      {entryHook().skipTo(30, "a3"), startHook("a2", 30), entryHook("a3").autoClose(31)});
  door.closedStages = {
      entryHook().skipTo(32, "a4").playFromIf(31, "a2"),
      startHook("a2", 32).hideSceneArrows(),
      entryHook("a3").startLevelCompleteAd(),
      endHook("a4").goToFinalPage(),
  };
  c.add(std::move(door));

  // The drop spot m26 of scene "a1": item 24 dropped on it from the scene
  // (flag 37), then item 23.
  c.dropSpots = {{26, {entryHook().skipTo(37, "a3"), startHook("a2", 37), endHook("a3", {23})}}};

  // View 1 (item 17): its press spot (flag 33) uncovers item 24.
  c.inspections.push_back(
      {1,
       {entryHook().skipTo(33, "a3").arm(pressSpot(inspectionSpotHandler(1), "a2", Go::Play)),
        startHook("a2", 33), endHook("a3", {24})}});
  // View 2 (item 15): looking is the action (flag 34).
  c.inspections.push_back({2, {entryHook().setting(34)}});
  // View 3 (item 18): item 11 used at "a1" (flag 35), then its press spot
  // (flag 36) uncovers item 19.
  c.inspections.push_back(
      {3,
       {entryHook().skipTo(35, "a3"), startHook("a2", 35),
        endHook("a3").skipTo(36, "a5").arm(pressSpot(inspectionSpotHandler(3), "a4", Go::Play)),
        startHook("a4", 36), endHook("a5", {19})}});
  return c;
}

}  // namespace

const LevelContent& content() {
  static const LevelContent c = makeContent();
  return c;
}

}  // namespace kh::level1
