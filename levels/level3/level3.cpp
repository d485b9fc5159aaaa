/*
 * Holds the fixed puzzle data of level 3 and builds the level object from it. The data and the
 * stage content both go to the base class; the constructor then copies the lock solutions and the
 * tile-swap rows out of the data into the object's own constant tables. Locks are looked up by
 * table name, so a name must read the same in the data and in the constructor. Flag, item and zoom
 * view numbers are shared with the content tables, so a change to one side needs the same change
 * on the other.
 */
#include "level3/level3.h"

namespace kh::level3 {

using namespace kh::engine;

// Built on the first call and kept for the rest of the run, so every caller gets a reference to
// the same object. The content tables call this while they are being built, so nothing here may
// call content() in return: the two initialisations would then wait on each other.
const LevelData& levelData() {
  // Flags tie the rows together. Item 25, used in inspection view 4, sets flag 43, the
  // precondition of zoom view 5's wheels, whose solve sets flag 3 and takes item 26. Zoom views
  // 13, 25 and 30 give no item, so each counts as finished by the solved flag of the puzzle it
  // unlocks: 23, 24 and 39. Arrows go by frame, one more than the scene number: scene 3 is frame
  // 4, between "a2" and "a4". The 15 tiles form a chain, and start and solution both hold five
  // each of frames 1, 2 and 3, so swaps alone can reach the solution.
  static const LevelData data{
      .number = 3,
      .clipSymbol = "Level3Clip",
      .clipInstance = "MainGameMc3",
      .storeName = "Game03",
      .items = 38,
      .zoomViews = 30,
      .hitFlags = 55,
      .inspectionViews = 8,
      // scene, label, frame, zoom views first..last, scene items, drop spots
      .scenes =
          {
              {1, "a1", 2, 1, 6, {34}, {}},
              {2, "a2", 3, 7, 12, {}, {}},
              {3, "a3", 4, 13, 18, {}, {}},
              {4, "a4", 5, 19, 23, {35}, {}},
              {5, "a5", 6, 24, 30, {}, {}},
          },
      // frame, Right leads to, Left leads to ("" = hidden)
      .arrows =
          {
              {2, "a2", ""},
              {3, "a3", "a1"},
              {4, "a4", "a2"},
              {5, "a5", "a3"},
              {6, "", "a4"},
          },
      // view, opened by item (0 = none), what is found inside
      .inspections =
          {
              {1, 11, finds(29)},
              {2, 4, finds(30)},
              {3, 28, finds(31)},
              {4, 26, nothingToFind()},
              {5, 22, finds(32)},
              {6, 0, nothingToFind()},
              {7, 36, finds(33)},
              {8, 33, nothingToFind()},
          },
      // item: where it is used (hit flag, zoom view / view / clip, label[, frame])
      .useRows =
          {
              {1, closeUp(17, 15, "a1")},
              {2, closeUp(6, 7, "a1")},
              {3, closeUp({{9, 11, "a1"}, {18, 18, "a1"}, {16, 14, "a1"}})},
              {4, noUse()},
              {5, closeUp(8, 10, "a1")},
              {6, closeUp(35, 27, "a1")},
              {7, closeUp(21, 19, "a1")},
              {8, closeUp(10, 11, "a3")},
              {9, closeUp(38, 30, "a1")},
              {10, closeUp(37, 28, "a1")},
              {11, noUse()},
              {12, inspection(46, 7, "a1")},
              {13, closeUp(11, 12, "a1")},
              {14, closeUp(34, 26, "a5")},
              {15, closeUp(2, 4, "a1")},
              {16, closeUp(14, 13, "a3")},
              {17, closeUp(15, 13, "a5")},
              {18, closeUp(31, 25, "a1")},
              {19, noUse()},
              {20, closeUp(25, 23, "a1")},
              {21, noUse()},
              {22, noUse()},
              {23, sceneClip(29, 20, "a5", 5)},
              {24, closeUp(1, 2, "a1")},
              {25, inspection(43, 4, "a1")},
              {26, noUse()},
              {27, closeUp(7, 9, "a1")},
              {28, noUse()},
              {29, closeUp(13, 13, "a1")},
              {30, closeUp(22, 20, "a1")},
              {31, closeUp(33, 26, "a3")},
              {32, closeUp(32, 26, "a1")},
              {33, noUse()},
              {34, closeUp(27, 20, "a4")},
              {35, inspection(40, 1, "a1")},
              {36, noUse()},
              {37, noUse()},
              {38, noUse()},
          },
      // zoom view: finished when
      .zoomCompletion =
          {
              {1, {taken(1)}},   {2, {taken(2)}},   {3, {taken(3)}},   {4, {taken(4)}},
              {5, {taken(5)}},   {6, {taken(6)}},   {7, {taken(7)}},   {8, {taken(8)}},
              {9, {taken(9)}},   {10, {taken(10)}}, {11, {taken(11)}}, {12, {taken(12)}},
              {13, {hit(23)}},   {14, {taken(13)}}, {15, {taken(14)}}, {16, {taken(15)}},
              {17, {taken(16)}}, {18, {taken(17)}}, {19, {taken(18)}}, {20, {hit(28)}},
              {21, {taken(36)}}, {22, {taken(22)}}, {23, {taken(23)}}, {24, {taken(24)}},
              {25, {hit(24)}},   {26, {taken(25)}}, {27, {taken(26)}}, {28, {taken(27)}},
              {29, {taken(28)}}, {30, {hit(39)}},
          },
      .wheelLocks =
          {
              {.table = "Z5_FIN_ARR",
               .zoomView = 5,
               .solution = {10, 5, 2, 9},
               .precondition = 43,
               .solvedFlag = 3,
               .form = LockForm::B,
               .takesItem = 26},
              {.table = "Z21_FIN_ARR",
               .zoomView = 21,
               .solution = {2, 4, 6},
               .precondition = 15,
               .solvedFlag = 23,
               .form = LockForm::B},
              {.table = "Z24_FIN_ARR",
               .zoomView = 24,
               .solution = {5, 2, 3},
               .precondition = 47,
               .solvedFlag = 30,
               .form = LockForm::B,
               .takesItem = 33},
          },
      .pressOrderLocks =
          {
              {.table = "Z22_ORDER_ARR",
               .zoomView = 22,
               .order = {16, 1, 7, 6, 13, 8, 4},
               .buttons = 25,
               .precondition = 31,
               .solvedFlag = 24,
               .form = LockForm::B},
          },
      .tileSwap =
          TileSwap{
              .zoomView = 16,
              .startFrames = {1, 2, 3, 2, 1, 3, 1, 2, 3, 1, 3, 2, 1, 3, 2},
              .solutionFrames = {1, 1, 1, 1, 3, 3, 3, 3, 2, 2, 2, 2, 1, 3, 2},
              .neighbours = {{2},
                             {1, 3},
                             {2, 4},
                             {3, 5},
                             {4, 6},
                             {5, 7},
                             {6, 8},
                             {7, 9},
                             {8, 10},
                             {11, 9},
                             {10, 12},
                             {11, 13},
                             {12, 14},
                             {13, 15},
                             {14}},
              .precondition = 38,
              .solvedFlag = 39,
          },
      // Items with a slot and a drag-image frame that no stage offers.
      .unofferedItems = {19, 21, 37, 38},
      .trackWalk = std::nullopt,
      .navigationLeavesTabOrder = true,
      // The pickup flight ends a little further left than in the other levels.
      .pickupEnd = {741.5, 81},
      .itemsLeaveTabOrder = true,
  };
  return data;
}

namespace {

// Turns each neighbour list into a table of its own, keeping the order of the rows, since a row's
// place is what names its tile: the first row, {2}, belongs to tile 1 and the tenth, {11, 9}, to
// tile 10. Links must stay mutual, as with 9 and 10, which list each other.
Table<Table<int>> neighbourTable(const TileSwap& t) {
  std::vector<Table<int>> rows;
  for (const auto& n : t.neighbours) rows.emplace_back(n);
  return Table<Table<int>>(std::move(rows));
}

}  // namespace

// The base is initialised before the members, which is why their initialisers can already read
// data(). The tile swap is dereferenced without a test, so the level data must always contain one.
// The start frames are copied to a constant table and so remain the starting layout, whatever the
// tiles show later.
Level3::Level3(ClipRef levelClip, Shell& shell, const LevelContext& context)
    : LevelBase(levelData(), content(), std::move(levelClip), shell, context),
      Z5_FIN_ARR(solutionTable(wheelLock(data(), "Z5_FIN_ARR").solution)),
      Z21_FIN_ARR(solutionTable(wheelLock(data(), "Z21_FIN_ARR").solution)),
      Z24_FIN_ARR(solutionTable(wheelLock(data(), "Z24_FIN_ARR").solution)),
      Z22_ORDER_ARR(solutionTable(pressOrderLock(data(), "Z22_ORDER_ARR").order)),
      Z_16_CLIP_frmArr(solutionTable(data().tileSwap->startFrames)),
      Z16_FIN_ARR(solutionTable(data().tileSwap->solutionFrames)),
      Z_16_CLIP_nextArr(neighbourTable(*data().tileSwap)) {
  // Passes the addresses of this object's own members, which must therefore stay in place while
  // the base uses them. The click count comes before the order count, the reverse of their
  // declaration; both are plain int pointers, so swapping them would still compile.
  registerPressOrderCounters(22, {&Z22_CLICK_COUNT, &Z22_ORDER_COUNT, &Z22_ORDER_CLIP});
}

}  // namespace kh::level3
