// Scene navigation: the scene arrows along the line of scenes, the scene
// hook arming the zoom views, opening and closing a zoom view with its
// stacking order, completion, and re-opening after Continue.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include "level1/level1.h"
#include "level2/level2.h"
#include "level3/level3.h"
#include "level_harness.h"
#include "nav_fixture.h"

namespace kh::engine {
namespace {

using level1::Level1;
using test::LevelHarness;
using test::startNavGame;

// The arrows shown, as letters: Right, Left, Up, Down.
std::string arrowsShown(const LevelHarness& h) {
  std::string shown;
  for (const char* name : {"RightBtn", "LeftBtn", "UpBtn", "DownBtn"}) {
    if (h.child(name)->visible) shown += name[0];
  }
  return shown;
}

int runs(const LevelHarness& h, const std::string& hook) {
  return static_cast<int>(std::count(h.hooks.begin(), h.hooks.end(), hook));
}

TEST(SceneArrows, RightAndLeftWalkTheLineWithoutWrapAndUpNeverShows) {
  struct Case {
    const char* level;
    std::function<std::shared_ptr<LevelBase>(LevelHarness&)> start;
    int scenes;
    bool tabOrder;  // arrows and zoom views stay in the tab order
  };
  const Case cases[] = {
      {"level 1", [](LevelHarness& h) { return startNavGame<Level1>(h); }, 5, true},
      {"level 2", [](LevelHarness& h) { return startNavGame<level2::Level2>(h); }, 4, true},
      {"level 3", [](LevelHarness& h) { return startNavGame<level3::Level3>(h); }, 5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    LevelHarness h;
    auto level = c.start(h);
    auto expectScene = [&](int k) {
      SCOPED_TRACE("scene " + std::to_string(k));
      EXPECT_EQ(h.levelClip->currentLabel(), "a" + std::to_string(k));
      EXPECT_EQ(level->GME_FRAME, k + 1);
      std::string expected;
      if (k < c.scenes) expected += 'R';
      if (k > 1) expected += 'L';
      EXPECT_EQ(arrowsShown(h), expected);
      EXPECT_FALSE(h.child("CloseBtn")->visible);
      EXPECT_TRUE(h.child("CloseBtn")->hasListener(EventType::Press, "CLOSE_BTN_FUN"));
    };
    for (int k = 1; k <= c.scenes; ++k) {
      expectScene(k);
      h.press("RightBtn");
    }
    // The hidden Right of the last scene takes no press.
    expectScene(c.scenes);
    for (int k = c.scenes; k >= 1; --k) {
      expectScene(k);
      h.press("LeftBtn");
    }
    expectScene(1);

    // Up does nothing even when its handler is called.
    Event up;
    up.currentTarget = h.child("UpBtn").get();
    level->BTN_PROC_ARR(up);
    expectScene(1);

    EXPECT_EQ(h.child("RightBtn")->tabEnabled, c.tabOrder);
    EXPECT_EQ(h.child("CloseBtn")->tabEnabled, c.tabOrder);
    EXPECT_EQ(h.child("Clip1.m1")->tabEnabled, c.tabOrder);
  }
}

TEST(ZoomViews, SceneHookArmsEachViewWithItsNumberAndStackingPosition) {
  LevelHarness h;
  auto level = startNavGame<Level1>(h);
  ClipRef scene = h.child("Clip1");
  // m1, m2, a lamp, m3, m4 above the backdrop.
  const int stacking[] = {0, 1, 2, 4, 5};
  for (int n = 1; n <= 4; ++n) {
    SCOPED_TRACE("m" + std::to_string(n));
    ClipRef view = scene->childClip("m" + std::to_string(n));
    ASSERT_TRUE(view);
    EXPECT_EQ(level->num(*view), n);
    EXPECT_EQ(level->ind(*view), stacking[n]);
    EXPECT_TRUE(view->buttonMode);
    EXPECT_TRUE(view->hasListener(EventType::Press, "ZOOM_PRESS_FUN"));
    EXPECT_EQ(view->currentFrame(), 1);
    EXPECT_FALSE(view->isPlaying());
  }
}

TEST(ZoomViews, OpeningRaisesTheViewAndDownRestoresTheScene) {
  LevelHarness h;
  auto level = startNavGame<Level1>(h);
  ClipRef scene = h.child("Clip1");
  ClipRef m2 = h.child("Clip1.m2");
  const int sceneHooks = runs(h, "CLIP_1_FUN");

  h.press("Clip1.m2");
  EXPECT_EQ(m2->currentFrame(), 2);
  EXPECT_EQ(scene->childIndex(*m2), scene->numChildren() - 1);
  EXPECT_EQ(level->GME_TOPCOUNT, 2);
  EXPECT_EQ(level->GME_ID, 2);
  EXPECT_EQ(level->GME_CLIP, m2);
  EXPECT_EQ(arrowsShown(h), "D");
  EXPECT_FALSE(m2->buttonMode);
  EXPECT_FALSE(m2->hasListener(EventType::Press, "ZOOM_PRESS_FUN"));

  // The raised close-up covers the other spots: a press there opens nothing.
  h.press("Clip1.m3");
  EXPECT_EQ(h.child("Clip1.m3")->currentFrame(), 1);
  EXPECT_EQ(level->GME_TOPCOUNT, 2);

  h.press("DownBtn");
  EXPECT_EQ(m2->currentFrame(), 1);
  EXPECT_EQ(scene->childIndex(*m2), 2);
  EXPECT_EQ(scene->childIndex(*h.child("Clip1.m3")), 4);
  EXPECT_EQ(level->GME_TOPCOUNT, 0);
  EXPECT_EQ(level->GME_ID, 0);
  EXPECT_EQ(level->GME_CLIP, nullptr);
  EXPECT_EQ(arrowsShown(h), "R");
  // The scene hook ran again within the step and re-armed the view.
  EXPECT_EQ(runs(h, "CLIP_1_FUN"), sceneHooks + 1);
  EXPECT_TRUE(m2->hasListener(EventType::Press, "ZOOM_PRESS_FUN"));
  EXPECT_TRUE(m2->buttonMode);

  // Down with nothing open does nothing.
  h.press("DownBtn");
  h.step();
  EXPECT_EQ(runs(h, "CLIP_1_FUN"), sceneHooks + 1);

  // The top view closes back to the top: m4 keeps its place too.
  h.press("Clip1.m4");
  h.press("DownBtn");
  EXPECT_EQ(scene->childIndex(*h.child("Clip1.m4")), 5);
}

TEST(ZoomViews, AFinishedViewNoLongerOpens) {
  LevelHarness h;
  auto level = startNavGame<Level1>(h);
  // m1 is finished once item 2 is taken, m3 once item 6 is, m11 by hit flag 9.
  level->OBJECTTAKE_ARR[2] = Table<int>({1});
  h.press("RightBtn");
  h.press("LeftBtn");
  ClipRef m1 = h.child("Clip1.m1");
  EXPECT_EQ(level->COMPLETE_ARR[1], 1);
  EXPECT_FALSE(m1->buttonMode);
  EXPECT_FALSE(m1->hasListener(EventType::Press, "ZOOM_PRESS_FUN"));
  h.press("Clip1.m1");
  EXPECT_EQ(m1->currentFrame(), 1);
  EXPECT_EQ(level->GME_TOPCOUNT, 0);

  // Finished while open: it stays open, and stops reacting once closed.
  h.press("Clip1.m3");
  level->OBJECTTAKE_ARR[6] = Table<int>({1});
  h.step();
  ClipRef m3 = h.child("Clip1.m3");
  EXPECT_EQ(m3->currentFrame(), 2);
  EXPECT_EQ(level->COMPLETE_ARR[3], 0);
  h.press("DownBtn");
  EXPECT_EQ(level->COMPLETE_ARR[3], 1);
  EXPECT_FALSE(m3->hasListener(EventType::Press, "ZOOM_PRESS_FUN"));
  EXPECT_TRUE(h.child("Clip1.m2")->hasListener(EventType::Press, "ZOOM_PRESS_FUN"));

  // A hit-flag condition, checked when its scene is entered.
  level->HIT_ID_ARR[9] = 1;
  h.press("RightBtn");
  h.press("RightBtn");
  EXPECT_FALSE(h.child("Clip3.m11")->hasListener(EventType::Press, "ZOOM_PRESS_FUN"));
  EXPECT_TRUE(h.child("Clip3.m12")->hasListener(EventType::Press, "ZOOM_PRESS_FUN"));
  // Completion is never taken back, and a view number out of range is ignored.
  level->HIT_ID_ARR[9] = 0;
  level->ZOOM_CHECK_FUN(11);
  level->ZOOM_CHECK_FUN(0);
  level->ZOOM_CHECK_FUN(26);
  EXPECT_EQ(level->COMPLETE_ARR[11], 1);
}

TEST(ZoomViews, ContinueReopensTheSavedViewAndDownReArmsTheScene) {
  LevelHarness h;
  auto level = startNavGame<Level1>(h);
  h.press("Clip1.m3");
  ASSERT_EQ(level->GME_TOPCOUNT, 3);
  level->SAVE_FUN();

  // The next game-screen entry: a new level object, then Continue.
  test::useNavLevelClip(h);
  level = h.build<Level1>();
  h.step();
  h.press("LOADBTN");
  ClipRef scene = h.child("Clip1");
  ClipRef m3 = h.child("Clip1.m3");
  EXPECT_EQ(h.levelClip->currentLabel(), "a1");
  EXPECT_EQ(m3->currentFrame(), 2);
  EXPECT_EQ(scene->childIndex(*m3), scene->numChildren() - 1);
  EXPECT_EQ(level->GME_ID, 4);
  EXPECT_EQ(arrowsShown(h), "D");
  EXPECT_FALSE(m3->hasListener(EventType::Press, "ZOOM_PRESS_FUN"));
  // The other views were not armed while m3 is open.
  EXPECT_FALSE(h.child("Clip1.m1")->hasListener(EventType::Press, "ZOOM_PRESS_FUN"));

  h.press("DownBtn");
  EXPECT_EQ(scene->childIndex(*m3), 4);
  EXPECT_EQ(arrowsShown(h), "R");
  for (int n = 1; n <= 4; ++n) {
    EXPECT_TRUE(
        h.child("Clip1.m" + std::to_string(n))->hasListener(EventType::Press, "ZOOM_PRESS_FUN"))
        << n;
  }
}

}  // namespace
}  // namespace kh::engine
