#pragma once

// What a frame draws, as damage tracking and the keyboard focus's marks
// describe it; here so that the runtime need not know the renderers.

#include <cstdint>

#include "kh/platform/runtime/geometry.h"

namespace kh {

// One thing a frame draws: a leaf of the display list or an object's glow.
// `key` names it from frame to frame (its object, and whether it is that
// object's glow), `state` digests everything that decides its pixels (its
// drawing, matrix, alpha, text and style, for a glow what it glows around),
// `bounds` is the output area it can touch. `look` digests what its pictures
// are made from (its drawing or text and style, and the matrix without its
// translation): an item that keeps its look from one frame to the next
// needs no new raster, wherever it goes.
struct DrawnItem {
  std::uintptr_t key{0};
  std::uint64_t state{0};
  Rect bounds;
  std::uint64_t look{0};
};

}  // namespace kh
