#pragma once

// The clip-library text parsed into symbols: symbols, their layers and
// placements, shapes, pictures, texts and emoji, each checked as it is read.

#include <string>
#include <string_view>

#include "loader_state.h"

namespace kh::detail {

// Parses one file's text into `state`'s symbols; a problem throws a
// LibraryError naming the file and line.
void parseLibraryText(std::string_view text, std::string file, LibraryLoader::State& state);

}  // namespace kh::detail
