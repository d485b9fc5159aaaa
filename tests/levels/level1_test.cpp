// Level 1's content tables against its level data: the content is whole,
// each closed spot hides what its close-up gives, and the manifest names
// what the hooks reach. The behaviour itself is played by
// tests/scripts/level1_*.khs.

#include "level1/level1.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "levels_manifest.h"
#include "temp_dir.h"

namespace kh::level1 {
namespace {

// The engine checks the content against the data when a level is built
// (level_content_test.cpp); level 1's is also whole: every zoom view, drop
// spot and inspection view has its stages, every item is found, every lock
// is armed.
TEST(Level1Content, IsWhole) {
  EXPECT_NO_THROW(engine::validateContent(levelData(), content()));
  EXPECT_EQ(engine::contentGaps(levelData(), content()), std::vector<std::string>{});
}

// The closed spot shows the same item as the close-up, seen from the
// scene: it hides exactly the items the close-up gives.
TEST(Level1Content, ClosedSpotsHideWhatTheirCloseUpsGive) {
  for (const auto& z : content().zoomViews) {
    if (!z.closedStages.empty()) continue;
    std::set<int> given;
    if (z.lockBox) given.insert(z.lockBox->rewards.begin(), z.lockBox->rewards.end());
    for (const engine::StageSpec& s : z.closeUp) given.insert(s.offer.begin(), s.offer.end());
    const std::set<int> hidden(z.closed.items.begin(), z.closed.items.end());
    EXPECT_EQ(hidden, given) << "zoom view " << z.zoomView;
    EXPECT_EQ(z.closed.itemsDo, engine::ClosedItems::Hide) << "zoom view " << z.zoomView;
  }
}

TEST(Level1Content, ManifestNamesWhatTheHooksReach) {
  const Manifest m = levels::levelsManifest();
  std::set<std::string> needed;
  for (const Requirement& r : m.requirements()) {
    if (r.symbol == "Level1Clip") needed.insert(r.path + (r.label.empty() ? "" : "@" + r.label));
  }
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
    std::ofstream(dir / "steps.khs") << script;
    const std::string command = std::string(KH_BUILD_DIR) + "/tools/walkthrough --keyhole " +
                                KH_BUILD_DIR + "/app/keyhole --title 'Steps & more' " +
                                (dir / "steps.khs").string() + " " + page().string() + " > " +
                                (dir / "out.txt").string() + " 2>&1";
    return std::system(command.c_str());
  }
  [[nodiscard]] std::filesystem::path page() const { return dir / "page.html"; }
  [[nodiscard]] std::string read(const std::filesystem::path& file) const {
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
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
  EXPECT_EQ(count(html, "<li id=\"step-"), 2);
  EXPECT_EQ(count(html, "src=\"data:image/jpeg;base64,"), 2);
  EXPECT_NE(html.find("<li id=\"step-1\" data-flags=\"\" data-taken=\"\"><details open><summary>"
                      "Press &lt;Play&gt; on the title page.</summary>"),
            std::string::npos);
  // Beside the page, the table of its steps (no level is played: nothing set).
  EXPECT_NE(read(dir / "page.steps").find("\nstep-1 flags= taken=\nstep-2 flags= taken=\n"),
            std::string::npos)
      << read(dir / "page.steps");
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
