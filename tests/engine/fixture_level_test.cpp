// The fixture level (tests/harness/fixture_level.h) played through by a play script,
// from Play to its final page, with a Home, a restart and a Continue.

#include "fixture_level.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace kh::test {
namespace {

std::string scriptText(const std::string& name) {
  std::ifstream in(std::string(KH_FIXTURES) + "/fixture_level/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(FixtureLevel, APlayScriptPlaysItFromPlayToTheFinalPage) {
  TempDir dir;
  FixtureHost host(dir.path());
  std::ostringstream out;
  ScriptRunner runner(host, out);
  const ScriptResult r = runner.run(scriptText("playthrough.khs"));
  EXPECT_EQ(r.failed, 0) << out.str();
  EXPECT_GT(r.passed, 100) << out.str();

  // Every content hook ran under its own name.
  std::vector<std::string> names = {"CLIP_PLAY_FUN", "CLIP_1_FUN",     "CLIP_2_FUN",
                                    "CLIP_3_FUN",    "FINAL_PAGE_FUN", "IN_WIN_1_FUN"};
  for (int s = 1; s <= 3; ++s) names.push_back("IN_WIN_1_FUN_" + std::to_string(s));
  for (int n = 1; n <= 4; ++n) {
    names.push_back("Z_" + std::to_string(n) + "_CLIP_FUN_1");
    names.push_back("Z_" + std::to_string(n) + "_CLIP_FUN_2");
    for (int s = 1; s <= (n == 3 ? 5 : n == 1 ? 3 : 4); ++s) {
      names.push_back("Z_" + std::to_string(n) + "_CLIP_SUB_FUN_" + std::to_string(s));
    }
  }
  for (int s = 1; s <= 5; ++s) names.push_back("Z_5_CLIP_FUN_" + std::to_string(s));
  for (const std::string& name : names) {
    EXPECT_NE(std::find(host.hooks.begin(), host.hooks.end(), name), host.hooks.end()) << name;
  }
}

}  // namespace
}  // namespace kh::test
