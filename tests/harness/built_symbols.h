#pragma once

// Shapes, placements and symbols built in code, for tests that make a small
// stage of their own instead of loading a clip library.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kh/platform/runtime/symbol.h"

namespace kh::test {

// A w x h rectangle filled with one colour, its corner at the origin.
inline std::shared_ptr<VectorShape> box(double w, double h) {
  auto s = std::make_shared<VectorShape>();
  Primitive p;
  p.kind = Primitive::Kind::Rect;
  p.nums = {0, 0, w, h};
  p.fill.kind = Paint::Kind::Solid;
  p.bounds = {0, 0, w, h};
  s->prims.push_back(p);
  s->bounds = p.bounds;
  return s;
}

// A placement of `kind` on frames first..last, keyed once at (x, y).
inline Placement placed(Placement::Kind kind, std::string name, double x, double y, int first,
                        int last) {
  Placement p;
  p.kind = kind;
  p.name = std::move(name);
  p.first = first;
  p.last = last;
  p.keys = {PlaceKey{first, PlaceProps{x, y}}};
  return p;
}

// A box of w x h placed at (x, y) on frames first..last.
inline Placement shapeAt(double x, double y, double w, double h, int first = 1, int last = 1) {
  Placement p = placed(Placement::Kind::Shape, "", x, y, first, last);
  p.shape = box(w, h);
  return p;
}

// A clip of symbol `sym` named `name`, placed at (x, y) on frames first..last.
inline Placement clipAt(std::string name, std::shared_ptr<const Symbol> sym, int first, int last,
                        double x = 0, double y = 0) {
  Placement p = placed(Placement::Kind::Clip, std::move(name), x, y, first, last);
  p.symbol = std::move(sym);
  return p;
}

inline std::shared_ptr<Symbol> symbol(std::string name, int frames,
                                      std::vector<FrameLabel> labels = {},
                                      std::vector<Placement> placements = {}) {
  auto s = std::make_shared<Symbol>();
  s->name = std::move(name);
  s->frames = frames;
  s->labels = std::move(labels);
  s->placements = std::move(placements);
  return s;
}

}  // namespace kh::test
