/*
 * Holds two portable number routines, a reader and a fixed-notation writer, to the standard
 * library's from_chars and to_chars. For each input the library's answer is computed first and
 * taken as the expected one, so a new case needs only its input.
 */
#include "kh/platform/runtime/number_text.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

namespace kh {
namespace {

// The strtod-based reader the browser build uses must read exactly what the
// standard library's from_chars reads: same end, same error, same value.
TEST(NumberText, PortableReaderAgreesWithFromChars) {
  // Several inputs stop part way: "1e+" reads as 1 and ends after one character, since an exponent
  // without digits is not part of the number. "+1" and " 1" are errors to from_chars, though
  // strtod takes both.
  for (const std::string text : {"0",
                                 "-0",
                                 "1.5",
                                 ".5",
                                 "5.",
                                 "-.25e2",
                                 "1e3",
                                 "1E-3x",
                                 "1e",
                                 "1e+",
                                 "2e+x",
                                 "-",
                                 "+1",
                                 " 1",
                                 ".",
                                 "-.",
                                 "inf",
                                 "-Infinity",
                                 "infinit",
                                 "NaN",
                                 "0x10",
                                 "12px",
                                 "3.14159,2",
                                 "1.7976931348623157e308",
                                 "1e400",
                                 "-1e400",
                                 "1e-400",
                                 "4.9e-324",
                                 "1e-310",
                                 "00012.5000",
                                 "123456789012345678901234567890",
                                 ""}) {
    SCOPED_TRACE("\"" + text + "\"");
    // No input reads as -7, so a result still at -7 was never written.
    double want = -7, got = -7;
    const char* first = text.data();
    const char* last = first + text.size();
    const auto a = std::from_chars(first, last, want);
    const auto b = detail::readDoublePortable(first, last, got);
    EXPECT_EQ(a.ec, b.ec);
    // An out-of-range input such as "1e400" has only its error code compared.
    if (a.ec == std::errc{}) {
      EXPECT_EQ(a.ptr - first, b.ptr - first);
      if (std::isnan(want)) {
        EXPECT_TRUE(std::isnan(got));
      } else {
        // Comparing bytes tells -0 from 0, which == would not.
        EXPECT_EQ(std::memcmp(&want, &got, sizeof want), 0) << want << " vs " << got;
      }
    } else if (a.ec == std::errc::invalid_argument) {
      EXPECT_EQ(got, -7) << "untouched on failure";
    }
  }
}

TEST(NumberText, PortableFixedTextIsShortestAndReadsBack) {
  for (const double v : {0.0, -0.0, 0.1, 1.0 / 3, 123.456, -0.5, 1e-7, 2.5e-5, 100.0, 1e21,
                         1234567.125, -799.999999, 0.30000000000000004}) {
    SCOPED_TRACE(v);
    char buf[400];
    // With no precision given, to_chars writes the fewest digits that read back to the same
    // double: 1e-7 becomes 0.0000001. It adds no terminator, so r.ptr marks the end.
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    EXPECT_EQ(detail::fixedTextPortable(v), std::string(buf, r.ptr));
    EXPECT_EQ(fixedText(v), std::string(buf, r.ptr));
  }
}

}  // namespace
}  // namespace kh
