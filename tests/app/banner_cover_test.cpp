// With the adverts, the banner lies along the bottom of the stage over every
// level screen. Each level's complete order is played with the banner shown,
// and after every line nothing that can be pressed may reach under it: a
// finger on the phone could not press it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "headless_game_test.h"
#include "kh/platform/runtime/key_focus.h"
#include "kh/platform/runtime/stage.h"
#include "kh/platform/services/simulated_ad_services.h"

namespace kh::app {
namespace {

std::string pathOf(const DisplayObject& o) {
  std::string path = o.name.empty() ? "?" : o.name;
  for (const DisplayObject* p = o.parent();
       p != nullptr && p->parent() != nullptr && p->parent()->parent() != nullptr;
       p = p->parent()) {
    path.insert(0, (p->name.empty() ? "?" : p->name) + ".");
  }
  return path;
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class BannerCover : public HeadlessGameTest, public ::testing::WithParamInterface<int> {};

TEST_P(BannerCover, NothingPressableUnderTheBanner) {
  start(AdsChoice::Simulated);
  const std::string script = readFile(std::filesystem::path{KH_FIXTURES}.parent_path() / "scripts" /
                                      ("level" + std::to_string(GetParam()) + "_complete.khs"));
  ASSERT_FALSE(script.empty());
  std::ostringstream out;
  ScriptRunner runner(*host_, out);
  std::map<std::string, std::string> covered;  // path: where first seen
  int checkedLines = 0;
  auto look = [&](int line) {
    const std::string banner = fact("banner");
    if (banner == "none" || banner == "?") return;
    const double bannerY = std::stod(banner.substr(banner.find(',') + 1));
    ++checkedLines;
    // What the banner hides is no candidate for a press, so it is looked for
    // with the banner out of the way.
    ClipRef overlay = host_->stage().root()->childClip("overlay");
    ClipRef panel = overlay ? overlay->childClip(std::string(kBannerPanelName)) : nullptr;
    ASSERT_TRUE(panel) << "no banner on the overlay";
    panel->visible = false;
    const std::vector<ObjectRef> pressable = host_->stage().focus().candidates(false);
    panel->visible = true;
    for (const ObjectRef& o : pressable) {
      const Rect b = Stage::visibleStageBounds(*o);
      if (b.empty() || b.bottom() <= bannerY + 0.5) continue;
      std::ostringstream what;
      what << "y " << b.y << " to " << b.bottom() << ", line " << line;
      covered.emplace(pathOf(*o), what.str());
    }
  };
  for (const ScriptLine& line : parseScript(script)) {
    if (line.verb.empty()) continue;
    runner.runLine(line);
    look(line.line);
  }
  // The final page, once its interstitial has closed by itself.
  for (const ScriptLine& line : parseScript("wait 2000")) runner.runLine(line);
  look(0);
  EXPECT_EQ(runner.result().failed, 0) << out.str();
  EXPECT_GT(checkedLines, 50) << "the banner hardly showed";
  std::string list;
  for (const auto& [path, where] : covered) list += "  " + path + " (" + where + ")\n";
  EXPECT_TRUE(covered.empty()) << "pressable under the banner:\n" << list;
}

INSTANTIATE_TEST_SUITE_P(Levels, BannerCover, ::testing::Values(1, 2, 3));

}  // namespace
}  // namespace kh::app
