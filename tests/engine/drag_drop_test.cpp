// Drag and drop: the press-down on a slot, the drag image following the
// pointer, the cancel at the stage edge, and the hit conditions of every
// use-row shape.

#include <gtest/gtest.h>

#include <functional>

#include "items_harness.h"

namespace kh::test {
namespace {

using engine::LevelBase;

// Stage points to let go at (see the fixture's map of places).
constexpr Point kOnCloseUp{300, 160};
constexpr Point kOnSpot{90, 350};
constexpr Point kOnView{520, 350};
constexpr Point kBeside{150, 200};

// Either handler is enough for true, so a false result proves that both are gone: the one run on
// each frame and the one waiting for the release.
bool dragHandlersOn(const ClipRef& levelClip) {
  return levelClip->hasListener(EventType::EnterFrame, "PAN_ENTER_FUN") ||
         levelClip->hasListener(EventType::Release, "PAN_UP_FUN");
}

TEST(DragDrop, TheDragImageClosesEightyPercentOfTheGapEachFrameStep) {
  ItemsHarness<> h;
  h.givePanel({8});
  const Point start = h.centre("PAN_MC.CONT_MC.md8");
  h.pressDown(start);
  ClipRef called = h.child("called");
  EXPECT_TRUE(h.level->PAN_PRESSED);
  EXPECT_FALSE(h.slot(8)->visible);
  EXPECT_EQ(called->currentFrame(), 8);
  EXPECT_EQ(h.at(called), start);
  EXPECT_TRUE(dragHandlersOn(h.levelClip));

  const Point to{400, 300};
  h.stage.pointerMove(to.x, to.y);
  // Each step leaves a fifth of the remaining gap, so 0.2, 0.04 and 0.008 of it are left after the
  // three steps. With x going to 400, a start at 700 would give 460, 412 and 402.4.
  for (double share : {0.8, 0.96, 0.992}) {
    h.step();
    EXPECT_DOUBLE_EQ(called->x, start.x + (to.x - start.x) * share);
    EXPECT_DOUBLE_EQ(called->y, start.y + (to.y - start.y) * share);
  }

  h.release(to);  // over nothing the item can be used on
  EXPECT_FALSE(h.level->PAN_PRESSED);
  EXPECT_TRUE(h.slot(8)->visible);
  EXPECT_EQ(h.level->GME_ARRAY, (std::vector<int>{8}));
  EXPECT_EQ(h.at(called), LevelBase::kDragPark);
  EXPECT_EQ(called->currentFrame(), 1);
  EXPECT_FALSE(dragHandlersOn(h.levelClip));
}

TEST(DragDrop, ReachingTheStageEdgeCancelsAndTheLaterReleaseChangesNothing) {
  for (const Point edge : {Point{900, 200}, Point{-60, 200}, Point{400, 560}, Point{400, -60}}) {
    SCOPED_TRACE("towards " + std::to_string(edge.x) + "," + std::to_string(edge.y));
    ItemsHarness<> h;
    h.givePanel({8});
    // View 5 at "a1" is the setup in which item 8 does hit at kOnCloseUp in the drop table, so
    // flag 5 staying 0 below shows that the cancel, and not the aim, prevented the use.
    h.openCloseUp(5, "a1");
    h.pressDown(h.centre("PAN_MC.CONT_MC.md8"));
    h.stage.pointerMove(edge.x, edge.y);
    int steps = 0;
    // The step at which the cancel comes is not fixed here. The limit of 5 ends the loop when no
    // cancel comes, and the assertion after it then fails.
    while (!h.slot(8)->visible && steps < 5) {
      h.step();
      ++steps;
    }
    ASSERT_TRUE(h.slot(8)->visible) << "the slot shows again as soon as the edge is reached";
    EXPECT_FALSE(h.level->PAN_PRESSED);
    EXPECT_EQ(h.at(h.child("called")), LevelBase::kDragPark);
    EXPECT_EQ(h.child("called")->currentFrame(), 1);
    EXPECT_TRUE(dragHandlersOn(h.levelClip)) << "the handlers stay until the release";

    // Back over a close-up that would take the item, and let go.
    h.stage.pointerMove(kOnCloseUp.x, kOnCloseUp.y);
    // An image that still followed the pointer would have left the park point during these steps.
    for (int k = 0; k < 5; ++k) h.step();
    EXPECT_EQ(h.at(h.child("called")), LevelBase::kDragPark);
    h.release(kOnCloseUp);
    EXPECT_EQ(h.level->HIT_ID_ARR[5], 0);
    EXPECT_FALSE(h.locked());
    EXPECT_EQ(h.level->GME_ARRAY, (std::vector<int>{8}));
    EXPECT_FALSE(dragHandlersOn(h.levelClip));
  }
}

// One drag in a freshly built level: setup prepares the target, the item is dragged to aim, and
// the flag, the lock, the target clip and the panel are then checked against hits.
struct DropCase {
  const char* name;
  int item;
  int flag;
  const char* target;  // the clip a hit plays on
  Point aim;
  // Runs after the panel is filled and before the flag and frame are recorded, so what it changes
  // counts as the starting state.
  std::function<void(ItemsHarness<>&)> setup;
  bool hits;
  // Whether the setup leaves the target on screen (a miss must leave it holding).
  bool targetShown{true};
};

// Level 1's rows: item 8 is shape A (flag 5, zoom view 5, "a1"); item 24 is
// shape B (flag 37, m26 at "a1" on frame 2); item 11 is use kind 2 (flag 35,
// inspection view 3, "a1").
void closeUp5(ItemsHarness<>& h) { h.openCloseUp(5, "a1"); }
void spot26(ItemsHarness<>& h) { h.child("Clip1.m26")->gotoAndStop("a1"); }
void view3(ItemsHarness<>& h) {
  h.level->GME_IW_CLIP->gotoAndStop(3);
  h.step();  // the view's entry stage holds it at "a1"
}
void showView2(ItemsHarness<>& h) {
  h.window()->gotoAndStop(2);
  h.step();
}

// Each group starts with a setup that hits. The misses after it each fail the condition named in
// their title, or only the aim. Where the setup leaves no target clip on the stage, the last value
// is false.
const DropCase kDropCases[] = {
    {"A: open close-up at its label", 8, 5, "Clip1.m5.m5_1", kOnCloseUp, closeUp5, true},
    {"A: close-up at another label", 8, 5, "Clip1.m5.m5_1", kOnCloseUp,
     [](ItemsHarness<>& h) { h.openCloseUp(5, "a2"); }, false},
    {"A: another zoom view open", 8, 5, "Clip1.m5.m5_1", kOnCloseUp,
     [](ItemsHarness<>& h) {
       closeUp5(h);
       // Only the recorded number of the open view is wrong; m5 still shows its close-up, so the
       // target clip stays on screen.
       h.level->GME_TOPCOUNT = 4;
     },
     false},
    {"A: no zoom view clip recorded", 8, 5, "Clip1.m5.m5_1", kOnCloseUp,
     [](ItemsHarness<>& h) {
       closeUp5(h);
       h.level->GME_CLIP = nullptr;
     },
     false},
    {"A: zoom view not on its close-up frame", 8, 5, "Clip1.m5.m5_1", kOnCloseUp,
     [](ItemsHarness<>& h) {
       closeUp5(h);
       // On frame 1 of m5 there is no m5_1, so the lookup after the drag finds nothing and
       // targetShown is false.
       h.child("Clip1.m5")->gotoAndStop(1);
     },
     false, false},
    {"A: inspection window shows a view", 8, 5, "Clip1.m5.m5_1", kOnCloseUp,
     [](ItemsHarness<>& h) {
       closeUp5(h);
       showView2(h);
     },
     false},
    {"A: finished close-up, flag already set", 8, 5, "Clip1.m5.m5_1", kOnCloseUp,
     [](ItemsHarness<>& h) {
       closeUp5(h);
       // With the flag at 1 beforehand, the flag cannot tell a hit from a miss; the free lock, the
       // still clip and the item kept in the panel do.
       h.level->HIT_ID_ARR[5] = 1;
     },
     false},
    {"A: let go beside the drop area", 8, 5, "Clip1.m5.m5_1", kBeside, closeUp5, false},

    {"B: scene spot at its label", 24, 37, "Clip1.m26", kOnSpot, spot26, true},
    {"B: its scene is not showing", 24, 37, "Clip1.m26", kOnSpot,
     [](ItemsHarness<>& h) { h.level->GAME_LEVEL->gotoAndStop("a2"); }, false, false},
    {"B: a zoom view is open", 24, 37, "Clip1.m26", kOnSpot,
     [](ItemsHarness<>& h) {
       spot26(h);
       closeUp5(h);
     },
     false},
    {"B: spot at another label", 24, 37, "Clip1.m26", kOnSpot,
     [](ItemsHarness<>& h) { h.child("Clip1.m26")->gotoAndStop("a2"); }, false},
    {"B: inspection window shows a view", 24, 37, "Clip1.m26", kOnSpot,
     [](ItemsHarness<>& h) {
       spot26(h);
       showView2(h);
     },
     false},
    {"B: flag already set", 24, 37, "Clip1.m26", kOnSpot,
     [](ItemsHarness<>& h) {
       spot26(h);
       h.level->HIT_ID_ARR[37] = 1;
     },
     false},
    {"B: let go beside the spot", 24, 37, "Clip1.m26", kBeside, spot26, false},

    {"2: inspection view at its label", 11, 35, "IN_WIN_PAN.in_3", kOnView, view3, true},
    {"2: window empty", 11, 35, "IN_WIN_PAN.in_3", kOnView, [](ItemsHarness<>&) {}, false, false},
    {"2: window on another view", 11, 35, "IN_WIN_PAN.in_3", kOnView,
     [](ItemsHarness<>& h) {
       h.window()->gotoAndStop(1);
       h.step();
     },
     false, false},
    {"2: view at another label", 11, 35, "IN_WIN_PAN.in_3", kOnView,
     [](ItemsHarness<>& h) {
       view3(h);
       h.child("IN_WIN_PAN.in_3")->gotoAndStop(3);  // inside "a2"
     },
     false},
    {"2: flag already set", 11, 35, "IN_WIN_PAN.in_3", kOnView,
     [](ItemsHarness<>& h) {
       view3(h);
       h.level->HIT_ID_ARR[35] = 1;
     },
     false},
    {"2: let go beside the view's drop area", 11, 35, "IN_WIN_PAN.in_3", kBeside, view3, false},
};

TEST(DragDrop, UseRowTargetsHitOnlyWhenEveryConditionOfTheirShapeHolds) {
  for (const DropCase& c : kDropCases) {
    SCOPED_TRACE(c.name);
    ItemsHarness<> h;
    // Item 1 is a witness behind the dragged item: a hit moves it up to marker 0, a miss leaves it
    // second in the list.
    h.givePanel({c.item, 1});
    c.setup(h);
    const int flagBefore = h.level->HIT_ID_ARR[c.flag];
    // 0 stands for a target that is not on the stage. A hit needs a later frame than this one,
    // which shows that the clip really moved on.
    const int frameBefore = [&] {
      auto t = h.levelClip->find(c.target);
      return t && t->asClip() ? t->asClip()->currentFrame() : 0;
    }();
    h.drag(c.item, c.aim);
    auto target = h.levelClip->find(c.target);
    Clip* clip = target ? target->asClip() : nullptr;
    if (c.hits) {
      EXPECT_EQ(h.level->HIT_ID_ARR[c.flag], 1);
      EXPECT_TRUE(h.locked()) << "a hit takes the input lock";
      ASSERT_TRUE(clip);
      EXPECT_TRUE(clip->isPlaying());
      EXPECT_GT(clip->currentFrame(), frameBefore);
      EXPECT_EQ(h.level->GME_ARRAY, (std::vector<int>{1})) << "a single-use item leaves";
      EXPECT_EQ(h.at(h.slot(1)), h.marker(0));
    } else {
      EXPECT_EQ(h.level->HIT_ID_ARR[c.flag], flagBefore);
      EXPECT_FALSE(h.locked());
      // Checked both ways, so a setup that unexpectedly keeps or loses its target fails here
      // instead of skipping the check below.
      ASSERT_EQ(clip != nullptr, c.targetShown);
      if (clip) {
        EXPECT_FALSE(clip->isPlaying());
      }
      EXPECT_EQ(h.level->GME_ARRAY, (std::vector<int>{c.item, 1}));
      EXPECT_EQ(h.at(h.slot(c.item)), h.marker(0));
    }
    // Holds for both outcomes: after a miss the slot shows again in its place, and the slot of a
    // used-up item is visible too, though the item has left the list.
    EXPECT_TRUE(h.slot(c.item)->visible);
  }
}

TEST(DragDrop, AnItemWithSeveralTargetsKeepsItsPlaceHiddenAfterAHit) {
  // Level 3's item 3: zoom views 11, 18 and 14 with flags 9, 18 and 16.
  ItemsHarness<ItemsLevel3> h;
  h.givePanel({5, 3, 7});
  h.openCloseUp(18, "a1");
  h.drag(3, kOnCloseUp);
  EXPECT_EQ(h.level->HIT_ID_ARR[18], 1);
  EXPECT_EQ(h.level->HIT_ID_ARR[9], 0);
  EXPECT_EQ(h.level->HIT_ID_ARR[16], 0);
  EXPECT_TRUE(h.locked());
  EXPECT_TRUE(h.child("Clip1.m18.m18_1")->isPlaying());
  EXPECT_EQ(h.level->GME_ARRAY, (std::vector<int>{5, 3, 7}));
  // Hidden, but still at marker 1 between 5 and 7: the item has uses left, so its place is not
  // given to item 7.
  EXPECT_FALSE(h.slot(3)->visible);
  EXPECT_EQ(h.at(h.slot(3)), h.marker(1));
}

TEST(DragDrop, APressThatNeitherInspectsNorDragsDoesNothing) {
  struct Case {
    const char* name;
    int level;
    int item;
    bool homeOpen;
  };
  // Level 1's item 8 can be dragged but the Home dialog is open; level 3's
  // item 19 has an empty use row and opens no inspection view.
  for (const Case& c : {Case{"Home dialog open", 1, 8, true}, Case{"empty row", 3, 19, false}}) {
    SCOPED_TRACE(c.name);
    // Generic, because the harnesses of the two levels are different types and cannot share one
    // variable.
    auto check = [&](auto& h) {
      h.givePanel({c.item});
      h.shell.HOME_PRESSED = c.homeOpen;
      h.pressDown(h.centre("PAN_MC.CONT_MC.md" + std::to_string(c.item)));
      EXPECT_FALSE(h.level->PAN_PRESSED);
      EXPECT_TRUE(h.slot(c.item)->visible);
      EXPECT_FALSE(dragHandlersOn(h.levelClip));
      EXPECT_EQ(h.window()->currentLabel(), "empty");
      // The press records the slot even when no drag follows, so a set GME_DRAG_CLIP does not mean
      // that a drag is running; PAN_PRESSED tells that.
      EXPECT_EQ(h.level->GME_DRAG_CLIP, h.slot(c.item));
    };
    if (c.level == 1) {
      ItemsHarness<ItemsLevel1> h;
      check(h);
    } else {
      ItemsHarness<ItemsLevel3> h;
      check(h);
    }
  }
}

}  // namespace
}  // namespace kh::test
