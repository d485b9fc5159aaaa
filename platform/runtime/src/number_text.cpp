/*
 * Converts doubles to and from text, both ways independent of stream formatting. Where the
 * standard library has floating-point from_chars and to_chars, readDouble and fixedText use them;
 * otherwise they go to the portable pair in detail, which is built on strtod and snprintf. The
 * portable reader first finds the end of the number by its own grammar, then lets strtod compute
 * the value.
 */
#include "kh/platform/runtime/number_text.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace kh {

namespace detail {
namespace {

bool startsWithWord(const char* p, const char* last, std::string_view word) {
  if (static_cast<std::size_t>(last - p) < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(p[i])) != word[i]) return false;
  }
  return true;
}

bool digit(const char* p, const char* last) { return p < last && *p >= '0' && *p <= '9'; }

}  // namespace

std::from_chars_result readDoublePortable(const char* first, const char* last, double& out) {
  const char* p = first;
  if (p < last && *p == '-') ++p;
  const char* end = nullptr;
  // The longer word is tried first: "inf" also matches the start of "infinity" and would leave
  // "inity" unread.
  if (startsWithWord(p, last, "infinity")) {
    end = p + 8;
  } else if (startsWithWord(p, last, "inf") || startsWithWord(p, last, "nan")) {
    end = p + 3;
  } else {
    const char* q = p;
    bool any = false;
    while (digit(q, last)) ++q, any = true;
    if (q < last && *q == '.') {
      ++q;
      while (digit(q, last)) ++q, any = true;
    }
    // One digit on either side of the point is enough, so "5." and ".5" pass while "." and "-"
    // fail.
    if (!any) return {first, std::errc::invalid_argument};
    if (q < last && (*q == 'e' || *q == 'E')) {
      const char* e = q + 1;
      if (e < last && (*e == '+' || *e == '-')) ++e;
      // An exponent counts only with a digit in it: "2e+" reads as 2 and ends at the "e".
      if (digit(e, last)) {
        while (digit(e, last)) ++e;
        q = e;
      }
    }
    end = q;
  }
  // strtod needs a terminated copy; the grammar above bounds what it reads.
  const std::string token(first, end);
  // strtod sets errno on a range error but never clears it, so an old ERANGE would be mistaken for
  // this one.
  errno = 0;
  char* stop = nullptr;
  const double v = std::strtod(token.c_str(), &stop);
  if (stop != token.c_str() + token.size()) return {first, std::errc::invalid_argument};
  // Overflow to infinity or underflow to zero; a denormal result is fine.
  if (errno == ERANGE && (std::isinf(v) || v == 0.0)) return {end, std::errc::result_out_of_range};
  out = v;
  return {end, std::errc{}};
}

std::string fixedTextPortable(double v) {
  if (!std::isfinite(v)) return std::isnan(v) ? "nan" : (v < 0 ? "-inf" : "inf");
  // The longest finite value has 309 digits before the point; with sign, point and 40 decimals
  // that is 351 characters.
  char buf[400];
  for (int precision = 0; precision <= 40; ++precision) {
    std::snprintf(buf, sizeof buf, "%.*f", precision, v);
    // The first precision that reads back equal wins: 0.25 fails as "0" and "0.2", then passes as
    // "0.25".
    if (std::strtod(buf, nullptr) == v) return buf;
  }
  // A value such as 1e-50 gets here, since 40 decimals round it to zero; 17 significant digits are
  // enough to identify a double.
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

}  // namespace detail

#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L

std::from_chars_result readDouble(const char* first, const char* last, double& out) {
  return std::from_chars(first, last, out);
}

std::string fixedText(double v) {
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  if (r.ec != std::errc{}) return detail::fixedTextPortable(v);
  return std::string(buf, r.ptr);
}

#else

std::from_chars_result readDouble(const char* first, const char* last, double& out) {
  return detail::readDoublePortable(first, last, out);
}

std::string fixedText(double v) { return detail::fixedTextPortable(v); }

#endif

}  // namespace kh
