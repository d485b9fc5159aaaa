/*
 * Splits clip-library text into lines and the lines into tokens, refusing malformed input with the
 * line it occurs on. nextTokens() pulls lines through nextLine() until tokenize() finds something
 * on one, so blank and comment lines vanish but still count in the line number. Lines are views
 * into the caller's text, which must outlive the lexer, while tokens own their text.
 */
#include "loader_lexer.h"

#include <algorithm>
#include <cmath>

#include "kh/platform/library/library_loader.h"
#include "kh/platform/runtime/number_text.h"
#include "kh/platform/runtime/utf8.h"

namespace kh::detail {

bool isIdentifier(std::string_view s) {
  if (s.empty() || !isIdentStart(s[0])) return false;
  return std::all_of(s.begin(), s.end(), isIdentChar);
}

// Quotes a piece of user text for a message, cut short and with bytes that
// would garble a terminal replaced.
std::string shown(std::string_view s) {
  std::string out = "\"";
  const std::size_t n = std::min<std::size_t>(s.size(), 60);
  for (std::size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    out += (c < 0x20 || c == 0x7f) ? '?' : static_cast<char>(c);
  }
  if (s.size() > n) out += "...";
  out += '"';
  return out;
}

std::string num(double v) {
  // Tiny magnitudes, negative zero included, become a plain 0.
  if (std::fabs(v) < 1e-9) return "0";
  return fixedText(v);
}

// The next raw line, without its line break; false at the end.
bool LineLexer::nextLine(std::string_view& out) {
  if (pos_ >= text_.size()) return false;
  std::size_t end = text_.find('\n', pos_);
  if (end == std::string_view::npos) end = text_.size();
  out = text_.substr(pos_, end - pos_);
  // After a last line without a break this is one past the size, which the >= test above covers.
  // "a\n" yields one line, with no empty one after it.
  pos_ = end + 1;
  ++line_;
  // Must come before the control character check, which would refuse the '\r' of a Windows line
  // ending.
  if (!out.empty() && out.back() == '\r') out.remove_suffix(1);
  if (out.size() > kMaxLibraryLineBytes) {
    fail(line_, "line is longer than " + std::to_string(kMaxLibraryLineBytes) + " bytes");
  }
  for (const char ch : out) {
    // Without the unsigned cast, UTF-8 bytes from 0x80 up could be negative and be taken for
    // control characters.
    const auto c = static_cast<unsigned char>(ch);
    if ((c < 0x20 && c != '\t') || c == 0x7f) fail(line_, "control character in line");
  }
  return true;
}

// The tokens of the next line that has any; false at the end.
bool LineLexer::nextTokens(std::vector<Token>& toks) {
  std::string_view line;
  while (nextLine(line)) {
    tokenize(line, toks);
    if (!toks.empty()) return true;
  }
  return false;
}

void LineLexer::tokenize(std::string_view s, std::vector<Token>& toks) const {
  toks.clear();
  std::size_t i = 0;
  while (true) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    // A '#' opens a comment only where a token would start, so a#b stays one token.
    if (i >= s.size() || s[i] == '#') return;
    Token t;
    if (s[i] == '"') {
      // Lets the parser tell "12" from 12; an empty string "" still yields a token.
      t.quoted = true;
      ++i;
      bool closed = false;
      while (i < s.size()) {
        const char c = s[i++];
        if (c == '"') {
          closed = true;
          break;
        }
        if (c != '\\') {
          t.text += c;
          continue;
        }
        // A backslash at the end of the line leaves `closed` false and is reported as an
        // unterminated string.
        if (i >= s.size()) break;
        const char e = s[i++];
        if (e == 'n') {
          t.text += '\n';
        } else if (e == 't') {
          t.text += '\t';
        } else if (e == '"' || e == '\\') {
          t.text += e;
        } else {
          fail(line_, "unknown escape \\" + std::string(1, e) + " in string");
        }
      }
      if (!closed) fail(line_, "unterminated string");
      if (i < s.size() && s[i] != ' ' && s[i] != '\t') fail(line_, "expected a space after string");
      // Runs on the text with its escapes already resolved.
      if (!validUtf8(t.text)) fail(line_, "string is not valid UTF-8");
    } else {
      const std::size_t start = i;
      while (i < s.size() && s[i] != ' ' && s[i] != '\t') ++i;
      t.text = std::string(s.substr(start, i - start));
    }
    toks.push_back(std::move(t));
  }
}

}  // namespace kh::detail
