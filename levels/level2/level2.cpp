/*
 * Describes level 2 as one constant table and builds its level object from it. As the object is
 * constructed, the table goes to LevelBase together with the level's content, the solution members
 * are filled by looking up each lock by name, and the counters of the press-order lock and the
 * track walk are registered last. Scenes, items, locks and the track walk refer to one another by
 * number only, so a changed hit flag, item or zoom view has to be followed through all the rows
 * that use it.
 */
#include "level2/level2.h"

namespace kh::level2 {

using namespace kh::engine;

// Several zoom views are finished by a lock in another view. Item 10 is used on zoom view 12 with
// flag 17, the precondition of zoom view 4's lock. The solution 5, 3 sets flag 6, which finishes
// zoom view 12, while zoom view 4 waits until item 6 is taken. In the track walk each press must
// start on the way point where the one before it ended: the second runs 2, 3, 4, 5 and the third
// starts at 5. The seventh ends on 14, the value of wayPoints.
const LevelData& levelData() {
  // Initialised once, on the first call, and shared by all later ones. Being const, it holds rules
  // only; progress in the game cannot be stored in it.
  static const LevelData data{
      .number = 2,
      .clipSymbol = "Level2Clip",
      .clipInstance = "MainGameMc2",
      .storeName = "trevolin",
      .items = 17,
      .zoomViews = 19,
      .hitFlags = 32,
      .inspectionViews = 2,
      // scene, label, frame, zoom views first..last, scene items, drop spots
      .scenes =
          {
              {1, "a1", 2, 1, 5, {15, 14}, {}},
              {2, "a2", 3, 6, 9, {16}, {20}},
              {3, "a3", 4, 10, 13, {}, {}},
              {4, "a4", 5, 14, 19, {}, {}},
          },
      // frame, Right leads to, Left leads to ("" = hidden)
      .arrows =
          {
              {2, "a2", ""},
              {3, "a3", "a1"},
              {4, "a4", "a2"},
              {5, "", "a3"},
          },
      // view, opened by item, what is found inside
      .inspections =
          {
              {1, 15, nothingToFind()},
              {2, 17, finds(12)},
          },
      // item: where it is used (hit flag, zoom view / view / clip, label[, frame])
      .useRows =
          {
              {1, closeUp(1, 1, "a1")},
              {2, closeUp(12, 9, "a3")},
              {3, closeUp(2, 2, "a1")},
              {4, closeUp(25, 19, "a1")},
              {5, closeUp(21, 15, "a2")},
              {6, closeUp(13, 10, "a1")},
              {7, closeUp(7, 6, "a1")},
              {8, closeUp(8, 7, "a1")},
              {9, closeUp(9, 8, "a1")},
              {10, closeUp(17, 12, "a1")},
              {11, closeUp(23, 17, "a1")},
              {12, closeUp(19, 14, "a1")},
              {13, closeUp(27, 5, "a1")},
              {14, sceneClip(26, 20, "a1", 3)},
              {15, noUse()},
              {16, inspection(31, 2, "a1")},
              {17, noUse()},
          },
      // zoom view: finished when
      .zoomCompletion =
          {
              {1, {taken(2)}},   {2, {hit(2)}},     {3, {hit(4)}},     {4, {taken(6)}},
              {5, {hit(27)}},    {6, {hit(18)}},    {7, {hit(24)}},    {8, {hit(9)}},
              {9, {taken(8)}},   {10, {hit(14)}},   {11, {hit(22)}},   {12, {hit(6)}},
              {13, {taken(11)}}, {14, {hit(19)}},   {15, {taken(3)}},  {16, {taken(7)}},
              {17, {taken(1)}},  {18, {taken(13)}}, {19, {taken(10)}},
          },
      .wheelLocks =
          {
              {.table = "Z4_FIN_ARR",
               .zoomView = 4,
               .solution = {5, 3},
               .precondition = 17,
               .solvedFlag = 6,
               .wrapFrame = 7},
              {.table = "Z13_FIN_ARR",
               .zoomView = 13,
               .solution = {4, 5, 4, 5},
               .precondition = 7,
               .solvedFlag = 18,
               .wrapFrame = 6},
              {.table = "Z16_FIN_ARR",
               .zoomView = 16,
               .solution = {4, 1},
               .precondition = 16,
               .solvedFlag = 22,
               .wrapFrame = 7},
              {.table = "Z18_FIN_ARR",
               .zoomView = 18,
               .solution = {4, 1, 2},
               .precondition = 8,
               .solvedFlag = 24,
               .wrapFrame = 5},
          },
      .pressOrderLocks =
          {
              {.table = "Z3_ORDER_ARR",
               .zoomView = 3,
               .order = {1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 3},
               .buttons = 3,
               .precondition = 30,
               .solvedFlag = 4,
               // Its buttons are on the close-up's first stage; no sub-view.
               .successLabel = "a2",
               .takesItem = 15},
          },
      .tileSwap = std::nullopt,
      // way points of each press, in order; the token ends on the last
      .trackWalk =
          TrackWalk{
              .zoomView = 15,
              .wayPoints = 14,
              .steps = {{1, 2},
                        {2, 3, 4, 5},
                        {5, 6},
                        {6, 7, 8, 9, 10},
                        {10, 11},
                        {11, 12, 13},
                        {13, 14}},
              .endLabel = "a4",
              .doneFlag = 20,
          },
  };
  return data;
}

// data() can be used in the member initialisers because the LevelBase part is finished by then.
// Each name must equal a .table string above, and a lock must be looked up in its own list:
// Z3_ORDER_ARR is a press-order lock, the other four are wheel locks.
Level2::Level2(ClipRef levelClip, Shell& shell, const LevelContext& context)
    : LevelBase(levelData(), content(), std::move(levelClip), shell, context),
      Z3_ORDER_ARR(solutionTable(pressOrderLock(data(), "Z3_ORDER_ARR").order)),
      Z4_FIN_ARR(solutionTable(wheelLock(data(), "Z4_FIN_ARR").solution)),
      Z13_FIN_ARR(solutionTable(wheelLock(data(), "Z13_FIN_ARR").solution)),
      Z16_FIN_ARR(solutionTable(wheelLock(data(), "Z16_FIN_ARR").solution)),
      Z18_FIN_ARR(solutionTable(wheelLock(data(), "Z18_FIN_ARR").solution)) {
  // The first argument is the lock's zoom view, not its place in the list. This lock also hands
  // over a third address, where level 1's locks pass null.
  registerPressOrderCounters(3, {&Z3_CLICK_COUNT, &Z3_ORDER_COUNT, &Z3_ORDER_CLIP});
  // 15 must match the zoomView of the track walk. The counter is passed by address, so it has to
  // live as long as the level uses it.
  registerTrackWalkPresses(15, &Z_15_CLIP_NUM_COUNT);
}

}  // namespace kh::level2
