#include "level3/level3_content.h"

#include "level3/level3.h"

namespace kh::level3 {

namespace {

using namespace kh::engine;

LevelContent makeContent() {
  const LevelData& data = levelData();
  LevelContent c;

  // Zoom views whose item lies in the close-up from the start; the zoom
  // view shows "a3" once it is taken (zoom view 1 keeps its one look).
  c.add(takenAtOnce(1, "a1", 1, false));
  c.add(takenAtOnce(3, "a1", 3));
  c.add(takenAtOnce(8, "a2", 8));
  c.add(takenAtOnce(17, "a3", 16));
  c.add(takenAtOnce(29, "a5", 28));

  // Zoom views of one action: item U used at "a1" sets F and gives R (0 =
  // nothing) at "a3". Zoom views 25 and 30 give nothing: their flags let
  // zoom view 22's buttons and zoom view 16's tiles count.
  //   zoom view, scene, F, U, R
  c.add(singleActionsOnView({
      {2, "a1", 1, 24, 2},
      {4, "a1", 2, 15, 4},
      {7, "a2", 6, 2, 7},
      {9, "a2", 7, 27, 9},
      {10, "a2", 8, 5, 10},
      {15, "a3", 17, 1, 14},
      {25, "a5", 31, 18, 0},
      {28, "a5", 37, 10, 27},
      {30, "a5", 38, 9, 0},
  }));
  // Zoom view 19: its closed look hides the cut sprig `vio` with item 18.
  c.add(singleActionOnView({19, "a4", 21, 7, 18}, {"vio"}));

  // An item used, then a press: item U at "a1" sets F, the press at "a3"
  // sets P, item R lies at "a5"; Leave: the press spot leaves the tab order.
  //   zoom view, scene, U, F, P, R[, tab order]
  c.add(useThenPressOnView({
      {12, "a2", 13, 11, 12, 12},
      {23, "a4", 20, 25, 26, 23, TabOrder::Leave},
      {27, "a5", 6, 35, 36, 26, TabOrder::Leave},
  }));

  // Three items used in turn at "a1", "a3", "a5"; zoom view 13 gives
  // nothing (its last flag, 15, lets zoom view 21's wheels open).
  c.add(itemsInTurnOnView({13, "a3", {{29, 13, "a1"}, {16, 14, "a3"}, {17, 15, "a5"}}, 0}));
  c.add(itemsInTurnOnView({26, "a5", {{32, 32, "a1"}, {31, 33, "a3"}, {14, 34, "a5"}}, 25}));

  // Lock boxes: the press spot on "a1" opens the sub-view "a2" with the zoom
  // view's lock (the wheels of 5, 21 and 24, the 25 buttons of 22, the 15
  // tiles of 16); the solve leads to the reward at "a4".
  //   zoom view, scene, reward
  c.add(lockBoxOnView(data, {5, "a1", 5}));
  c.add(lockBoxOnView(data, {16, "a3", 15}));
  c.add(lockBoxOnView(data, {21, "a4", 36}, {"red"}));  // the rag `red` goes with item 36
  c.add(
      lockBoxOnView(data, {22, "a4", 22, TabOrder::Leave}));  // its press spot leaves the tab order
  c.add(lockBoxOnView(data, {24, "a5", 24}));

  // Zoom view 6: two presses, the second only after the first animation.
  ZoomViewSpec z6;
  z6.zoomView = 6;
  z6.scene = "a1";
  z6.looks = looksOnView({{5, "a3"}, {4, "a4"}}, {6});
  z6.closeUp = {
      entryHook().skipTo(4, "a3").arm(pressSpot(pressSpotHandler(6), "a2", Go::Play, 4)),
      startHook("a2", 0),
      endHook("a3").skipTo(5, "a5").arm(pressSpot(pressSpotHandler(6) + "1", "a4", Go::Play, 5)),
      startHook("a4", 0),
      endHook("a5", {6}),
  };
  c.add(std::move(z6));

  // Zoom views 11, 14 and 18: item 3's three uses (flags 9, 16, 18). Each
  // "a3" runs the test that shows item 3's slot again or, after the last
  // use, takes item 3 out (guard flags 20, 51, 19). Zoom view 11 then takes
  // item 8 at "a3".
  ZoomViewSpec z11;
  z11.zoomView = 11;
  z11.scene = "a2";
  z11.looks = looksOnView({{10, "a3"}, {9, "a4"}}, {11});
  z11.closeUp = {
      entryHook().skipTo(9, "a3"),
      startHook("a2", 0),
      endHook("a3").testItemUses({3, {18, 9, 16}, 20}).thenSkipTo(10, "a5"),
      startHook("a4", 0),
      endHook("a5", {11}),
  };
  z11.used = {{.item = 3, .flag = 9, .label = "a1"}, {.item = 8, .flag = 10, .label = "a3"}};
  c.add(std::move(z11));
  ZoomViewSpec z14;
  z14.zoomView = 14;
  z14.scene = "a3";
  z14.looks = looksOnView({{16, "a3"}}, {13});
  z14.closeUp = {entryHook().skipTo(16, "a3"), startHook("a2", 0),
                 endHook("a3", {13}).testItemUses({3, {18, 9, 16}, 51})};
  z14.used = {{.item = 3, .flag = 16, .label = "a1"}};
  c.add(std::move(z14));
  ZoomViewSpec z18;
  z18.zoomView = 18;
  z18.scene = "a3";
  z18.looks = looksOnView({{18, "a3"}}, {17});
  z18.closeUp = {entryHook().skipTo(18, "a3"), startHook("a2", 0),
                 endHook("a3", {17}).testItemUses({3, {18, 9, 16}, 19})};
  z18.used = {{.item = 3, .flag = 18, .label = "a1"}};
  c.add(std::move(z18));

  // Zoom view 20, the way out. Its close-up takes item 30 (flag 22) and
  // gives item 20; once item 20 has flown into the panel it moves on to
  // "a4", where item 34 is used (flag 27); the press at "a5" (flag 28) plays
  // the last animation, and at "a7" the zoom view closes itself 300 ms later
  // (guard 50), the input lock held until the closed look "a5" releases it.
  ZoomViewSpec z20;
  z20.zoomView = 20;
  z20.scene = "a4";
  z20.closeUp = {
      entryHook().skipTo(22, "a3"),
      startHook("a2", 0),
      endHook("a3", {20}).skipToIfTaken(20, "a4").moveOnWhenTaken(20, "a4"),
      endHook("a4").skipTo(27, "a5").hideTaken({20}),
      endHook("a5").skipTo(28, "a7").arm(
          outOfTabOrder(pressSpot(pressSpotHandler(20), "a6", Go::Play, 28))),
      startHook("a6", 0),
      entryHook("a7").autoClose(50, AutoClose::Held),
  };
  // The escape spot m20 in scene "a4": its closed looks follow the close-up;
  // item 23 dropped on it at "a5" (flag 29) plays "a6", which hides the
  // arrows, and "a7", which starts the level-complete ad. A game continued
  // after flag 29 goes from "a1" through "a3" and "a5" straight to "a7".
  z20.looks = {
      entryHook().skipTo(27, "a3").skipTo(22, "a4"),
      entryHook("a3").skipTo(50, "a5"),
      entryHook("a4").hideTaken({20}),
      entryHook("a5").unlocking().thenSkipTo(29, "a7"),
      entryHook("a6").playingOn().locking().hideSceneArrows(),
      entryHook("a7").startLevelCompleteAd(),
  };
  z20.used = {{.item = 30, .flag = 22, .label = "a1"}, {.item = 34, .flag = 27, .label = "a4"}};
  c.add(std::move(z20));

  // Inspection views. 1 (item 11): item 35 used at "a1" (flag 40) uncovers
  // item 29. 2, 3, 5 (items 4, 28, 22): a press uncovers items 30, 31, 32.
  // 4 (item 26): item 25 used (flag 43) shows zoom view 5's code. 6 is
  // opened by no item and never shows. 7 (item 36): item 12 used (flag 46),
  // then a press (flag 49) uncovers item 33. 8 (item 33): a press (flag 47)
  // shows zoom view 24's code.
  c.inspections = {
      {1, {entryHook().skipTo(40, "a3"), startHook("a2", 0), endHook("a3", {29})}},
      {2,
       {entryHook().skipTo(41, "a3").arm(
            outOfTabOrder(pressSpot("Z_IN_WIN_CLIP_in_2_CLICK", "a2", Go::Play, 41))),
        startHook("a2", 0), endHook("a3", {30})}},
      {3,
       {entryHook().skipTo(42, "a3").arm(
            outOfTabOrder(pressSpot("Z_IN_WIN_CLIP_in_3_CLICK", "a2", Go::Play, 42))),
        startHook("a2", 0), endHook("a3", {31})}},
      {4, {entryHook().skipTo(43, "a3"), startHook("a2", 0), endHook("a3")}},
      {5,
       {entryHook().skipTo(44, "a3").arm(
            outOfTabOrder(pressSpot("Z_IN_WIN_CLIP_in_5_CLICK", "a2", Go::Play, 44))),
        startHook("a2", 0), endHook("a3", {32})}},
      {6, {}},
      {7,
       {entryHook().skipTo(46, "a3"), startHook("a2", 0),
        endHook("a3").skipTo(49, "a5").arm(
            outOfTabOrder(pressSpot("Z_IN_WIN_CLIP_in_7_CLICK", "a4", Go::Play, 49))),
        startHook("a4", 0), endHook("a5", {33})}},
      {8,
       {entryHook().skipTo(47, "a3").arm(
            outOfTabOrder(pressSpot("Z_IN_WIN_CLIP_in_8_CLICK", "a2", Go::Play, 47))),
        startHook("a2", 0), endHook("a3")}},
  };
  return c;
}

}  // namespace

const LevelContent& content() {
  static const LevelContent c = makeContent();
  return c;
}

}  // namespace kh::level3
