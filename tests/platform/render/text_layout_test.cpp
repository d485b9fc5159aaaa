#include "kh/platform/render/text_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace kh {
namespace {

// Every byte 10 pixels wide; the style's em is the pixel size, so the box is
// the style's width in pixels.
int fixedWidth(std::string_view s) { return 10 * static_cast<int>(s.size()); }

TextStyle boxed(double width, bool wrap, TextAlign align) {
  TextStyle s;
  s.size = 20;
  s.width = width;
  s.wrap = wrap;
  s.align = align;
  return s;
}

// The layout in one string: each line as "text@x", '|' between them, then
// the left edge and the width: "ab@0|c@5 (0 20)".
std::string placed(const TextLayout& layout, std::string_view text) {
  std::string out;
  for (const TextLine& l : layout.lines) {
    if (!out.empty()) out += "|";
    out += std::string(text.substr(l.begin, l.size)) + "@" + std::to_string(l.x);
  }
  return out + " (" + std::to_string(layout.left) + " " + std::to_string(layout.width) + ")";
}

TEST(TextLayout, BreaksAndPlacesLines) {
  struct Case {
    const char* what;
    const char* text;
    TextStyle style;
    const char* want;
  };
  const auto L = TextAlign::Left, C = TextAlign::Center, R = TextAlign::Right;
  const Case cases[] = {
      {"one line as wide as itself", "abc", boxed(0, false, L), "abc@0 (0 30)"},
      {"a line at each newline", "ab\ncdef", boxed(0, false, L), "ab@0|cdef@0 (0 40)"},
      {"empty lines kept", "a\n\nb\n", boxed(0, true, L), "a@0|@0|b@0|@0 (0 10)"},
      {"no text is one empty line", "", boxed(50, true, L), "@0 (0 50)"},
      {"no wrap: wider than the box", "aaa bbb", boxed(50, false, L), "aaa bbb@0 (0 70)"},
      {"wrap at spaces", "aaa bb cc dddd", boxed(70, true, L), "aaa bb@0|cc dddd@0 (0 70)"},
      {"spaces that fit stay", "aaa   bbb", boxed(50, true, L), "aaa  @0|bbb@0 (0 50)"},
      {"a word wider than the box", "a longerword b", boxed(50, true, L),
       "a@0|longerword@0|b@0 (0 100)"},
      {"paragraphs wrapped apart", "aa bb\ncc dd", boxed(30, true, L),
       "aa@0|bb@0|cc@0|dd@0 (0 30)"},
      {"centred, halves toward zero", "abc\nab", boxed(105, false, C), "abc@37|ab@42 (0 105)"},
      {"right-aligned", "abc\na", boxed(100, false, R), "abc@70|a@90 (0 100)"},
      {"centred in the widest line", "abcd\nab", boxed(0, false, C), "abcd@0|ab@10 (0 40)"},
      {"centred, wider than the box", "abcdefg\nab", boxed(45, false, C),
       "abcdefg@0|ab@24 (-12 70)"},
      {"right-aligned, wider than the box", "abcdefg", boxed(40, true, R), "abcdefg@0 (-30 70)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(placed(layoutText(c.style, c.text, 20, fixedWidth), c.text), c.want) << c.what;
  }
}

// The box scales with the size drawn at: a 50-unit box at twice the em's
// pixels is 100 pixels wide.
TEST(TextLayout, BoxInPixelsOfTheDrawnSize) {
  const TextLayout layout =
      layoutText(boxed(50, true, TextAlign::Left), "aaaa bbbbbb", 40, fixedWidth);
  ASSERT_EQ(layout.lines.size(), 2u);
  EXPECT_EQ(layout.width, 100);
}

// Pixels per em from the y axis of the matrix drawn with, whatever its
// direction, up to the largest size texts are laid out at.
TEST(TextLayout, PixelsPerEmFromTheMatrix) {
  TextStyle style;
  style.size = 20;
  EXPECT_EQ(textPixels(style, Matrix{1, 0, 0, 1, 5, 5}), 20);
  EXPECT_EQ(textPixels(style, Matrix{3, 0, 0, 1.5, 0, 0}), 30);
  EXPECT_EQ(textPixels(style, Matrix{1, 0, 0, -2, 0, 0}), 40);     // mirrored
  EXPECT_EQ(textPixels(style, Matrix{0, 1, -1.51, 0, 0, 0}), 30);  // turned a quarter
  EXPECT_EQ(textPixels(style, Matrix{1, 0, 0, 100, 0, 0}), kMaxTextPixels);
  EXPECT_EQ(textPixels(style, Matrix{1, 0, 0, 0, 0, 0}), 0);  // collapsed
}

}  // namespace
}  // namespace kh
