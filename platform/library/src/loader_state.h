#pragma once

// What the clip-library loader keeps between files: the symbols parsed so
// far, each with the names its placements refer to, and the running totals
// the limits are checked against.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kh/platform/library/library_loader.h"

namespace kh {

struct LibraryLoader::State {
  struct Parsed {
    std::shared_ptr<Symbol> symbol;
    std::vector<std::string> refs;  // per placement: the placed symbol's name, or empty
  };
  std::filesystem::path assetRoot;
  std::vector<Parsed> symbols;
  std::map<std::string, std::size_t, std::less<>> byName;
  std::size_t bytes{0};
  std::size_t files{0};
  std::size_t items{0};
};

}  // namespace kh
