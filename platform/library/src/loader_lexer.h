#pragma once

// The clip-library text's lexical layer: identifiers, user text quoted for
// messages, and the reader that takes a file line by line and splits each
// line into tokens. A problem throws a LibraryError naming file and line.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kh/platform/library/library_error.h"

namespace kh::detail {

inline bool isIdentStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
inline bool isIdentChar(char c) { return isIdentStart(c) || (c >= '0' && c <= '9'); }
inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isIdentifier(std::string_view s);

// Quotes a piece of user text for a message, cut short and with bytes that
// would garble a terminal replaced.
std::string shown(std::string_view s);

// Shortest decimal text that reads back as the same double, without an
// exponent.
std::string num(double v);

struct Token {
  std::string text;
  bool quoted{false};
};

class LineLexer {
 public:
  LineLexer(std::string_view text, std::string file) : text_{text}, file_{std::move(file)} {}

  [[noreturn]] void fail(int line, const std::string& problem) const {
    throw LibraryError(file_, line, problem);
  }

  // The next raw line, without its line break; false at the end.
  bool nextLine(std::string_view& out);
  // The tokens of the next line that has any; false at the end.
  bool nextTokens(std::vector<Token>& toks);
  void tokenize(std::string_view s, std::vector<Token>& toks) const;

 protected:
  std::string_view text_;
  std::string file_;
  std::size_t pos_{0};
  int line_{0};
};

}  // namespace kh::detail
