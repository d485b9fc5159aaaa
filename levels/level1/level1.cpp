/*
 * Holds level 1's rules as one constant table and builds the level object on top of it. The
 * constructor hands the table and the stage content to LevelBase, then looks up each lock by its
 * table name to fill the solution members, and last registers the press counters. Hit flag numbers
 * tie the rows together: a flag set by an item or a press spot can be the precondition of a lock
 * elsewhere, and a lock's solved flag can finish another zoom view. Renumbering a flag, item or
 * view therefore means changing the rows here and the content tables together.
 */
#include "level1/level1.h"

namespace kh::level1 {

using namespace kh::engine;

// One chain shows how the rows depend on each other. Item 20 is used on zoom view 17 (flag 20),
// whose press spot then gives flag 21, the precondition of zoom view 4's wheel lock. Solving that
// lock with 8, 2, 4, 6 sets flag 4, and only this finishes zoom view 17, while zoom view 4 is
// finished once item 7 is taken. The zoom ranges of the scenes must stay without gaps or overlaps,
// and a scene's frame is its number plus one.
const LevelData& levelData() {
  // Built on the first call and kept until the program ends, so references to it stay valid for
  // every caller.
  static const LevelData data{
      .number = 1,
      .clipSymbol = "Level1Clip",
      .clipInstance = "MainGameMc1",
      .storeName = "Game01",
      .items = 24,
      .zoomViews = 25,
      .hitFlags = 37,
      .inspectionViews = 3,
      // scene, label, frame, zoom views first..last, scene items, drop spots
      .scenes =
          {
              {1, "a1", 2, 1, 4, {}, {26}},
              {2, "a2", 3, 5, 10, {}, {}},
              {3, "a3", 4, 11, 14, {18}, {}},
              {4, "a4", 5, 15, 19, {}, {}},
              {5, "a5", 6, 20, 25, {}, {}},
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
      // view, opened by item, what is found inside
      .inspections =
          {
              {1, 17, finds(24)},
              {2, 15, nothingToFind()},
              {3, 18, finds(19)},
          },
      // item: where it is used (hit flag, zoom view / view / clip, label[, frame])
      .useRows =
          {
              {1, closeUp(1, 1, "a1")},
              {2, closeUp(11, 10, "a1")},
              {3, closeUp(2, 2, "a1")},
              {4, closeUp(19, 16, "a1")},
              {5, closeUp(3, 3, "a1")},
              {6, closeUp(23, 19, "a1")},
              {7, closeUp(14, 12, "a1")},
              {8, closeUp(5, 5, "a1")},
              {9, closeUp(28, 22, "a1")},
              {10, closeUp(6, 6, "a1")},
              {11, inspection(35, 3, "a1")},
              {12, closeUp(8, 7, "a3")},
              {13, closeUp(22, 18, "a1")},
              {14, closeUp(29, 24, "a1")},
              {15, noUse()},
              {16, closeUp(13, 11, "a1")},
              {17, noUse()},
              {18, noUse()},
              {19, closeUp(18, 15, "a1")},
              {20, closeUp(20, 17, "a1")},
              {21, closeUp(27, 21, "a2")},
              {22, closeUp(30, 25, "a1")},
              {23, closeUp(24, 20, "a1")},
              {24, sceneClip(37, 26, "a1", 2)},
          },
      // zoom view: finished when
      .zoomCompletion =
          {
              {1, {taken(2)}},  {2, {taken(4)}},   {3, {taken(6)}},   {4, {taken(7)}},
              {5, {taken(9)}},  {6, {taken(11)}},  {7, {taken(13)}},  {8, {taken(14)}},
              {9, {taken(15)}}, {10, {taken(16)}}, {11, {hit(9)}},    {12, {taken(17)}},
              {13, {hit(25)}},  {14, {taken(12)}}, {15, {taken(20)}}, {16, {taken(10)}},
              {17, {hit(4)}},   {18, {taken(21)}}, {19, {taken(22)}}, {20, {taken(8)}},
              {21, {taken(1)}}, {22, {hit(17)}},   {23, {taken(3)}},  {24, {taken(5)}},
              {25, {hit(30)}},
          },
      .wheelLocks =
          {
              {.table = "Z4_FIN_ARR",
               .zoomView = 4,
               .solution = {8, 2, 4, 6},
               .precondition = 21,
               .solvedFlag = 4,
               .wrapFrame = 9},
              {.table = "Z8_FIN_ARR",
               .zoomView = 8,
               .solution = {6, 5, 7, 8},
               .precondition = 13,
               .solvedFlag = 9,
               .wrapFrame = 11},
              {.table = "Z23_FIN_ARR",
               .zoomView = 23,
               .solution = {7, 8, 4, 6},
               .precondition = 16,
               .solvedFlag = 25,
               .wrapFrame = 10},
          },
      .pressOrderLocks =
          {
              {.table = "Z13_ORDER_ARR",
               .zoomView = 13,
               .order = {3, 4, 6, 9},
               .buttons = 12,
               .precondition = 34,
               .solvedFlag = 15,
               .takesItem = 15},
              {.table = "Z14_ORDER_ARR",
               .zoomView = 14,
               .order = {1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2},
               .buttons = 2,
               .precondition = 28,
               .solvedFlag = 17},
          },
      .tileSwap = std::nullopt,
      .trackWalk = std::nullopt,
  };
  return data;
}

// The base class is complete before the members are initialised, which is why they can read the
// table through data(). The names passed to the lookups must match the .table strings exactly.
// levelClip is moved into the base and must not be used afterwards.
Level1::Level1(ClipRef levelClip, Shell& shell, const LevelContext& context)
    : LevelBase(levelData(), content(), std::move(levelClip), shell, context),
      Z4_FIN_ARR(solutionTable(wheelLock(data(), "Z4_FIN_ARR").solution)),
      Z8_FIN_ARR(solutionTable(wheelLock(data(), "Z8_FIN_ARR").solution)),
      Z23_FIN_ARR(solutionTable(wheelLock(data(), "Z23_FIN_ARR").solution)),
      Z13_ORDER_ARR(solutionTable(pressOrderLock(data(), "Z13_ORDER_ARR").order)),
      Z14_ORDER_ARR(solutionTable(pressOrderLock(data(), "Z14_ORDER_ARR").order)) {
  // The click counter goes first and the order counter second, the reverse of their declaration.
  // Both are plain int, so swapping them would still compile. The addresses point into this object
  // and hold only while it stays in place.
  registerPressOrderCounters(13, {&Z13_CLICK_COUNT, &Z13_ORDER_COUNT, nullptr});
  registerPressOrderCounters(14, {&Z14_CLICK_COUNT, &Z14_ORDER_COUNT, nullptr});
}

}  // namespace kh::level1
