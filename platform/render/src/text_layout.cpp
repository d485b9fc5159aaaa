/*
 * Breaks text into measured lines and places them for alignment. layoutText splits at newlines,
 * breakParagraph wraps each piece, and a second pass over the lines sets their x, since a box
 * without a width takes the widest line's.
 */
#include "kh/platform/render/text_layout.h"

#include <algorithm>
#include <cmath>

#include "kh/platform/render/draw_walk.h"

namespace kh {

namespace {

// Breaks one paragraph (no '\n' in it) starting at `offset` in the text.
void breakParagraph(std::string_view para, std::size_t offset, int wrapPx,
                    const MeasureLine& measure, std::vector<TextLine>& lines) {
  const auto emit = [&](std::size_t from, std::size_t to) {
    const std::string_view line = para.substr(from, to - from);
    lines.push_back({offset + from, line.size(), measure(line), 0});
  };
  if (wrapPx <= 0) {
    emit(0, para.size());
    return;
  }
  std::size_t lineStart = 0;
  std::size_t pos = 0;
  std::size_t lastFit = std::string_view::npos;  // end of the longest fitting prefix
  while (pos <= para.size()) {
    std::size_t sp = para.find(' ', pos);
    if (sp == std::string_view::npos) sp = para.size();
    // Lines break at the last space that fitted. A first word that is too wide has no such space
    // and stays whole, running past wrapPx.
    if (lastFit != std::string_view::npos &&
        measure(para.substr(lineStart, sp - lineStart)) > wrapPx) {
      emit(lineStart, lastFit);
      lineStart = lastFit;
      while (lineStart < para.size() && para[lineStart] == ' ') ++lineStart;
      lastFit = std::string_view::npos;
      pos = lineStart;
      continue;
    }
    lastFit = sp;
    if (sp >= para.size()) break;
    pos = sp + 1;
  }
  emit(lineStart, para.size());
}

int alignOffset(TextAlign align, int boxPx, int lineW) {
  switch (align) {
    case TextAlign::Left:
      return 0;
    case TextAlign::Center:
      return (boxPx - lineW) / 2;
    case TextAlign::Right:
      return boxPx - lineW;
  }
  return 0;
}

}  // namespace

// Size 20 with a vertical scale of -1.5 gives 30, before the cap; a matrix without usable axes
// gives 0.
int textPixels(const TextStyle& style, const Matrix& m) {
  const auto axes = matrixAxes(m);
  if (!axes) return 0;
  return static_cast<int>(
      std::lround(std::min<double>(kMaxTextPixels, style.size * std::abs(axes->y))));
}

TextLayout layoutText(const TextStyle& style, std::string_view text, int px,
                      const MeasureLine& measure) {
  TextLayout out;
  const double k = px / style.size;
  const int boxPx =
      style.width > 0 ? static_cast<int>(std::lround(std::min(style.width * k, 16384.0))) : 0;
  const int wrapPx = style.wrap ? boxPx : 0;
  for (std::size_t start = 0;;) {
    const std::size_t nl = text.find('\n', start);
    const std::size_t end = nl == std::string_view::npos ? text.size() : nl;
    // Offsets stay relative to the whole text. A trailing newline adds an empty line, and empty
    // text still gives one.
    breakParagraph(text.substr(start, end - start), start, wrapPx, measure, out.lines);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  int natural = 0;
  for (const TextLine& l : out.lines) natural = std::max(natural, l.width);
  const int box = boxPx > 0 ? boxPx : natural;
  int left = 0, right = box;
  for (TextLine& l : out.lines) {
    l.x = alignOffset(style.align, box, l.width);
    left = std::min(left, l.x);
    right = std::max(right, l.x + l.width);
  }
  // Lines wider than the box stick out: a centred 140 in a box of 100 gets x = -20. Shifting by
  // that leaves no x below 0, and out.left keeps the -20 for placing the whole.
  for (TextLine& l : out.lines) l.x -= left;
  out.left = left;
  out.width = right - left;
  return out;
}

}  // namespace kh
