// The words of the content vocabulary beyond the fixed parts of a stage:
// a lock armed on a close-up stage without a sub-view, closed looks on the
// zoom view clip itself, the exit door's steps, and the words that change
// the panel and the open sub-view.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "level1/level1.h"
#include "level2/level2.h"
#include "level_harness.h"
#include "nav_fixture.h"

namespace kh::engine {
namespace {

using test::LevelHarness;
using test::startNavGame;

ClipRef placeClip(const std::string& symbol, const std::string& name, const ClipRef& parent) {
  auto clip = std::make_shared<Clip>(test::navLibrary().find(symbol));
  clip->name = name;
  clip->stop();
  parent->addChild(clip);
  return clip;
}

// Level 2's zoom view 3: the press-order lock armed by the close-up's "a1"
// hook, no sub-view, counting on the counters registered for zoom view 3.
TEST(StageWords, ArmLockOnACloseUpStageWithoutASubView) {
  LevelHarness h;
  auto level = startNavGame<level2::Level2>(h);
  level->registerPressOrderCounters(
      3, {&level->Z3_CLICK_COUNT, &level->Z3_ORDER_COUNT, &level->Z3_ORDER_CLIP});
  ClipRef box = placeClip("OrderFirstStage", "closeUp", h.levelClip);
  level->bindStages(box, "Z_3_CLIP_SUB_FUN_", {entryHook("a1").skipTo(4, "a2").armLock()}, 3);
  h.step();
  EXPECT_EQ(box->currentLabel(), "a1");
  EXPECT_TRUE(box->childClip("c3")->hasListener(EventType::Press, "Z3_ORDER_CLICK"));
  EXPECT_EQ(level->DOWN_CLIP, nullptr);
  h.press("closeUp.c2");
  EXPECT_EQ(level->Z3_CLICK_COUNT, 1);
  EXPECT_EQ(level->Z3_ORDER_CLIP, box->childClip("c2"));
}

// Level 3's closed looks: stages of the zoom view clip m<n> itself, "a1"
// choosing the look, a later look hiding the picture of a taken item.
TEST(StageWords, ClosedLooksOnTheZoomViewClipItself) {
  for (const bool flagged : {false, true}) {
    SCOPED_TRACE(flagged);
    LevelHarness h;
    auto level = startNavGame<level1::Level1>(h);
    ClipRef scene = placeClip("StageBox", "scene", h.levelClip);
    ClipRef view = placeClip("StageBox", "m9", scene);
    level->HIT_ID_ARR[5] = flagged ? 1 : 0;
    level->OBJECTTAKE_ARR[3][1] = 1;
    ZoomViewSpec desc;
    desc.zoomView = 9;
    desc.looks = {entryHook("a1").skipTo(5, "a4"), entryHook("a4").hideTaken({3})};
    h.hooks.clear();
    level->bindZoomView(scene, desc);
    h.step();
    EXPECT_EQ(view->currentLabel(), flagged ? "a4" : "a1");
    if (flagged) {
      EXPECT_EQ(h.hooks, (std::vector<std::string>{"Z_9_CLIP_FUN_1", "Z_9_CLIP_FUN_4"}));
      EXPECT_FALSE(view->child("obj3_0")->visible);
      EXPECT_FALSE(view->child("obj3_0")->hasListener(EventType::Press, "S_CLIP_FUN"));
    } else {
      EXPECT_EQ(h.hooks, std::vector<std::string>{"Z_9_CLIP_FUN_1"});
    }
  }
}

// The exit door: the arrows go and the shell is told; the shell's
// level-complete ad shows at "a2"; a continued game goes to the final page.
TEST(StageWords, TheExitDoorSteps) {
  LevelHarness h;
  auto level = startNavGame<level1::Level1>(h);
  ClipRef box = placeClip("StageBox", "closeUp", h.levelClip);
  h.shell.nMcClip()->gotoAndStop("a1");
  level->bindStages(box, "Z_25_CLIP_SUB2_FUN_",
                    {entryHook("a1").hideSceneArrows(), entryHook("a2").startLevelCompleteAd(),
                     endHook("a3").goToFinalPage()});
  h.step();
  EXPECT_FALSE(h.child("LeftBtn")->visible);
  EXPECT_FALSE(h.child("RightBtn")->visible);
  EXPECT_TRUE(h.shell.LevelCompletbg);
  EXPECT_NE(h.levelClip->currentLabel(), "FinalPage");

  box->gotoAndStop("a2");
  EXPECT_TRUE(h.shell.nMcClip()->visible);
  EXPECT_EQ(h.shell.nMcClip()->currentLabel(), "a2");

  box->gotoAndStop("a3");
  EXPECT_EQ(h.levelClip->currentLabel(), "FinalPage");
  EXPECT_FALSE(h.shell.GAME_STARTED);
}

// Clearing the open sub-view and taking an item out of the panel.
TEST(StageWords, ClearTheSubViewAndTakeAnItemOut) {
  LevelHarness h;
  auto level = startNavGame<level1::Level1>(h);
  ClipRef box = placeClip("StageBox", "closeUp", h.levelClip);
  level->OBJECTTAKE_ARR[15][1] = 1;
  level->OBJECTTAKE_ARR[16][1] = 1;
  level->GME_ARRAY = {16, 15};
  level->DOWN_CLIP = box;
  level->bindStages(box, "Z_13_CLIP_SUB_FUN_", {entryHook("a1").clearSubView().takeOut(15)}, 13);
  h.step();
  EXPECT_EQ(level->DOWN_CLIP, nullptr);
  EXPECT_EQ(level->GME_ARRAY, std::vector<int>{16});
}

// Level 3's skips on a taken item, a skip after the stage's other parts, the
// pictures that go with an item, and a stage that moves on once its item has
// flown into the panel.
TEST(StageWords, SkipsOnATakenItemAndAfterTheStageAndMovingOnOnceTaken) {
  LevelHarness h;
  auto level = startNavGame<level1::Level1>(h);
  ClipRef box = placeClip("StageBox", "closeUp", h.levelClip);
  level->HIT_ID_ARR[7] = 1;
  level->bindStages(
      box, "Z_20_CLIP_SUB_FUN_",
      {entryHook("a1").skipToIfTaken(3, "a2").hideWithItem(3, {"clickmc1"}), entryHook("a2"),
       entryHook("a3").setting(8).thenSkipTo(7, "a2"), endHook("a4", {3}).moveOnWhenTaken(3, "a3")},
      20);
  h.step();
  EXPECT_EQ(box->currentLabel(), "a1");
  EXPECT_TRUE(box->child("clickmc1")->visible);
  // The stage's own parts run before the late skip.
  box->gotoAndStop("a3");
  EXPECT_EQ(level->HIT_ID_ARR[8], 1);
  EXPECT_EQ(box->currentLabel(), "a2");

  // Item 3 offered at "a4": the stage moves on only when its flight ends.
  level->HIT_ID_ARR[7] = 0;
  box->gotoAndStop("a4");
  h.press("closeUp.obj3_0");
  EXPECT_EQ(level->OBJECTTAKE_ARR[3][1], 1);
  EXPECT_EQ(box->currentLabel(), "a4");
  h.stage.advanceBy(600);
  EXPECT_EQ(box->currentLabel(), "a3");
  EXPECT_EQ(level->GME_ARRAY, std::vector<int>{3});
  // Taken, item 3 leads past "a1".
  box->gotoAndStop("a1");
  EXPECT_EQ(box->currentLabel(), "a2");
}

// A stage left before the item's flight ends stays where the player left it.
TEST(StageWords, MovingOnOnceTakenActsOnlyOnTheStageStillShown) {
  LevelHarness h;
  auto level = startNavGame<level1::Level1>(h);
  ClipRef box = placeClip("StageBox", "closeUp", h.levelClip);
  level->bindStages(box, "Z_20_CLIP_SUB_FUN_",
                    {entryHook("a1"), endHook("a4", {3}).moveOnWhenTaken(3, "a3")}, 20);
  h.step();
  box->gotoAndStop("a4");
  h.press("closeUp.obj3_0");
  box->gotoAndStop("a1");
  h.stage.advanceBy(600);
  EXPECT_EQ(box->currentLabel(), "a1");
  // Taken, the pictures that go with it are hidden.
  ClipRef other = placeClip("StageBox", "other", h.levelClip);
  level->bindStages(other, "Z_21_CLIP_FUN_", {entryHook("a1").hideWithItem(3, {"clickmc1"})}, 21);
  h.step();
  EXPECT_FALSE(other->child("clickmc1")->visible);
  EXPECT_TRUE(other->child("clickmc")->visible);
}

}  // namespace
}  // namespace kh::engine
