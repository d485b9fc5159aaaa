// The inventory panel: order, layout, removal, pickup flight and scrolling.

#include <gtest/gtest.h>

#include "items_harness.h"

namespace kh::test {
namespace {

using engine::LevelBase;

TEST(InventoryPanel, NewGameStartsEmptyAndTheOrderFromTakenFlagsIsHighestFirst) {
  ItemsHarness<> h;
  EXPECT_TRUE(h.level->GME_ARRAY.empty());
  // The flags are set in the order 3, 12, 7, so the expected 12, 7, 3 comes from the item numbers
  // alone. OBJECT_PROC_FUN then builds the list and places the slots from these flags.
  for (int i : {3, 12, 7}) h.level->OBJECTTAKE_ARR[i] = engine::Table<int>({1});
  h.level->OBJECT_PROC_FUN();
  EXPECT_EQ(h.level->GME_ARRAY, (std::vector<int>{12, 7, 3}));
  EXPECT_EQ(h.at(h.slot(12)), h.marker(0));
  EXPECT_EQ(h.at(h.slot(7)), h.marker(1));
  EXPECT_EQ(h.at(h.slot(3)), h.marker(2));
  // Slots of items not in the panel stay at home.
  EXPECT_EQ(h.at(h.slot(1)), (Point{200, 10}));
}

TEST(InventoryPanel, RemovalSendsTheSlotHomeAndMovesTheLaterItemsUp) {
  ItemsHarness<> h;
  h.givePanel({12, 7, 3});
  h.level->OBJECT_SPLICE_FUN(12);
  EXPECT_EQ(h.level->GME_ARRAY, (std::vector<int>{7, 3}));
  // The home places checked in these tests lie at ten times the item number: y 120 for item 12, 90
  // for item 9.
  EXPECT_EQ(h.at(h.slot(12)), (Point{200, 120}));
  EXPECT_EQ(h.at(h.slot(7)), h.marker(0));
  EXPECT_EQ(h.at(h.slot(3)), h.marker(1));

  // Removing an absent item must not take out another in its place, so the list and layout stay as
  // the first removal left them.
  h.level->OBJECT_SPLICE_FUN(9);  // not in the panel
  EXPECT_EQ(h.level->GME_ARRAY, (std::vector<int>{7, 3}));
  EXPECT_EQ(h.at(h.slot(9)), (Point{200, 90}));
  EXPECT_EQ(h.at(h.slot(7)), h.marker(0));
}

TEST(InventoryPanel, PickupFliesIntoThePanelAndTheOthersMoveDownOnlyWhenItLands) {
  ItemsHarness<> h;
  h.givePanel({7, 3});
  h.panel()->y = -2 * LevelBase::kPageHeight;
  // Read before the press, because the press hides the clip; the flying image has to start from
  // this point.
  const Point press = h.centre("Clip1.obj8_0");
  h.press("Clip1.obj8_0");

  EXPECT_FALSE(h.child("Clip1.obj8_0")->visible);
  EXPECT_EQ(h.level->OBJECTTAKE_ARR[8][1], 1);
  EXPECT_EQ(h.level->GME_ARRAY, (std::vector<int>{8, 7, 3}));
  ClipRef called = h.child("called");
  EXPECT_EQ(called->currentFrame(), 8);
  EXPECT_EQ(h.at(called), press);
  EXPECT_FALSE(h.locked()) << "a pickup takes no input lock";
  // The list and the layout differ during the flight: GME_ARRAY already starts with 8, while slot
  // 7 still stands at marker 0 and slot 8 at its home. The layout catches up on landing.
  EXPECT_EQ(h.at(h.slot(7)), h.marker(0));
  EXPECT_EQ(h.at(h.slot(8)), (Point{200, 80}));

  // The panel is back on its first page within 0.2 s, before the flight ends.
  h.stage.advanceBy(240);
  EXPECT_EQ(h.panel()->y, 0);
  EXPECT_TRUE(h.level->flightEnds.empty());
  EXPECT_EQ(h.at(h.slot(7)), h.marker(0));

  h.stage.advanceBy(300);
  EXPECT_EQ(h.level->flightEnds, (std::vector<Point>{{745.5, 81}}));
  EXPECT_EQ(h.at(called), LevelBase::kFlightPark);
  EXPECT_EQ(h.at(h.slot(8)), h.marker(0));
  EXPECT_EQ(h.at(h.slot(7)), h.marker(1));
  EXPECT_EQ(h.at(h.slot(3)), h.marker(2));
}

TEST(InventoryPanel, OfferingAgainHidesATakenItemAndArmsTheOthers) {
  ItemsHarness<> h;
  h.press("Clip1.obj8_0");
  h.stage.advanceBy(600);
  // Leaving the scene and coming back builds its clips anew, as placed.
  h.level->GAME_LEVEL->gotoAndStop("a2");
  h.level->GAME_LEVEL->gotoAndStop("a1");
  ClipRef taken = h.child("Clip1.obj8_0");
  ClipRef other = h.child("Clip1.obj12_0");
  // The rebuilt clip is visible although item 8 is taken, so the hiding checked below comes from
  // SINGLE_OBJECT_PROC_FUN and not from the rebuild.
  ASSERT_TRUE(taken->visible);
  h.level->SINGLE_OBJECT_PROC_FUN(h.child("Clip1"), {8, 12});
  EXPECT_FALSE(taken->visible);
  EXPECT_TRUE(other->visible);
  EXPECT_TRUE(other->buttonMode);
  EXPECT_TRUE(other->hasListener(EventType::Press, "S_CLIP_FUN"));
  EXPECT_FALSE(taken->hasListener(EventType::Press, "S_CLIP_FUN"));
}

// Levels differ in the flight's end point and in the tab order.
template <class L>
void checkLevelVariation(Point flightEnd, bool tabOrderKept) {
  ItemsHarness<L> h;
  h.press("Clip1.obj12_0");
  h.stage.advanceBy(600);
  EXPECT_EQ(h.level->flightEnds, (std::vector<Point>{flightEnd}));
  // The first slot, the last slot and one arrow stand for the whole panel. Button mode and the
  // press handler, checked after them, are the same for both levels.
  EXPECT_EQ(h.slot(1)->tabEnabled, tabOrderKept);
  EXPECT_EQ(h.slot(h.level->GME_TOTAL)->tabEnabled, tabOrderKept);
  EXPECT_EQ(h.child("PAN_MC.Up_Arr")->tabEnabled, tabOrderKept);
  EXPECT_TRUE(h.slot(1)->buttonMode);
  EXPECT_TRUE(h.slot(1)->hasListener(EventType::PressDown, "PAN_DOWN_FUN"));
}

TEST(InventoryPanel, LevelThreeFliesToItsOwnEndPointAndLeavesTheTabOrder) {
  {
    SCOPED_TRACE("level 1");
    checkLevelVariation<ItemsLevel1>({745.5, 81}, true);
  }
  {
    SCOPED_TRACE("level 3");
    checkLevelVariation<ItemsLevel3>({741.5, 81}, false);
  }
}

TEST(InventoryPanel, ScrollButtonsMoveOnePageWithinNinePagesUnderTheInputLock) {
  struct Case {
    const char* button;
    double from;
    double to;
  };
  // The last page, at -3192, lies eight pages from the first, so a page is 399 high: Up from 0
  // goes to -399, and Down from -3192 goes to -2793.
  const double page = LevelBase::kPageHeight;
  const Case cases[] = {
      {"Up_Arr", 0, -page},
      {"Up_Arr", -7 * page, -8 * page},
      {"Up_Arr", -8 * page, -8 * page},
      {"Down_Arr", -page, 0},
      {"Down_Arr", 0, 0},
      {"Down_Arr", -8 * page, -7 * page},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.button) + " from " + std::to_string(c.from));
    ItemsHarness<> h;
    h.panel()->y = c.from;
    h.press(std::string("PAN_MC.") + c.button);
    EXPECT_EQ(h.locked(), c.to != c.from) << "the lock is held while the page moves";
    h.stage.advanceBy(450);
    if (c.to != c.from) {
      // The move is still under way at 450 ms and done at 550 ms, so these two checks bound its
      // length.
      EXPECT_NE(h.panel()->y, c.to);
    }
    h.stage.advanceBy(100);
    EXPECT_EQ(h.panel()->y, c.to);
    EXPECT_FALSE(h.locked());
  }
}

