/*
 * Checks, steps through and counts UTF-8 text. validUtf8 and nextCodePoint share one strict
 * decoder, while codePointCount only looks at byte kinds and so matches the number of code points
 * only for well-formed text.
 */
#include "kh/platform/runtime/utf8.h"

#include <algorithm>
#include <cstdint>

namespace kh {

namespace {

// The length of the well-formed sequence at s[i] (its code point in `cp`), or
// 0 when the bytes there are not one.
std::size_t sequenceAt(std::string_view s, std::size_t i, char32_t& cp) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  std::size_t len = 0;
  std::uint32_t v = 0;
  if ((c & 0xE0) == 0xC0) {
    len = 2;
    v = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    len = 3;
    v = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    len = 4;
    v = c & 0x07;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    if (!isContinuationByte(s[i + k])) return 0;
    v = (v << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  }
  // Indexed by length: a value below the minimum is an overlong form. C0 80 decodes to 0, below
  // 0x80, and is refused, as are surrogates.
  constexpr std::uint32_t kMinForLen[] = {0, 0, 0x80, 0x800, 0x10000};
  if (v < kMinForLen[len] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
  cp = v;
  return len;
}

}  // namespace

bool validUtf8(std::string_view s) {
  char32_t cp = 0;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t len = sequenceAt(s, i, cp);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

char32_t nextCodePoint(std::string_view s, std::size_t& i) {
  char32_t cp = 0;
  const std::size_t len = sequenceAt(s, i, cp);
  if (len == 0) {
    // Skipping a single byte guarantees progress and lets decoding resume at the next possible
    // start. The caller must keep i below s.size().
    ++i;
    return 0xFFFD;
  }
  i += len;
  return cp;
}

std::size_t codePointCount(std::string_view s) {
  return static_cast<std::size_t>(
      std::count_if(s.begin(), s.end(), [](char c) { return !isContinuationByte(c); }));
}

}  // namespace kh
