#pragma once

// The clip-library loader's further bounds for hostile input; the public ones
// are in library_loader.h.

#include <cstddef>

namespace kh::detail {

constexpr double kMaxCoordinate = 1e6;
constexpr std::size_t kMaxLibraryFiles = 10000;
constexpr std::size_t kMaxLibraryBytes = 256u << 20;
constexpr std::size_t kMaxSymbols = 20000;
constexpr std::size_t kMaxItems = 2000000;  // placements, keys, labels and primitives together

}  // namespace kh::detail
