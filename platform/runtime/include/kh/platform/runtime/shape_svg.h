#pragma once

// The one writer of a vector shape as SVG: the clip library writes its shapes
// with it, and so do the placeholder ad panels and the tests that build
// shapes by hand.

#include <string>

#include "kh/platform/runtime/symbol.h"

namespace kh {

// Writes a shape's primitives as one SVG document over its bounds, using only
// what the SVG rasteriser understands. Numbers are written in the shortest
// plain decimal that reads back as the same value.
[[nodiscard]] std::string shapeSvg(const VectorShape& shape);

}  // namespace kh
