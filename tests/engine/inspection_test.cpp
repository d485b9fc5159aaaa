// The inspection window: opening a view from the panel, what a shown view
// allows, the completion check and the close button.

#include <gtest/gtest.h>

#include <algorithm>

#include "items_harness.h"

namespace kh::test {
namespace {

bool ran(const LevelHarness& h, const std::string& hook) {
  return std::find(h.hooks.begin(), h.hooks.end(), hook) != h.hooks.end();
}

// Level 1: item 17 opens view 1 (item 24 inside), item 15 view 2 (nothing
// to find), item 18 view 3 (item 19 inside).

TEST(Inspection, PressingAnInspectableItemOpensItsViewAndCloseEmptiesTheWindow) {
  ItemsHarness<> h;
  h.givePanel({15, 18});
  h.pressDown(h.centre("PAN_MC.CONT_MC.md15"));
  EXPECT_EQ(h.window()->currentFrame(), 2);
  EXPECT_TRUE(ran(h, "IN_WIN_2_FUN"));
  EXPECT_TRUE(h.level->GME_IN_WIN_PRESSED);
  EXPECT_EQ(h.level->GME_IN_WIN_NUM, 2);
  EXPECT_TRUE(h.child("CloseBtn")->visible);
  EXPECT_TRUE(h.slot(15)->visible) << "an inspected item is not dragged";
  EXPECT_FALSE(h.level->PAN_PRESSED);
  EXPECT_EQ(h.level->HIT_ID_ARR[34], 1) << "the view's entry stage ran at the end of the step";
  h.release(h.centre("PAN_MC.CONT_MC.md15"));

  // Another inspectable item opens nothing while a view is shown.
  h.pressDown(h.centre("PAN_MC.CONT_MC.md18"));
  EXPECT_EQ(h.window()->currentFrame(), 2);
  EXPECT_FALSE(h.level->GME_IN_WIN_PRESSED);
  EXPECT_EQ(h.level->GME_IN_WIN_NUM, 0);
  h.release(h.centre("PAN_MC.CONT_MC.md18"));

  // A pickup with view 2 shown: its completion list never completes.
  h.press("Clip1.obj8_0");
  EXPECT_EQ(h.level->GME_ARRAY, (std::vector<int>{8, 15, 18}));

  h.level->CLOSE_BTN_FUN(Event{});
  EXPECT_EQ(h.window()->currentLabel(), "empty");
  EXPECT_FALSE(h.child("CloseBtn")->visible);
  EXPECT_FALSE(h.level->GME_IN_WIN_PRESSED);
  EXPECT_EQ(h.level->GME_IN_WIN_NUM, 0);

  // Reopening changes nothing more; pressing the item of the view shown
  // only brings the close button back.
  h.press("PAN_MC.CONT_MC.md15");
  EXPECT_EQ(h.window()->currentFrame(), 2);
  h.child("CloseBtn")->visible = false;
  h.press("PAN_MC.CONT_MC.md15");
  EXPECT_EQ(h.window()->currentFrame(), 2);
  EXPECT_TRUE(h.child("CloseBtn")->visible);
  EXPECT_EQ(h.level->HIT_ID_ARR[34], 1);
}

// A scene change hides the close button of a view that stays shown; the
// slot of the view's item then glows until the button is back or the view
// closes, and presses do what they did.
TEST(Inspection, AViewLeftWithoutItsCloseButtonHighlightsItsItemsSlot) {
  ItemsHarness<> h;
  h.givePanel({15, 18});
  h.press("PAN_MC.CONT_MC.md15");
  ASSERT_EQ(h.window()->currentFrame(), 2);
  EXPECT_FALSE(h.slot(15)->glow);
  h.level->BTN_VISIBLE_FUN();  // as on entering another scene
  EXPECT_FALSE(h.child("CloseBtn")->visible);
  EXPECT_TRUE(h.slot(15)->glow);
  EXPECT_FALSE(h.slot(18)->glow);
  h.press("PAN_MC.CONT_MC.md15");  // the way back: the button shows again
  EXPECT_TRUE(h.child("CloseBtn")->visible);
  EXPECT_FALSE(h.slot(15)->glow);
  h.level->BTN_VISIBLE_FUN();
  EXPECT_TRUE(h.slot(15)->glow);
  h.level->CLOSE_BTN_FUN(Event{});
  EXPECT_FALSE(h.slot(15)->glow);
  h.level->BTN_VISIBLE_FUN();  // no view shown: nothing glows
  EXPECT_FALSE(h.slot(15)->glow);
}

TEST(Inspection, NothingOpensWhileTheHomeDialogIsOpen) {
  ItemsHarness<> h;
  h.givePanel({17});
  h.shell.HOME_PRESSED = true;
  h.press("PAN_MC.CONT_MC.md17");
  EXPECT_EQ(h.window()->currentLabel(), "empty");
  EXPECT_FALSE(h.level->GME_IN_WIN_PRESSED);
  EXPECT_FALSE(h.child("CloseBtn")->visible);
}

TEST(Inspection, TakingTheLastFindRemovesTheInspectedItemWhileTheViewStays) {
  ItemsHarness<> h;
  h.givePanel({17, 2});
  // The completion check does nothing while the window is empty.
  h.level->OBJECTTAKE_ARR[24] = engine::Table<int>({1});
  h.level->IN_WIN_OBJ_FUN();
  EXPECT_EQ(h.level->GME_ARRAY, (std::vector<int>{17, 2}));
  h.level->OBJECTTAKE_ARR[24] = engine::Table<int>({0});

  h.press("PAN_MC.CONT_MC.md17");
  ASSERT_EQ(h.window()->currentFrame(), 1);
  // The press spot plays the view on; its end stage offers item 24.
  h.press("IN_WIN_PAN.in_1.clickmc");
  for (int k = 0; k < 4; ++k) h.step();
  EXPECT_EQ(h.level->HIT_ID_ARR[33], 1);
  EXPECT_EQ(h.child("IN_WIN_PAN.in_1")->currentLabel(), "a3");
  EXPECT_FALSE(h.locked());

  h.press("IN_WIN_PAN.in_1.obj24_0");
  EXPECT_EQ(h.level->GME_ARRAY, (std::vector<int>{24, 2}));
  EXPECT_EQ(h.at(h.slot(17)), (Point{200, 170})) << "the inspected item's slot went home";
  EXPECT_EQ(h.window()->currentFrame(), 1) << "the view stays open";

  h.level->CLOSE_BTN_FUN(Event{});
  EXPECT_EQ(h.window()->currentLabel(), "empty");

  // Shown again, the view rebuilds itself from the flags: stage "a3", item 24 hidden.
  h.window()->gotoAndStop(1);
  h.step();
  EXPECT_EQ(h.child("IN_WIN_PAN.in_1")->currentLabel(), "a3");
  EXPECT_FALSE(h.child("IN_WIN_PAN.in_1.obj24_0")->visible);
}

}  // namespace
}  // namespace kh::test
