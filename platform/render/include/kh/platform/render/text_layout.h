#pragma once

#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

#include "kh/platform/runtime/geometry.h"
#include "kh/platform/runtime/symbol.h"

namespace kh {

// How a text field's lines are broken and placed, the same for every
// renderer: each renderer measures a line with its own fonts and draws the
// lines where this puts them. All figures are whole pixels at the size the
// text is drawn at.
struct TextLine {
  std::size_t begin{0};  // where the line starts in the text, in bytes
  std::size_t size{0};   // its length in bytes
  int width{0};          // as measured
  int x{0};              // its left edge from the left edge of the layout
};

struct TextLayout {
  std::vector<TextLine> lines;  // at least one
  // The layout covers the box and every line: `left` is its left edge from
  // the box's left edge (below zero when a centred or right-aligned line is
  // wider than the box), `width` its width.
  int left{0};
  int width{0};
};

// Texts are laid out and drawn at no more pixels per em than this; larger ones
// are stretched.
inline constexpr int kMaxTextPixels = 1024;

// The whole pixels per em a text is laid out at when drawn with `m`: its
// size times the length of `m`'s y axis, rounded, at most kMaxTextPixels;
// 0 for a matrix that draws nothing.
[[nodiscard]] int textPixels(const TextStyle& style, const Matrix& m);

// The width of a line of text, in pixels.
using MeasureLine = std::function<int(std::string_view)>;

// Lays out `text` drawn at `px` pixels per em (`style.size` units): a line at
// each '\n', and with `style.wrap` and a box width further breaks at spaces
// so that lines fit the box. The longest run of words that fits stays on the
// line (spaces after it that fit too) and the next line starts after the
// spaces; a word wider than the box gets a line of its own. Lines are aligned
// in the box, or in the widest line when the style has no width.
[[nodiscard]] TextLayout layoutText(const TextStyle& style, std::string_view text, int px,
                                    const MeasureLine& measure);

}  // namespace kh
