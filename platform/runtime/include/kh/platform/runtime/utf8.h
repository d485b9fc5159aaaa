#pragma once

// UTF-8: the one reading of its byte sequences, shared by everything that
// checks, decodes or counts text.

#include <cstddef>
#include <string_view>

namespace kh {

// True when `s` is well-formed UTF-8: no stray continuation bytes, no cut-short
// sequences, no overlong forms, no surrogates, nothing above U+10FFFF.
[[nodiscard]] bool validUtf8(std::string_view s);

// Decodes the code point at s[i] and advances i past it. A byte that does not
// start a well-formed sequence gives U+FFFD and advances i by one.
char32_t nextCodePoint(std::string_view s, std::size_t& i);

// True for the bytes that continue a sequence (10xxxxxx).
[[nodiscard]] constexpr bool isContinuationByte(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The bytes of `s` that start a code point: its length in code points when it
// is well-formed, a rough one when it is not.
[[nodiscard]] std::size_t codePointCount(std::string_view s);

}  // namespace kh
