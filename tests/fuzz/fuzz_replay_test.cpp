// Replays the fuzzers' corpora (tests/fuzz/corpus/TARGET, kept by
// tools/fuzz.sh) and the project's own files through the same entry points
// the fuzzers drive, so every input that once found a fault, or reached new
// code, is checked by the normal test command without clang. Also the
// faults the fuzzers found, each as a small case.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fixture_library.h"
#include "fuzz_entries.h"
#include "temp_dir.h"

namespace kh {
namespace {

namespace fs = std::filesystem;

const fs::path kFixtures = KH_FIXTURES;
const fs::path kAssets = KH_SOURCE_ASSETS;

std::string readAll(const fs::path& file) {
  std::ifstream in{file, std::ios::binary};
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Files under `dirs` (recursively) whose names end in `suffix` (any when empty).
std::vector<fs::path> filesUnder(const std::vector<fs::path>& dirs, const std::string& suffix) {
  std::vector<fs::path> out;
  for (const auto& dir : dirs) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it{dir, ec}, end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (!it->is_regular_file() || name.size() < suffix.size()) continue;
      if (name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
        out.push_back(it->path());
      }
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

struct Target {
  const char* name;
  std::vector<fs::path> seedDirs;
  const char* seedSuffix;
};

void PrintTo(const Target& target, std::ostream* os) { *os << target.name; }

class FuzzReplay : public ::testing::TestWithParam<Target> {
 protected:
  std::string run(const std::string& input) {
    const std::string name = GetParam().name;
    if (name == "library") return fuzz::library(input, kFixtures / "lib");
    if (name == "save_store") return fuzz::saveStore(input, dir_.path());
    if (name == "level_save") return fuzz::levelSave(input, test::assetLibrary(), dir_.path());
    if (name == "settings") return fuzz::settings(input);
    return fuzz::script(input);
  }

 private:
  test::TempDir dir_;
};

TEST_P(FuzzReplay, CorpusAndOwnFilesAreReadOrRefusedClearly) {
  const Target& target = GetParam();
  const auto corpus = filesUnder({kFixtures.parent_path() / "fuzz" / "corpus" / target.name}, "");
  EXPECT_FALSE(corpus.empty()) << "no corpus for " << target.name;
  auto inputs = corpus;
  const auto seeds = filesUnder(target.seedDirs, target.seedSuffix);
  inputs.insert(inputs.end(), seeds.begin(), seeds.end());
  for (const auto& file : inputs) {
    EXPECT_EQ(run(readAll(file)), "") << file.string();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Readers, FuzzReplay,
    ::testing::Values(Target{"library", {kAssets, kFixtures}, ".clips"},
                      Target{"save_store", {kFixtures}, ".json"}, Target{"level_save", {}, ""},
                      Target{"settings", {kAssets, kFixtures}, ".ini"},
                      Target{"script", {kFixtures.parent_path() / "scripts", kFixtures}, ".khs"}),
    [](const ::testing::TestParamInfo<Target>& param) { return std::string{param.param.name}; });

// Clips of clips multiply: a symbol showing two clips of the next one on
// the same frame, 30 levels down, is 2^30 objects for one frame. The loader
// refuses such a library instead of the runtime running out of memory
// building it; the same nesting with one clip a frame is fine.
std::string nestedLibrary(const std::string& rangeA, const std::string& rangeB) {
  constexpr int kLevels = 30;
  std::string text;
  for (int i = 0; i + 1 < kLevels; ++i) {
    const std::string next = "S" + std::to_string(i + 1);
    text += "symbol S" + std::to_string(i) + "\n  frames 3\n";
    text += "  place a " + next + " " + rangeA + "\n  place b " + next + " " + rangeB + "\nend\n";
  }
  return text + "symbol S" + std::to_string(kLevels - 1) +
         "\n  shape *\n    rect 0 0 1 1 fill=#000\n  end\nend\n";
}

TEST(FuzzFindings, LibraryWhoseClipsMultiplyPastTheBoundIsRefused) {
  try {
    (void)loadLibraryString(nestedLibrary("1-2", "2-3"), "deep.clips");
    FAIL() << "accepted";
  } catch (const LibraryError& e) {
    EXPECT_EQ(e.file, "deep.clips");
    EXPECT_NE(e.problem.find("builds more than"), std::string::npos) << e.what();
  }
  EXPECT_NO_THROW((void)loadLibraryString(nestedLibrary("1", "2-3"), "narrow.clips"));
}

}  // namespace
}  // namespace kh
