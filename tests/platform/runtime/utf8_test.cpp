#include "kh/platform/runtime/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kh {
namespace {

struct Utf8Case {
  const char* name;
  std::string text;
  bool valid;
  std::vector<char32_t> decoded;  // what nextCodePoint reads, one call each
};

// Checking and decoding read the bytes the same way: a text is valid exactly
// when decoding it gives no U+FFFD that the text does not spell out.
TEST(Utf8, ChecksAndDecodesByOneRule) {
  const Utf8Case cases[] = {
      {"empty", "", true, {}},
      {"ASCII and every sequence length",
       "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x94\x91",
       true,
       {U'a', 0xE9, 0x20AC, 0x1F511}},
      {"the highest code point", "\xF4\x8F\xBF\xBF", true, {0x10FFFF}},
      {"a stray continuation byte", "\x80z", false, {0xFFFD, U'z'}},
      {"a cut-short sequence at the end", "a\xF0\x9F", false, {U'a', 0xFFFD, 0xFFFD}},
      {"a sequence broken by ASCII", "\xE2\x82 ", false, {0xFFFD, 0xFFFD, U' '}},
      {"an overlong slash", "\xC0\xAF", false, {0xFFFD, 0xFFFD}},
      {"an overlong three-byte form", "\xE0\x80\xAF", false, {0xFFFD, 0xFFFD, 0xFFFD}},
      {"a surrogate", "\xED\xA0\x80", false, {0xFFFD, 0xFFFD, 0xFFFD}},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false, {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
      {"a byte that starts nothing", "\xFF", false, {0xFFFD}},
      {"U+FFFD itself", "\xEF\xBF\xBD", true, {0xFFFD}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(validUtf8(c.text), c.valid) << c.name;
    std::vector<char32_t> got;
    for (std::size_t i = 0; i < c.text.size();) got.push_back(nextCodePoint(c.text, i));
    EXPECT_EQ(got, c.decoded) << c.name;
  }
}

TEST(Utf8, CountsTheBytesThatStartACodePoint) {
  EXPECT_EQ(codePointCount(""), 0u);
  EXPECT_EQ(codePointCount("a\xC3\xA9\xF0\x9F\x94\x91"), 3u);
  EXPECT_EQ(codePointCount("\x80\x80"), 0u);  // only continuation bytes
}

}  // namespace
}  // namespace kh
