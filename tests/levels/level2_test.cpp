// Level 2's content tables against its level data: the content is whole,
// each closed spot shows what its close-up gives or offers what lies in the
// scene, the manifest names what the hooks reach, and the level's own clip
// fields follow the scene shown. The behaviour itself is played by
// tests/scripts/level2_*.khs.

#include "level2/level2.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "headless_game_test.h"
#include "levels_manifest.h"

namespace kh::level2 {
namespace {

TEST(Level2Content, IsWhole) {
  EXPECT_NO_THROW(engine::validateContent(levelData(), content()));
  EXPECT_EQ(engine::contentGaps(levelData(), content()), std::vector<std::string>{});
}

// A closed spot hides the pictures of what its close-up gives; the spots of
// zoom views 2 and 14, whose close-ups give nothing, offer the item that
// drops into the scene when the zoom view closes itself.
TEST(Level2Content, ClosedSpotsShowWhatTheirCloseUpsGive) {
  const std::map<int, std::set<int>> droppedInTheScene = {{2, {4}}, {14, {9}}};
  for (const auto& z : content().zoomViews) {
    if (!z.closedStages.empty()) continue;
    std::set<int> given;
    if (z.lockBox) given.insert(z.lockBox->rewards.begin(), z.lockBox->rewards.end());
    for (const engine::StageSpec& s : z.closeUp) given.insert(s.offer.begin(), s.offer.end());
    const std::set<int> shown(z.closed.items.begin(), z.closed.items.end());
    if (auto dropped = droppedInTheScene.find(z.zoomView); dropped != droppedInTheScene.end()) {
      EXPECT_EQ(given, std::set<int>{}) << "zoom view " << z.zoomView;
      EXPECT_EQ(shown, dropped->second) << "zoom view " << z.zoomView;
      EXPECT_EQ(z.closed.itemsDo, engine::ClosedItems::Offer) << "zoom view " << z.zoomView;
      continue;
    }
    EXPECT_EQ(shown, given) << "zoom view " << z.zoomView;
    EXPECT_EQ(z.closed.itemsDo, engine::ClosedItems::Hide) << "zoom view " << z.zoomView;
  }
}

TEST(Level2Content, ManifestNamesWhatTheHooksReach) {
  const Manifest m = levels::levelsManifest();
  std::set<std::string> needed;
  for (const Requirement& r : m.requirements()) {
    if (r.symbol == "Level2Clip") needed.insert(r.path + (r.label.empty() ? "" : "@" + r.label));
  }
  for (const char* name : {"Clip4.m15.m15_1.c1",
                           "Clip4.m15.m15_1.s1",
                           "Clip4.m15.m15_1.s14",
                           "Clip4.m15.m15_1@a4",
                           "Clip4.m15.m15_1.clickmc",
                           "Clip4.m15.m15_1.hitMc",
                           "Clip2.m20@a3",
                           "Clip2.m20.hitMc",
                           "Clip2.m20.obj17_0",
                           "Clip1.m3.m3_1.c3",
                           "Clip1.m3.m3_2@a3",
                           "Clip1.m3.m3_2.obj5_0",
                           "Clip1.m2.m2_2.obj4_0",
                           "Clip4.m14.m14_2.obj9_0",
                           "Clip1.m5.m5_2@a4",
                           "Clip3.m10.m10_1.clickmc",
                           "Clip3.m10.m10_2@a3",
                           "Clip3.m13.m13_1.c4",
                           "Clip4.m18.m18_1.c3",
                           "IN_WIN_PAN.in_1.clickmc",
                           "IN_WIN_PAN.in_2.hitMc",
                           "IN_WIN_PAN.in_2.obj12_0",
                           "Clip1.obj14_0",
                           "Clip1.obj15_0",
                           "Clip2.obj16_0"}) {
    EXPECT_TRUE(needed.count(name)) << name;
  }
}

// Z_<n>_CLIP is zoom view m<n> (m20: the drop spot) of the scene shown, or
// of the scene it was last shown in; none before the first scene.
class Level2Fields : public app::HeadlessGameTest {};

TEST_F(Level2Fields, ZoomViewClipsFollowTheSceneShown) {
  start(app::AdsChoice::Absent);
  run("wait 4000\npress play_btn\npress next_btns\npress L2\nwait 3000\nexpect level = 2");
  auto* level = dynamic_cast<Level2*>(shell().liveLevel());
  ASSERT_NE(level, nullptr);
  EXPECT_EQ(level->Z_1_CLIP, nullptr);
  EXPECT_EQ(level->Z_20_CLIP, nullptr);
  EXPECT_EQ(level->Z_15_CLIP_NUM_COUNT, 0);
  EXPECT_EQ(level->Z3_CLICK_COUNT, 0);
  run("press level.Play_level");
  const ClipRef scene1 = level->GAME_LEVEL->childClip("Clip1");
  ASSERT_NE(scene1, nullptr);
  const ClipRef m1 = scene1->childClip("m1");
  EXPECT_NE(m1, nullptr);
  EXPECT_EQ(level->Z_1_CLIP, m1);
  EXPECT_EQ(level->Z_5_CLIP, scene1->childClip("m5"));
  EXPECT_EQ(level->Z_6_CLIP, nullptr);
  run("press level.RightBtn");
  const ClipRef scene2 = level->GAME_LEVEL->childClip("Clip2");
  ASSERT_NE(scene2, nullptr);
  EXPECT_EQ(level->Z_9_CLIP, scene2->childClip("m9"));
  EXPECT_EQ(level->Z_20_CLIP, scene2->childClip("m20"));
  EXPECT_NE(level->Z_20_CLIP, nullptr);
  EXPECT_EQ(level->Z_1_CLIP, m1);
}

// The hooks keep their names in traces: the first half of the complete
// order of play, up to the end of the track walk, runs the hooks of the
// drop spot, both inspection views, zoom view 3's closed spot and the walk.
TEST_F(Level2Fields, HookNamesShowInTraces) {
  std::ifstream in(std::string(KH_FIXTURES) + "/../scripts/level2_complete.khs");
  ASSERT_TRUE(in);
  std::stringstream whole;
  whole << in.rdbuf();
  const std::string script = whole.str();
  const std::string walked = "expect complete 15 = 1\n";
  const size_t end = script.find(walked);
  ASSERT_NE(end, std::string::npos);
  start(app::AdsChoice::Absent);
  std::vector<std::string> hooks;
  host_->stage().trace = [&hooks](const std::string& name) { hooks.push_back(name); };
  run(script.substr(0, end + walked.size()));
  const std::set<std::string> seen(hooks.begin(), hooks.end());
  for (const char* name :
       {"CLIP_1_FUN", "CLIP_2_FUN", "CLIP_4_FUN", "Z_20_CLIP_FUN_1", "Z_20_CLIP_FUN_2",
        "Z_20_CLIP_FUN_3", "IN_WIN_1_FUN", "IN_WIN_1_FUN_2", "IN_WIN_2_FUN_3", "Z_3_CLIP_FUN_2",
        "Z_3_CLIP_SUB_FUN_1", "Z_3_CLIP_SUB_FUN_3", "Z_3_CLIP_SUB2_FUN_2", "Z_3_CLIP_SUB2_FUN_3",
        "Z_15_CLIP_SUB_FUN_2", "Z_15_CLIP_SUB_FUN_3", "Z_15_CLIP_SUB_FUN_4", "Z_15_CLIP_SUB_FUN_5",
        "RoundendFun"}) {
    EXPECT_TRUE(seen.count(name)) << name;
  }
  EXPECT_EQ(std::count(hooks.begin(), hooks.end(), "RoundendFun"), 7);
}

}  // namespace
}  // namespace kh::level2