TEST(InventoryPanel, EveryPageIsReachableAndTheLastStopsTheUpButton) {
  ItemsHarness<> h;
  // Eight presses reach the ninth page, and the ninth press must change nothing. The 550 ms wait
  // lets each move finish and its lock go before the next press.
  for (int k = 0; k < 9; ++k) {
    h.press("PAN_MC.Up_Arr");
    h.stage.advanceBy(550);
  }
  EXPECT_EQ(h.panel()->y, LevelBase::kLastPageY);
  EXPECT_EQ(LevelBase::kLastPageY, -3192);
}

// Level 3's item 3 has three uses, each hiding its slot; the stage after a
// use shows the slot again until the last use takes the item out.
TEST(InventoryPanel, AnItemOfSeveralUsesShowsAgainUntilItsLastUse) {
  ItemsHarness<ItemsLevel3> h;
  h.givePanel({3, 8});
  // Holds the item, the flags of its three uses, and the flag that the stage sets once it finds
  // them all set: 20 for this stage, 19 for the other.
  const engine::ItemUses after11{3, {18, 9, 16}, 20};
  const engine::ItemUses after18{3, {18, 9, 16}, 19};
  h.slot(3)->visible = false;
  h.level->HIT_ID_ARR[9] = 1;
  h.level->HIT_ID_ARR[16] = 1;
  // Flag 18 is still 0, so one use is left: the slot shows again, the item stays and flag 20 is
  // not set.
  h.level->itemUsesTest(after11);
  EXPECT_TRUE(h.slot(3)->visible);
  EXPECT_EQ(h.level->GME_ARRAY, (std::vector<int>{3, 8}));
  EXPECT_EQ(h.level->HIT_ID_ARR[20], 0);

  h.slot(3)->visible = false;
  h.level->HIT_ID_ARR[18] = 1;
  h.level->itemUsesTest(after18);
  EXPECT_EQ(h.level->GME_ARRAY, std::vector<int>{8});
  EXPECT_EQ(h.level->HIT_ID_ARR[19], 1);
  EXPECT_EQ(h.at(h.slot(8)), h.marker(0));
  // The stage shown again, or another view's stage after the last use:
  // nothing more leaves the panel.
  h.level->itemUsesTest(after18);
  // All three uses are done, so this stage sets its own flag 20. Item 3 has already left, and item
  // 8 must not be taken out in its place.
  h.level->itemUsesTest(after11);
  EXPECT_EQ(h.level->GME_ARRAY, std::vector<int>{8});
  EXPECT_EQ(h.level->HIT_ID_ARR[20], 1);
}

}  // namespace
}  // namespace kh::test
