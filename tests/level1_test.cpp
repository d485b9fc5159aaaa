// Level 1's content tables against its level data: every zoom view has its
// hooks, every item is found in exactly one place, every drop lands on a
// stage that waits for it, and each closed spot hides what its close-up
// gives. The behaviour itself is played by tests/scripts/level1_*.khs.

#include "level1/level1.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <variant>

#include "level1/level1_views.h"
#include "levels_manifest.h"
#include "temp_dir.h"

namespace kh::level1 {
namespace {

using engine::StageSpec;

// Searches by the spec's own number, not by its position in the table, and gives nullptr when no
// spec has that number. The pointer points into `c`, so callers keep their Content in a named
// local for as long as they use the result.
const engine::ZoomViewSpec* desc(const Content& c, int view) {
  for (const auto& z : c.zoomViews) {
    if (z.zoomView == view) return &z;
  }
  return nullptr;
}

// Finds the first stage with the label, or nullptr. The pointer lasts only as long as the vector
// passed in stays alive and unchanged.
const StageSpec* stage(const std::vector<StageSpec>& stages, const std::string& label) {
  for (const StageSpec& s : stages) {
    if (s.label == label) return &s;
  }
  return nullptr;
}

TEST(Level1Content, EveryZoomViewHasOneSpecInItsScene) {
  const Content c = content(nullptr);
  std::set<int> seen;
  for (const auto& z : c.zoomViews) {
    // insert() reports false in `second` for a number already in the set, so a duplicate is named
    // here, and `seen` ends up holding distinct numbers for the size check after the loop.
    EXPECT_TRUE(seen.insert(z.zoomView).second) << "zoom view " << z.zoomView << " twice";
    EXPECT_NE(sceneOf(z.zoomView), 0) << "zoom view " << z.zoomView << " lies in no scene";
    // Comparing the two bools with != works as an exclusive or: both empty gives true != true,
    // both filled gives false != false, and either case fails.
    EXPECT_TRUE(z.closeUp.empty() != z.lockBox.lock.empty())
        << "zoom view " << z.zoomView << " needs stages or a lock box, not both";
  }
  EXPECT_EQ(static_cast<int>(seen.size()), levelData().zoomViews);
  EXPECT_EQ(c.inspections.size(), static_cast<size_t>(levelData().inspectionViews));
}

// Where each item is offered: close-ups, lock-box rewards, the drop spot,
// inspection views and the scenes themselves.
std::map<int, std::vector<std::string>> whereFound(const Content& c) {
  // A key comes into being only when a place is pushed, so an item offered nowhere has no entry at
  // all, rather than an empty list.
  std::map<int, std::vector<std::string>> found;
  auto stages = [&](const std::vector<StageSpec>& ss, const std::string& where) {
    for (const StageSpec& s : ss) {
      // One entry for each offering stage: an item offered on two stages of the same close-up gets
      // two entries and so counts as two places.
      for (int item : s.offer) found[item].push_back(where + " " + s.label);
    }
  };
  for (const auto& z : c.zoomViews) {
    const std::string where = "zoom view " + std::to_string(z.zoomView);
    stages(z.closeUp, where);
    stages(z.closedStages, where + " closed spot");
    for (int item : z.lockBox.rewards) found[item].push_back(where + " a4");
  }
  stages(c.dropSpot, "m26");
  for (size_t k = 0; k < c.inspections.size(); ++k) {
    // Views are named from 1, as drop targets number them, so index 0 reads "inspection view 1".
    stages(c.inspections[k], "inspection view " + std::to_string(k + 1));
  }
  for (const auto& s : levelData().scenes) {
    for (int item : s.items) found[item].push_back("scene " + s.label);
  }
  return found;
}

TEST(Level1Content, EveryItemIsFoundInExactlyOnePlace) {
  const auto found = whereFound(content(nullptr));
  for (int item = 1; item <= levelData().items; ++item) {
    auto it = found.find(item);
    // Has to be an ASSERT: the next line dereferences `it`, which must not be end().
    ASSERT_NE(it, found.end()) << "item " << item << " is found nowhere";
    EXPECT_EQ(it->second.size(), 1u)
        << "item " << item << " is found in " << ::testing::PrintToString(it->second);
  }
  // The loop has shown that 1 to `items` are all keys, so an equal size rules out strays: an offer
  // of item 0 or of `items` + 1 would make the map one larger.
  EXPECT_EQ(static_cast<int>(found.size()), levelData().items);
}

// A drop plays its target on from the label it hit: that stage must hold
// there (not play through) and must be one the table has.
TEST(Level1Content, EveryDropLandsOnAStageThatWaitsForIt) {
  const Content c = content(nullptr);
  for (const auto& row : levelData().useRows) {
    const std::string what = "use row of item " + std::to_string(row.item);
    // get_if gives nullptr unless the row holds that alternative, so each row enters at most one
    // branch, and a row of another kind passes unchecked.
    if (const auto* use = std::get_if<engine::CloseUpUse>(&row.row)) {
      for (const auto& t : use->targets) {
        const auto* z = desc(c, t.zoomView);
        ASSERT_NE(z, nullptr) << what;
        const StageSpec* s = stage(z->closeUp, t.label);
        ASSERT_NE(s, nullptr) << what << ": zoom view " << t.zoomView << " has no " << t.label;
        EXPECT_EQ(s->go, engine::Go::Stop) << what;
        EXPECT_TRUE(s->spots.empty() && s->subView.empty())
            << what << ": a stage that waits for a drop arms nothing";
      }
    } else if (const auto* scene = std::get_if<engine::SceneUse>(&row.row)) {
      for (const auto& t : scene->targets) {
        // Scene drops are looked up in the single `dropSpot` table, which belongs to clip 26; a
        // target on another clip would be checked against the wrong stages, so the test stops here
        // first.
        ASSERT_EQ(t.clip, 26) << what;
        const StageSpec* s = stage(c.dropSpot, t.label);
        ASSERT_NE(s, nullptr) << what;
        EXPECT_EQ(s->go, engine::Go::Stop) << what;
      }
    } else if (const auto* view = std::get_if<engine::InspectUse>(&row.row)) {
      for (const auto& t : view->targets) {
        // Guards the index below: a view of 0 would become -1 and wrap to a huge size_t.
        ASSERT_TRUE(t.view >= 1 && t.view <= static_cast<int>(c.inspections.size())) << what;
        const StageSpec* s = stage(c.inspections[static_cast<size_t>(t.view - 1)], t.label);
        ASSERT_NE(s, nullptr) << what;
        EXPECT_EQ(s->go, engine::Go::Stop) << what;
      }
    }
  }
}

// The closed spot shows the same item as the close-up, seen from the
// scene: it hides exactly the items the close-up gives.
TEST(Level1Content, ClosedSpotsHideWhatTheirCloseUpsGive) {
  const Content c = content(nullptr);
  for (const auto& z : c.zoomViews) {
    // Views whose closed spot is described by stages of its own are not covered by this
    // comparison.
    if (!z.closedStages.empty()) continue;
    // Rewards and close-up offers are merged into one set, so order and repeats do not matter. A
    // view that gives nothing must hide nothing, yet is still expected to say Hide.
    std::set<int> given(z.lockBox.rewards.begin(), z.lockBox.rewards.end());
    for (const StageSpec& s : z.closeUp) given.insert(s.offer.begin(), s.offer.end());
    const std::set<int> hidden(z.closed.items.begin(), z.closed.items.end());
    EXPECT_EQ(hidden, given) << "zoom view " << z.zoomView;
    EXPECT_EQ(z.closed.itemsDo, engine::ClosedItems::Hide) << "zoom view " << z.zoomView;
  }
}

// Every skip and press moves its clip to a stage the clip has.
TEST(Level1Content, SkipsAndPressesMoveToStagesOfTheirClip) {
  const Content c = content(nullptr);
  auto check = [](const std::vector<StageSpec>& stages, const std::string& where) {
    std::set<std::string> labels;
    // All labels are gathered before any move is checked, because a skip or press may lead to a
    // stage later in the list.
    for (const StageSpec& s : stages) labels.insert(s.label);
    for (const StageSpec& s : stages) {
      for (const auto& k : s.skips) {
        EXPECT_TRUE(labels.count(k.label)) << where << " " << s.label;
      }
      // Flag 0 stands for no trigger, so the label is checked only when a flag is set.
      if (s.trigger.flag != 0) {
        EXPECT_TRUE(labels.count(s.trigger.label)) << where;
      }
      for (const auto& p : s.spots) {
        EXPECT_TRUE(labels.count(p.label)) << where << " " << s.label;
      }
    }
  };
  for (const auto& z : c.zoomViews) {
    check(z.closeUp, "zoom view " + std::to_string(z.zoomView));
    check(z.closedStages, "zoom view " + std::to_string(z.zoomView) + " closed spot");
  }
  check(c.dropSpot, "m26");
  for (size_t k = 0; k < c.inspections.size(); ++k) {
    check(c.inspections[k], "inspection view " + std::to_string(k + 1));
  }
}

TEST(Level1Content, ManifestNamesWhatTheHooksReach) {
  const Manifest m = levels::levelsManifest();
  std::set<std::string> needed;
  for (const Requirement& r : m.requirements()) {
    // Builds keys in the form used below: path "Clip3.m13.m13_1" with label "a5" becomes
    // "Clip3.m13.m13_1@a5", and a requirement without a label is just its path.
    if (r.symbol == "Level1Clip") needed.insert(r.path + (r.label.empty() ? "" : "@" + r.label));
  }
  // A sample, not the full list: further requirements in the manifest do not fail the test.
  for (const char* name :
       {"Clip3.m13.m13_1.clickmc1", "Clip3.m13.m13_1@a5", "Clip3.m13.m13_1.c12",
        "Clip5.m25.m25_2@a4", "Clip1.m26.obj23_0", "Clip1.m26.hitMc", "Clip3.obj18_0",
        "Clip2.m7.m7_2@a3", "Clip2.m7.m7_2.obj13_0", "Clip1.m4.m4_1.c4", "Clip3.m14.m14_1.c2",
        "IN_WIN_PAN.in_3.hitMc", "IN_WIN_PAN.in_3@a5", "Clip5.m21.m21_1.hitMc"}) {
    EXPECT_TRUE(needed.count(name)) << name;
  }
}

// The walkthrough generator plays a script in the game and writes one step
// a picture; a script that fails in the game writes no page.
class Walkthrough : public ::testing::Test {
 protected:
  int run(const std::string& script) {
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // script before the command reads it.
    std::ofstream(dir / "steps.khs") << script;
    // The title is in single quotes so that the shell passes its spaces and "&" through as text.
    // Both output streams go to out.txt, which ">" empties on each run, so a second run in one
    // test leaves only its own messages there.
    const std::string command = std::string(KH_BUILD_DIR) + "/tools/walkthrough --keyhole " +
                                KH_BUILD_DIR + "/app/keyhole --title 'Steps & more' " +
                                (dir / "steps.khs").string() + " " + page().string() + " > " +
                                (dir / "out.txt").string() + " 2>&1";
    // This is the raw status from system(), so the tests only compare it with 0.
    return std::system(command.c_str());
  }
  [[nodiscard]] std::filesystem::path page() const { return dir / "page.html"; }
  // A file that cannot be opened reads as an empty string, so a missing page or log shows up as a
  // failed expectation, not an exception.
  [[nodiscard]] std::string read(const std::filesystem::path& file) const {
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
  // GoogleTest builds a new fixture object for each test, so no test sees another's script, page
  // or log.
  test::TempDir dir;
};

TEST_F(Walkthrough, WritesEachStepInWordsWithItsPicture) {
  ASSERT_EQ(run("wait 4000\n"
                "## Press <Play> on the title page.\n"
                "press play_btn\n"
                "#@\n"
                "expect screen = a3\n"
                "## Then Next.\n"
                "press next_btns\n"
                "expect screen = a4\n"),
            0)
      << read(dir / "out.txt");
  const std::string html = read(page());
  // The two "##" lines are expected to make the two list items and the two embedded pictures; the
  // other script lines add to neither count.
  EXPECT_EQ(count(html, "<li>"), 2);
  EXPECT_EQ(count(html, "src=\"data:image/jpeg;base64,"), 2);
  // Markup characters from the script and from the title must arrive escaped: "<Play>" as
  // "&lt;Play&gt;" and "&" as "&amp;".
  EXPECT_NE(html.find("<p>Press &lt;Play&gt; on the title page.</p>"), std::string::npos);
  EXPECT_NE(html.find("<title>Steps &amp; more</title>"), std::string::npos);
}

TEST_F(Walkthrough, AFailingScriptWritesNoPageAndNamesItsLine) {
  EXPECT_NE(run("## A step.\nexpect screen = a5\n"), 0);
  EXPECT_FALSE(std::filesystem::exists(page()));
  EXPECT_NE(read(dir / "out.txt").find("FAIL line 2"), std::string::npos) << read(dir / "out.txt");
  EXPECT_NE(run("press play_btn\n#@\n"), 0);
  EXPECT_NE(read(dir / "out.txt").find("steps.khs:2"), std::string::npos) << read(dir / "out.txt");
}

}  // namespace
}  // namespace kh::level1
