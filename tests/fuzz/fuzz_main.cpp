// libFuzzer entry of one reader; KH_FUZZ_TARGET names it (one of
// kh::fuzz::kTargets). A reader that misbehaves without crashing aborts
// here with what it did, so libFuzzer keeps the input.

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "fixture_library.h"
#include "fuzz_entries.h"

namespace {

std::filesystem::path storeDir;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  // A scratch folder for the store files, in memory where there is one.
  std::error_code ec;
  const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", ec)
                                         ? "/dev/shm"
                                         : std::filesystem::temp_directory_path();
  std::string pattern = (base / "kh-fuzz-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    std::abort();
  }
  storeDir = pattern;
  std::atexit([] {
    std::error_code removeEc;
    std::filesystem::remove_all(storeDir, removeEc);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text{reinterpret_cast<const char*>(data), size};
  const std::string_view target = KH_FUZZ_TARGET;
  std::string problem;
  if (target == "library") {
    problem = kh::fuzz::library(text, KH_FIXTURES "/lib");
  } else if (target == "save_store") {
    problem = kh::fuzz::saveStore(text, storeDir);
  } else if (target == "level_save") {
    problem = kh::fuzz::levelSave(text, kh::test::assetLibrary(), storeDir);
  } else if (target == "settings") {
    problem = kh::fuzz::settings(text);
  } else {
    problem = kh::fuzz::script(text);
  }
  if (!problem.empty()) {
    std::fprintf(stderr, "fuzz %s: %s\n", KH_FUZZ_TARGET, problem.c_str());
    std::abort();
  }
  return 0;
}
