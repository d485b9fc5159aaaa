#pragma once

// Decimal text for doubles, the same on every toolchain the game builds
// with: std::from_chars / std::to_chars where the standard library has them
// for floating point, a strtod / snprintf equivalent where it does not (the
// WebAssembly toolchain's library).

#include <charconv>
#include <string>

namespace kh {

// As std::from_chars(first, last, out) in the general format: an optional
// '-', digits with an optional fraction and exponent, or inf / infinity /
// nan; no leading '+' or white space. `out` is set only on success.
std::from_chars_result readDouble(const char* first, const char* last, double& out);

// The shortest fixed-notation text (no exponent) that reads back as `v`.
std::string fixedText(double v);

namespace detail {
// The strtod / snprintf versions, built everywhere so that they can be
// checked against the standard library's where it has one.
std::from_chars_result readDoublePortable(const char* first, const char* last, double& out);
std::string fixedTextPortable(double v);
}  // namespace detail

}  // namespace kh
