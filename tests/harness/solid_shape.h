#pragma once

// One-primitive shapes in one colour, with their SVG document written as the
// clip library writes its shapes, for tests that draw shapes of their own.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "kh/platform/runtime/shape_svg.h"
#include "kh/platform/runtime/symbol.h"

namespace kh::test {

// `fill` is #rrggbb; `nums` are the primitive's numbers, `bounds` its extent.
inline std::shared_ptr<VectorShape> solidShape(Primitive::Kind kind, std::vector<double> nums,
                                               const Rect& bounds, const char* fill,
                                               std::uint8_t alpha = 255) {
  unsigned r = 0, g = 0, b = 0;
  std::sscanf(fill, "#%2x%2x%2x", &r, &g, &b);
  Primitive p;
  p.kind = kind;
  p.nums = std::move(nums);
  p.fill.kind = Paint::Kind::Solid;
  p.fill.from = Color{static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                      static_cast<std::uint8_t>(b), alpha};
  p.bounds = bounds;
  auto s = std::make_shared<VectorShape>();
  s->prims.push_back(std::move(p));
  s->bounds = bounds;
  s->svg = shapeSvg(*s);
  return s;
}

}  // namespace kh::test
