#pragma once

// Clip libraries for tests, benchmarks and fuzz targets, each loaded once and
// kept for the whole run: the fixture folders under tests/fixtures, and the
// game's own assets.

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "kh/platform/library/library_loader.h"

namespace kh::test {

namespace detail {

// The library kept under `key`, loaded by `load` the first time it is asked for.
template <class Load>
const Library& keptLibrary(const std::string& key, Load load) {
  static std::mutex mutex;
  static std::map<std::string, Library> kept;
  const std::lock_guard<std::mutex> lock(mutex);
  auto it = kept.find(key);
  if (it == kept.end()) it = kept.emplace(key, load()).first;
  return it->second;
}

}  // namespace detail

// tests/fixtures/<folder>, loaded as the game loads its asset folder (files
// named relative to it). Several folders load as one library, each file
// named "<folder>/<file>", so that one fixture can use another's symbols.
inline const Library& fixtureLibrary(std::initializer_list<std::string> folders) {
  const std::vector<std::string> names(folders);
  std::string key;
  for (const std::string& name : names) key += name + "\n";
  return detail::keptLibrary("fixtures\n" + key, [&names] {
    namespace fs = std::filesystem;
    const fs::path root = KH_FIXTURES;
    if (names.size() == 1) return loadLibraryFolder(root / names.front());
    LibraryLoader loader;
    for (const std::string& name : names) {
      std::vector<std::pair<std::string, fs::path>> files;
      for (const auto& entry : fs::recursive_directory_iterator(root / name)) {
        if (entry.is_regular_file() && entry.path().extension() == ".clips") {
          files.emplace_back(name + "/" + fs::relative(entry.path(), root / name).generic_string(),
                             entry.path());
        }
      }
      std::sort(files.begin(), files.end());
      for (const auto& [shown, path] : files) loader.addFile(path, shown);
    }
    return loader.finish();
  });
}
inline const Library& fixtureLibrary(const std::string& folder) { return fixtureLibrary({folder}); }

// The game's clip library, from the source tree's assets folder.
inline const Library& assetLibrary() {
  return detail::keptLibrary("assets", [] { return loadLibraryFolder(KH_SOURCE_ASSETS); });
}

}  // namespace kh::test
