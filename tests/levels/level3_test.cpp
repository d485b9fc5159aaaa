// Level 3's content as a whole: every zoom view, inspection view and item
// in place, the closed looks hiding what their close-ups give, the hook
// names in traces and the level's tab order.

#include "level3/level3.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "headless_game_test.h"
#include "kh/engine/level_content.h"

namespace kh::level3 {
namespace {

TEST(Level3Content, IsWhole) {
  EXPECT_NO_THROW(engine::validateContent(levelData(), content()));
  EXPECT_EQ(engine::contentGaps(levelData(), content()), std::vector<std::string>{});
}

// A zoom view's closed look "a3" shows the item its close-up gives until it
// is taken: it hides exactly that item (zoom views whose item lies in the
// close-up from the start show "a3" only once it is taken, and hide nothing).
TEST(Level3Content, ClosedLooksHideWhatTheirCloseUpsGive) {
  const std::set<int> takenAtOnce = {1, 3, 8, 17, 29};
  for (const engine::ZoomViewSpec& z : content().zoomViews) {
    if (z.zoomView == 20) continue;  // the escape spot: its own looks
    SCOPED_TRACE(z.zoomView);
    std::set<int> given;
    if (z.lockBox) given.insert(z.lockBox->rewards.begin(), z.lockBox->rewards.end());
    for (const engine::StageSpec& s : z.closeUp) given.insert(s.offer.begin(), s.offer.end());
    std::set<std::string> hidden;
    for (const engine::StageSpec& s : z.looks) {
      if (s.label != "a3") continue;
      for (const engine::StageWord& w : s.words) hidden.insert(w.name);
    }
    if (takenAtOnce.count(z.zoomView) || given.empty()) {
      EXPECT_TRUE(hidden.empty());
    } else {
      EXPECT_EQ(hidden.count("hide the pictures of taken items"), 1u);
    }
  }
}

class Level3Game : public app::HeadlessGameTest {};

// The hooks keep the design's names in traces: the complete order of play
// runs the closed looks and close-up stages of the zoom views, the lock
// boxes, the escape spot's looks and the inspection views by name.
TEST_F(Level3Game, HookNamesShowInTraces) {
  std::ifstream in(std::string(KH_FIXTURES) + "/../scripts/level3_complete.khs");
  ASSERT_TRUE(in);
  std::stringstream whole;
  whole << in.rdbuf();
  start(app::AdsChoice::Absent);
  std::vector<std::string> hooks;
  host_->stage().trace = [&hooks](const std::string& name) { hooks.push_back(name); };
  run(whole.str());
  const std::set<std::string> seen(hooks.begin(), hooks.end());
  for (const char* name :
       {"CLIP_1_FUN",          "CLIP_5_FUN",          "Z_2_CLIP_FUN_1",      "Z_2_CLIP_FUN_2",
        "Z_2_CLIP_FUN_3",      "Z_2_CLIP_SUB_FUN_1",  "Z_2_CLIP_SUB_FUN_2",  "Z_2_CLIP_SUB_FUN_3",
        "Z_5_CLIP_SUB_FUN_4",  "Z_11_CLIP_SUB_FUN_3", "Z_13_CLIP_SUB_FUN_7", "Z_16_CLIP_SUB_FUN_2",
        "Z_16_CLIP_SUB_FUN_3", "Z_22_CLIP_SUB_FUN_3", "Z_20_CLIP_FUN_1",     "Z_20_CLIP_FUN_3",
        "Z_20_CLIP_FUN_4",     "Z_20_CLIP_FUN_5",     "Z_20_CLIP_FUN_6",     "Z_20_CLIP_FUN_7",
        "Z_20_CLIP_SUB_FUN_7", "IN_WIN_2_FUN",        "IN_WIN_2_FUN_1",      "IN_WIN_2_FUN_3",
        "IN_WIN_7_FUN_5",      "IN_WIN_8_FUN_3"}) {
    EXPECT_TRUE(seen.count(name)) << name;
  }
  // Level 3's closed looks other than "a1" and "a3" hold no hooks but m20's,
  // and inspection view 6 never shows.
  EXPECT_FALSE(seen.count("IN_WIN_6_FUN"));
  EXPECT_FALSE(seen.count("Z_20_CLIP_FUN_8"));
}

// Level 3 takes the scene arrows, CloseBtn, every armed zoom view, the items
// offered, the panel's slots and its scroll buttons out of the tab order.
TEST_F(Level3Game, NavigationAndItemsLeaveTheTabOrder) {
  start(app::AdsChoice::Absent);
  run("wait 4000\npress play_btn\npress next_btns\npress L3\nwait 3000\n"
      "press level.Play_level\nexpect label level = a1");
  engine::LevelBase* level = shell().liveLevel();
  ASSERT_NE(level, nullptr);
  const ClipRef& clip = level->GAME_LEVEL;
  for (const char* name :
       {"RightBtn", "LeftBtn", "UpBtn", "DownBtn", "CloseBtn", "Clip1.m1", "Clip1.m6",
        "Clip1.obj34_0", "PAN_MC.Up_Arr", "PAN_MC.Down_Arr", "PAN_MC.CONT_MC.md3"}) {
    auto obj = clip->find(name);
    ASSERT_TRUE(obj) << name;
    EXPECT_FALSE(obj->tabEnabled) << name;
  }
}

// Item 23 opens the door only at its closed look "a5". Play cannot bring
// the door back to "a1" once item 23 is held; with the flags of its looks
// cleared by hand, the door at "a1" takes no key either.
TEST_F(Level3Game, TheDoorAtItsFirstLookTakesNoKey) {
  std::ifstream in(std::string(KH_FIXTURES) + "/../scripts/level3_complete.khs");
  ASSERT_TRUE(in);
  std::stringstream whole;
  whole << in.rdbuf();
  const std::string script = whole.str();
  const std::string held = "expect complete 23 = 1\n";
  const size_t end = script.find(held);
  ASSERT_NE(end, std::string::npos);
  start(app::AdsChoice::Absent);
  run(script.substr(0, end + held.size()));
  engine::LevelBase* level = shell().liveLevel();
  ASSERT_NE(level, nullptr);
  level->HIT_ID_ARR[22] = 0;
  level->HIT_ID_ARR[27] = 0;
  level->GAME_LEVEL->find("Clip4.m20")->asClip()->gotoAndStop("a3");
  level->GAME_LEVEL->find("Clip4.m20")->asClip()->gotoAndStop("a1");
  run("expect label level.Clip4.m20 = a1\ndrag 23 level.Clip4.m20.hitMc\nexpect flag 29 = 0\n"
      "expect panel = 23,34\nexpect visible level.PAN_MC.CONT_MC.md23 = yes\nexpect locked = no");
}

}  // namespace
}  // namespace kh::level3
