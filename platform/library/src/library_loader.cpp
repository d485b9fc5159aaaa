#include "kh/platform/library/library_loader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <sstream>
#include <system_error>
#include <utility>
#include <vector>

#include "kh/platform/library/svg_root.h"
#include "kh/platform/runtime/number_text.h"
#include "kh/platform/runtime/shape_svg.h"
#include "kh/platform/runtime/sound_player.h"
#include "kh/platform/runtime/utf8.h"

namespace kh {

namespace fs = std::filesystem;

namespace {

// Further bounds for hostile input; the public ones are in the header.
constexpr double kMaxCoordinate = 1e6;
constexpr std::size_t kMaxLibraryFiles = 10000;
constexpr std::size_t kMaxLibraryBytes = 256u << 20;
constexpr std::size_t kMaxSymbols = 20000;
constexpr std::size_t kMaxItems = 2000000;  // placements, keys, labels and primitives together

// ---------------------------------------------------------------------------
// Lexical helpers

bool isIdentStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool isIdentChar(char c) { return isIdentStart(c) || (c >= '0' && c <= '9'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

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

// Shortest decimal text that reads back as the same double, without an
// exponent (the SVG rasteriser and human readers both like it plain).
std::string num(double v) {
  if (std::fabs(v) < 1e-9) return "0";
  return fixedText(v);
}

struct Token {
  std::string text;
  bool quoted{false};
};

// ---------------------------------------------------------------------------
// Shape geometry

struct BoundsAcc {
  double l{0}, t{0}, r{0}, b{0};
  bool any{false};
  void add(double x, double y) {
    if (!any) {
      l = r = x;
      t = b = y;
      any = true;
      return;
    }
    l = std::min(l, x);
    r = std::max(r, x);
    t = std::min(t, y);
    b = std::max(b, y);
  }
  [[nodiscard]] Rect rect(double grow) const {
    if (!any) return {};
    return {l - grow, t - grow, r - l + 2 * grow, b - t + 2 * grow};
  }
};

// Reads SVG path data, checking its syntax and collecting every end and
// control point (and, for arcs, the box of the whole ellipse), which bounds
// the drawn outline. Returns an error text, or empty on success.
class PathScanner {
 public:
  explicit PathScanner(std::string_view d) : d_{d} {}

  std::string scan(BoundsAcc& acc) {
    skipSeparators();
    if (pos_ >= d_.size()) return "empty path data";
    if (d_[pos_] != 'M' && d_[pos_] != 'm') return "path data must start with M";
    char cmd = 0;
    char prev = 0;          // the previous segment's command, in upper case
    double cx = 0, cy = 0;  // current point
    double sx = 0, sy = 0;  // start of the current subpath
    double kx = 0, ky = 0;  // the previous curve's last control point
    while (true) {
      skipSeparators();
      if (pos_ >= d_.size()) break;
      const char c = d_[pos_];
      if (std::string_view("MmLlHhVvCcSsQqTtAaZz").find(c) != std::string_view::npos) {
        cmd = c;
        ++pos_;
        if (cmd == 'Z' || cmd == 'z') {
          cx = sx;
          cy = sy;
          prev = 'Z';
          continue;
        }
      } else if (cmd == 0 || cmd == 'Z' || cmd == 'z' || !startsNumber(c)) {
        return "bad path data near " + shown(d_.substr(pos_, 12));
      }
      const bool rel = cmd >= 'a' && cmd <= 'z';
      const char up = static_cast<char>(rel ? cmd - 'a' + 'A' : cmd);
      const int count = paramCount(up);
      double p[7];
      for (int i = 0; i < count; ++i) {
        skipSeparators();
        const bool flag = up == 'A' && (i == 3 || i == 4);
        if (!(flag ? readFlag(p[i]) : readNumber(p[i]))) {
          return "bad path data near " + shown(d_.substr(pos_, 12));
        }
      }
      const double ox = rel ? cx : 0, oy = rel ? cy : 0;
      // Smooth curves start with the previous control point mirrored.
      const bool smooth = (up == 'S' && (prev == 'C' || prev == 'S')) ||
                          (up == 'T' && (prev == 'Q' || prev == 'T'));
      const double mx = smooth ? 2 * cx - kx : cx, my = smooth ? 2 * cy - ky : cy;
      switch (up) {
        case 'M':
        case 'L':
          cx = ox + p[0];
          cy = oy + p[1];
          break;
        case 'T':
          acc.add(mx, my);
          kx = mx;
          ky = my;
          cx = ox + p[0];
          cy = oy + p[1];
          break;
        case 'H':
          cx = ox + p[0];
          break;
        case 'V':
          cy = oy + p[0];
          break;
        case 'C':
          acc.add(ox + p[0], oy + p[1]);
          acc.add(ox + p[2], oy + p[3]);
          kx = ox + p[2];
          ky = oy + p[3];
          cx = ox + p[4];
          cy = oy + p[5];
          break;
        case 'S':
        case 'Q':
          if (up == 'S') acc.add(mx, my);
          acc.add(ox + p[0], oy + p[1]);
          kx = ox + p[0];
          ky = oy + p[1];
          cx = ox + p[2];
          cy = oy + p[3];
          break;
        case 'A': {
          const double ex = ox + p[5], ey = oy + p[6];
          addArc(acc, cx, cy, ex, ey, p[0], p[1], p[2], p[3] != 0, p[4] != 0);
          cx = ex;
          cy = ey;
          break;
        }
        default:
          break;
      }
      acc.add(cx, cy);
      prev = up;
      if (up == 'M') {
        sx = cx;
        sy = cy;
        cmd = rel ? 'l' : 'L';  // further pairs after a move are lines
      }
    }
    return {};
  }

 private:
  static int paramCount(char up) {
    switch (up) {
      case 'H':
      case 'V':
        return 1;
      case 'C':
        return 6;
      case 'S':
      case 'Q':
        return 4;
      case 'A':
        return 7;
      default:
        return 2;
    }
  }
  static bool startsNumber(char c) { return isDigit(c) || c == '.' || c == '-' || c == '+'; }

  void skipSeparators() {
    while (pos_ < d_.size() &&
           (d_[pos_] == ' ' || d_[pos_] == ',' || d_[pos_] == '\t' || d_[pos_] == '\n')) {
      ++pos_;
    }
  }
  bool readNumber(double& out) {
    std::size_t i = pos_;
    if (i < d_.size() && d_[i] == '+') ++i;  // from_chars takes no plus sign
    if (i >= d_.size() || !(isDigit(d_[i]) || d_[i] == '.' || d_[i] == '-')) return false;
    const auto r = readDouble(d_.data() + i, d_.data() + d_.size(), out);
    if (r.ec != std::errc{} || !std::isfinite(out) || std::fabs(out) > kMaxCoordinate) {
      return false;
    }
    pos_ = static_cast<std::size_t>(r.ptr - d_.data());
    return true;
  }
  bool readFlag(double& out) {
    if (pos_ >= d_.size() || (d_[pos_] != '0' && d_[pos_] != '1')) return false;
    out = d_[pos_] == '1' ? 1 : 0;
    ++pos_;
    return true;
  }
  // Adds the box of the ellipse an arc lies on (or just its end points when
  // it degenerates to a line), following the SVG rules for out-of-range radii.
  static void addArc(BoundsAcc& acc, double x1, double y1, double x2, double y2, double rx,
                     double ry, double angleDeg, bool large, bool sweep) {
    rx = std::fabs(rx);
    ry = std::fabs(ry);
    acc.add(x2, y2);
    if (rx == 0 || ry == 0 || (x1 == x2 && y1 == y2)) return;
    const double phi = angleDeg * 3.14159265358979323846 / 180.0;
    const double cs = std::cos(phi), sn = std::sin(phi);
    const double dx = (x1 - x2) / 2, dy = (y1 - y2) / 2;
    const double px = cs * dx + sn * dy, py = -sn * dx + cs * dy;
    const double lambda = px * px / (rx * rx) + py * py / (ry * ry);
    if (lambda > 1) {
      rx *= std::sqrt(lambda);
      ry *= std::sqrt(lambda);
    }
    const double num2 = rx * rx * ry * ry - rx * rx * py * py - ry * ry * px * px;
    const double den = rx * rx * py * py + ry * ry * px * px;
    double coef = den > 0 ? std::sqrt(std::max(0.0, num2 / den)) : 0;
    if (large == sweep) coef = -coef;
    const double qx = coef * rx * py / ry, qy = -coef * ry * px / rx;
    const double ccx = cs * qx - sn * qy + (x1 + x2) / 2;
    const double ccy = sn * qx + cs * qy + (y1 + y2) / 2;
    const double hx = std::sqrt(rx * rx * cs * cs + ry * ry * sn * sn);
    const double hy = std::sqrt(rx * rx * sn * sn + ry * ry * cs * cs);
    acc.add(ccx - hx, ccy - hy);
    acc.add(ccx + hx, ccy + hy);
  }

  std::string_view d_;
  std::size_t pos_{0};
};

// Finds the picture size in an SVG document's root element: its width and
// height attributes or, failing those, its viewBox.
std::optional<std::pair<double, double>> svgDocumentSize(const SvgRootElement& root) {
  auto attr = [&](std::string_view name) -> std::string_view {
    const std::string* value = root.attribute(name);
    return value ? std::string_view{*value} : std::string_view{};
  };
  auto number = [](std::string_view s, double& out) {
    const char* end = s.data() + s.size();
    const auto r = readDouble(s.data(), end, out);
    return r.ec == std::errc{} && std::isfinite(out) && out > 0 && out <= kMaxCoordinate &&
           (r.ptr == end || std::string_view(r.ptr, static_cast<std::size_t>(end - r.ptr)) == "px");
  };
  double w = 0, h = 0;
  if (number(attr("width"), w) && number(attr("height"), h)) return std::pair{w, h};
  std::string boxText(attr("viewBox"));
  std::replace(boxText.begin(), boxText.end(), ',', ' ');
  std::istringstream box{boxText};
  double bx = 0, by = 0;
  if (box >> bx >> by >> w >> h && std::isfinite(w) && std::isfinite(h) && w > 0 && h > 0 &&
      w <= kMaxCoordinate && h <= kMaxCoordinate) {
    return std::pair{w, h};
  }
  return std::nullopt;
}

}  // namespace

// ---------------------------------------------------------------------------
// Loader state

struct LibraryLoader::State {
  struct Parsed {
    std::shared_ptr<Symbol> symbol;
    std::vector<std::string> refs;  // per placement: the placed symbol's name, or empty
  };
  fs::path assetRoot;
  std::vector<Parsed> symbols;
  std::map<std::string, std::size_t, std::less<>> byName;
  std::size_t bytes{0};
  std::size_t files{0};
  std::size_t items{0};
};

namespace {

using State = LibraryLoader::State;

// Parses one file's text into symbols.
class FileParser {
 public:
  FileParser(std::string_view text, std::string file, State& state)
      : text_{text}, file_{std::move(file)}, state_{state} {}

  void run() {
    if (text_.size() > kMaxLibraryFileBytes) {
      fail(0, "file is larger than " + std::to_string(kMaxLibraryFileBytes >> 20) + " MB");
    }
    std::vector<Token> toks;
    while (nextTokens(toks)) {
      const std::string& kw = toks[0].text;
      if (toks[0].quoted) fail(line_, "unexpected string " + shown(kw));
      if (kw == "symbol") {
        parseSymbol(toks);
      } else if (kw == "end") {
        fail(line_, "\"end\" outside a symbol");
      } else if (kw == "frames" || kw == "label" || kw == "layer" || kw == "press" ||
                 kw == "place" || kw == "shape" || kw == "svg" || kw == "text" || kw == "emoji" ||
                 kw == "key") {
        fail(line_, shown(kw) + " outside a symbol");
      } else {
        fail(line_, "unknown keyword " + shown(kw));
      }
    }
  }

 private:
  struct Layer {
    std::string name;
    std::vector<Placement> placements;
    std::vector<std::string> refs;
    std::optional<Rect> clip;  // given where the layer first appears
    int line{0};
  };

  [[noreturn]] void fail(int line, const std::string& problem) const {
    throw LibraryError(file_, line, problem);
  }

  void countItem() {
    if (++state_.items > kMaxItems) fail(line_, "library has too many items");
  }

  // --- lines and tokens ----------------------------------------------------

  // The next raw line, without its line break; false at the end.
  bool nextLine(std::string_view& out) {
    if (pos_ >= text_.size()) return false;
    std::size_t end = text_.find('\n', pos_);
    if (end == std::string_view::npos) end = text_.size();
    out = text_.substr(pos_, end - pos_);
    pos_ = end + 1;
    ++line_;
    if (!out.empty() && out.back() == '\r') out.remove_suffix(1);
    if (out.size() > kMaxLibraryLineBytes) {
      fail(line_, "line is longer than " + std::to_string(kMaxLibraryLineBytes) + " bytes");
    }
    for (const char ch : out) {
      const auto c = static_cast<unsigned char>(ch);
      if ((c < 0x20 && c != '\t') || c == 0x7f) fail(line_, "control character in line");
    }
    return true;
  }

  // The tokens of the next line that has any; false at the end.
  bool nextTokens(std::vector<Token>& toks) {
    std::string_view line;
    while (nextLine(line)) {
      tokenize(line, toks);
      if (!toks.empty()) return true;
    }
    return false;
  }

  void tokenize(std::string_view s, std::vector<Token>& toks) const {
    toks.clear();
    std::size_t i = 0;
    while (true) {
      while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
      if (i >= s.size() || s[i] == '#') return;
      Token t;
      if (s[i] == '"') {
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
        if (i < s.size() && s[i] != ' ' && s[i] != '\t')
          fail(line_, "expected a space after string");
        if (!validUtf8(t.text)) fail(line_, "string is not valid UTF-8");
      } else {
        const std::size_t start = i;
        while (i < s.size() && s[i] != ' ' && s[i] != '\t') ++i;
        t.text = std::string(s.substr(start, i - start));
      }
      toks.push_back(std::move(t));
    }
  }

  // --- values --------------------------------------------------------------

  double number(std::string_view s) const {
    double v = 0;
    const char* first = s.data();
    const char* last = s.data() + s.size();
    const bool plus = !s.empty() && s[0] == '+';  // from_chars takes no plus sign
    if (plus) ++first;
    const bool looksNumeric =
        first < last && (isDigit(*first) || *first == '.' || (*first == '-' && !plus));
    const auto r = looksNumeric ? readDouble(first, last, v) : std::from_chars_result{};
    if (!looksNumeric || r.ec != std::errc{} || r.ptr != last || !std::isfinite(v)) {
      fail(line_, "bad number " + shown(s));
    }
    if (std::fabs(v) > kMaxCoordinate) fail(line_, "number out of range " + shown(s));
    return v;
  }

  double numberIn(std::string_view s, double lo, double hi, const char* what) const {
    const double v = number(s);
    if (v < lo || v > hi) {
      fail(line_, std::string(what) + " must be between " + num(lo) + " and " + num(hi));
    }
    return v;
  }

  int integer(std::string_view s, const char* what) const {
    int v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || !isDigit(s[0]) || r.ec != std::errc{} || r.ptr != s.data() + s.size()) {
      fail(line_, std::string("bad ") + what + " " + shown(s));
    }
    return v;
  }

  Point point(std::string_view s) const {
    const std::size_t comma = s.find(',');
    if (comma == std::string_view::npos || s.find(',', comma + 1) != std::string_view::npos) {
      fail(line_, "bad point " + shown(s) + " (expected X,Y)");
    }
    return {number(s.substr(0, comma)), number(s.substr(comma + 1))};
  }

  // X,Y,W,H with a positive width and height.
  Rect rectangle(std::string_view s, const char* what) const {
    double v[4];
    std::size_t from = 0;
    for (int k = 0; k < 4; ++k) {
      const std::size_t comma = k < 3 ? s.find(',', from) : s.size();
      if (comma == std::string_view::npos || (k == 3 && s.find(',', from) != s.npos)) {
        fail(line_, "bad " + std::string(what) + " " + shown(s) + " (expected X,Y,W,H)");
      }
      v[k] = number(s.substr(from, comma - from));
      from = comma + 1;
    }
    if (!(v[2] > 0 && v[3] > 0)) {
      fail(line_, std::string(what) + " " + shown(s) + " needs a positive width and height");
    }
    return {v[0], v[1], v[2], v[3]};
  }

  Color color(std::string_view s) const {
    auto hex = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    const bool sized = s.size() == 4 || s.size() == 5 || s.size() == 7 || s.size() == 9;
    if (!sized || s[0] != '#' ||
        !std::all_of(s.begin() + 1, s.end(), [&](char c) { return hex(c) >= 0; })) {
      fail(line_, "bad colour " + shown(s));
    }
    auto at = [&](std::size_t i) {
      return static_cast<std::uint8_t>(hex(s[i]) * 16 + hex(s[i + 1]));
    };
    if (s.size() <= 5) {  // #rgb or #rgba: each digit doubled
      auto dbl = [&](std::size_t i) { return static_cast<std::uint8_t>(hex(s[i]) * 17); };
      return {dbl(1), dbl(2), dbl(3), s.size() == 5 ? dbl(4) : std::uint8_t{255}};
    }
    return {at(1), at(3), at(5), s.size() == 9 ? at(7) : std::uint8_t{255}};
  }

  Paint paint(std::string_view s, const char* what) const {
    Paint p;
    if (s == "none") return p;
    if (!s.empty() && s[0] == '#') {
      p.kind = Paint::Kind::Solid;
      p.from = color(s);
      return p;
    }
    const bool linear = s.starts_with("linear(");
    const bool radial = s.starts_with("radial(");
    if (!linear && !radial) fail(line_, std::string("bad ") + what + " " + shown(s));
    const char* form = linear ? "linear(X1,Y1,X2,Y2,#c1,#c2)" : "radial(CX,CY,R,#c1,#c2)";
    const std::size_t expected = linear ? 6 : 5;
    if (!s.ends_with(")")) fail(line_, "bad gradient " + shown(s) + " (expected " + form + ")");
    std::vector<std::string_view> parts;
    std::string_view inner = s.substr(7, s.size() - 8);
    while (parts.size() <= expected) {
      const std::size_t comma = inner.find(',');
      parts.push_back(inner.substr(0, comma));
      if (comma == std::string_view::npos) break;
      inner.remove_prefix(comma + 1);
    }
    if (parts.size() != expected) {
      fail(line_, "bad gradient " + shown(s) + " (expected " + form + ")");
    }
    if (linear) {
      p.kind = Paint::Kind::Linear;
      p.p1 = {number(parts[0]), number(parts[1])};
      p.p2 = {number(parts[2]), number(parts[3])};
    } else {
      p.kind = Paint::Kind::Radial;
      p.p1 = {number(parts[0]), number(parts[1])};
      p.p2 = {numberIn(parts[2], 0, kMaxCoordinate, "gradient radius"), 0};
    }
    p.from = color(parts[expected - 2]);
    p.to = color(parts[expected - 1]);
    return p;
  }

  std::string name(const Token& t, const char* what) const {
    if (t.quoted || !isIdentifier(t.text)) {
      fail(line_, std::string("bad ") + what + " " + shown(t.text) +
                      " (use letters, digits and _, starting with a letter or _)");
    }
    return t.text;
  }

  static bool isRange(const Token& t) {
    return !t.quoted && !t.text.empty() && (t.text == "*" || isDigit(t.text[0]));
  }

  void range(const Token& t, int frames, Placement& p) const {
    if (t.text == "*") {
      p.first = 1;
      p.last = frames;
      return;
    }
    const std::size_t dash = t.text.find('-');
    const std::string_view s = t.text;
    p.first = integer(s.substr(0, dash), "frame range");
    p.last = dash == std::string_view::npos ? p.first : integer(s.substr(dash + 1), "frame range");
    if (p.first > p.last) fail(line_, "reversed frame range " + t.text);
    if (p.first < 1 || p.last > frames) {
      fail(line_, "frame range " + t.text + " outside 1.." + std::to_string(frames));
    }
  }

  // --- symbols -------------------------------------------------------------

  void parseSymbol(const std::vector<Token>& head) {
    if (head.size() != 2) fail(line_, "expected: symbol NAME");
    auto sym = std::make_shared<Symbol>();
    sym->name = name(head[1], "symbol name");
    sym->file = file_;
    sym->line = line_;
    if (const auto it = state_.byName.find(sym->name); it != state_.byName.end()) {
      const Symbol& other = *state_.symbols[it->second].symbol;
      fail(line_, "duplicate symbol " + shown(sym->name) + " (first defined at " + other.file +
                      ":" + std::to_string(other.line) + ")");
    }
    if (state_.symbols.size() >= kMaxSymbols) fail(line_, "too many symbols");

    std::vector<Layer> layers;
    std::map<std::string, std::size_t, std::less<>> layerIndex;
    std::size_t layer = 0;      // index into layers of the current one
    bool frozenFrames = false;  // set once labels or placements appear
    bool framesGiven = false;
    // The placement that `key` lines extend: layer index and position.
    std::optional<std::pair<std::size_t, std::size_t>> keyTarget;
    std::vector<Token> toks;
    auto currentLayer = [&]() -> Layer& {
      if (layers.empty()) layers.push_back({});
      return layers[layer];
    };

    std::size_t placements = 0;
    while (nextTokens(toks)) {
      const std::string& kw = toks[0].text;
      blockEnd_ = 0;  // only a block that ends the symbol's text matters
      if (toks[0].quoted) fail(line_, "unexpected string " + shown(kw));
      if (kw == "end") {
        if (toks.size() != 1) fail(line_, "\"end\" takes nothing after it");
        finishSymbol(sym, layers);
        return;
      }
      if (kw != "key") keyTarget.reset();
      if (kw == "symbol") {
        fail(line_, "symbol starts inside symbol " + shown(sym->name) + " (missing end?)");
      } else if (kw == "frames") {
        if (toks.size() != 2) fail(line_, "expected: frames N");
        if (framesGiven) fail(line_, "frames given twice");
        if (frozenFrames) fail(line_, "frames must come before labels and placements");
        const int n = integer(toks[1].text, "frame count");
        if (n < 1 || n > kMaxClipFrames) {
          fail(line_, "frame count must be between 1 and " + std::to_string(kMaxClipFrames));
        }
        sym->frames = n;
        framesGiven = true;
      } else if (kw == "label") {
        if (toks.size() != 3) fail(line_, "expected: label FRAME NAME");
        frozenFrames = true;
        FrameLabel l;
        l.frame = integer(toks[1].text, "label frame");
        if (l.frame < 1 || l.frame > sym->frames) {
          fail(line_, "label frame " + toks[1].text + " outside 1.." + std::to_string(sym->frames));
        }
        l.name = name(toks[2], "label name");
        countItem();
        sym->labels.push_back(std::move(l));
      } else if (kw == "layer") {
        if (toks.size() < 2 || toks.size() > 3) fail(line_, "expected: layer NAME [clip=X,Y,W,H]");
        const std::string lname = name(toks[1], "layer name");
        std::optional<Rect> clip;
        if (toks.size() == 3) {
          const std::string& a = toks[2].text;
          if (toks[2].quoted || a.rfind("clip=", 0) != 0) {
            fail(line_, "unknown layer property " + shown(a) + " (expected clip=X,Y,W,H)");
          }
          clip = rectangle(std::string_view(a).substr(5), "clip");
        }
        const auto [it, added] = layerIndex.try_emplace(lname, layers.size());
        if (added) {
          layers.push_back({lname, {}, {}, clip, line_});
        } else if (clip && clip != layers[it->second].clip) {
          fail(line_, "layer " + shown(lname) + " has another clip where it first appears (line " +
                          std::to_string(layers[it->second].line) + ")");
        }
        layer = it->second;
      } else if (kw == "press") {
        if (sym->press) fail(line_, "press given twice");
        sym->press = pressFeedback(toks);
      } else if (kw == "key") {
        if (!keyTarget) fail(line_, "key without a placement before it");
        Layer& l = layers[keyTarget->first];
        Placement& p = l.placements[keyTarget->second];
        std::size_t i = 0;
        while (i < toks.size()) parseMotion(toks, i, p);
      } else if (kw == "place" || kw == "shape" || kw == "svg" || kw == "text" || kw == "emoji") {
        frozenFrames = true;
        Layer& l = currentLayer();
        if (++placements > 20000) fail(line_, "too many placements in one symbol");
        std::string ref;
        Placement p = parsePlacement(toks, sym->frames, ref);
        p.clip = l.clip;
        countItem();
        l.placements.push_back(std::move(p));
        l.refs.push_back(std::move(ref));
        keyTarget = std::pair{layer, l.placements.size() - 1};
      } else {
        fail(line_, "unknown keyword " + shown(kw) + " in symbol");
      }
    }
    std::string hint = " (missing end)";
    if (blockEnd_ > 0) {
      hint = ": the end on line " + std::to_string(blockEnd_) + " closes the " + blockKind_ +
             " from line " + std::to_string(blockStart_);
    }
    fail(sym->line, "unterminated symbol " + shown(sym->name) + hint);
  }

  // press [sound=NAME] [swing=DEGREES]
  PressFeedback pressFeedback(const std::vector<Token>& toks) const {
    PressFeedback f;
    for (std::size_t i = 1; i < toks.size(); ++i) {
      const std::string& a = toks[i].text;
      const std::size_t eq = a.find('=');
      const std::string key = a.substr(0, eq);
      const std::string_view val =
          eq == std::string::npos ? std::string_view{} : std::string_view(a).substr(eq + 1);
      if (toks[i].quoted || eq == std::string::npos || (key != "sound" && key != "swing")) {
        fail(line_,
             "unknown press property " + shown(a) + " (expected sound=NAME or swing=DEGREES)");
      }
      if (key == "sound") {
        if (!isSoundName(std::string(val))) {
          std::string known;
          for (const auto& n : soundNames()) known += (known.empty() ? "" : ", ") + n;
          fail(line_, "unknown sound " + shown(val) + " (the sounds are " + known + ")");
        }
        f.sound = val;
      } else {
        f.swing = numberIn(val, 0, 90, "swing");
      }
    }
    if (f.sound.empty() && f.swing == 0) fail(line_, "press needs sound=NAME or swing=DEGREES");
    return f;
  }

  void finishSymbol(const std::shared_ptr<Symbol>& sym, std::vector<Layer>& layers) {
    State::Parsed parsed;
    for (Layer& l : layers) {
      for (std::size_t i = 0; i < l.placements.size(); ++i) {
        sym->placements.push_back(std::move(l.placements[i]));
        parsed.refs.push_back(std::move(l.refs[i]));
      }
    }
    std::stable_sort(sym->labels.begin(), sym->labels.end(),
                     [](const FrameLabel& a, const FrameLabel& b) { return a.frame < b.frame; });
    parsed.symbol = sym;
    state_.byName.emplace(sym->name, state_.symbols.size());
    state_.symbols.push_back(std::move(parsed));
  }

  // --- placements ----------------------------------------------------------

  // Reads a motion property (or `key N`, which starts a new key) at toks[i].
  // Returns false when toks[i] is no motion property.
  bool motion(const std::vector<Token>& toks, std::size_t& i, Placement& p) {
    const Token& t = toks[i];
    if (t.quoted) return false;
    auto value = [&]() -> const std::string& {
      if (i + 1 >= toks.size() || toks[i + 1].quoted) fail(line_, shown(t.text) + " needs a value");
      return toks[++i].text;
    };
    PlaceKey& k = p.keys.back();
    if (t.text == "at") {
      const Point pt = point(value());
      k.props.x = pt.x;
      k.props.y = pt.y;
    } else if (t.text == "scale") {
      const std::string& v = value();
      if (v.find(',') == std::string::npos) {
        k.props.scaleX = k.props.scaleY = number(v);
      } else {
        const Point s = point(v);
        k.props.scaleX = s.x;
        k.props.scaleY = s.y;
      }
    } else if (t.text == "rot") {
      k.props.rotation = number(value());
    } else if (t.text == "alpha") {
      k.props.alpha = numberIn(value(), 0, 1, "alpha");
    } else if (t.text == "ease") {
      const std::string& v = value();
      if (v == "linear") {
        k.ease = Ease::Linear;
      } else if (v == "in") {
        k.ease = Ease::In;
      } else if (v == "out") {
        k.ease = Ease::Out;
      } else if (v == "inout") {
        k.ease = Ease::InOut;
      } else {
        fail(line_, "bad ease " + shown(v) + " (expected linear, in, out or inout)");
      }
    } else if (t.text == "key") {
      const std::string& v = value();
      PlaceKey next;
      next.frame = integer(v, "key frame");
      next.props = k.props;  // unset properties carry over
      if (!p.covers(next.frame)) {
        fail(line_, "key " + v + " outside the frame range " + std::to_string(p.first) + "-" +
                        std::to_string(p.last));
      }
      if (next.frame <= k.frame) {
        fail(line_, "key " + v + " out of order (previous key is at frame " +
                        std::to_string(k.frame) + ")");
      }
      countItem();
      p.keys.push_back(next);
    } else {
      return false;
    }
    ++i;
    return true;
  }

  // A `key` line: motion properties only.
  void parseMotion(const std::vector<Token>& toks, std::size_t& i, Placement& p) {
    if (!motion(toks, i, p)) fail(line_, "unknown property " + shown(toks[i].text) + " for key");
  }

  Placement parsePlacement(const std::vector<Token>& toks, int frames, std::string& ref) {
    Placement p;
    p.line = line_;
    const std::string& kw = toks[0].text;
    p.kind = kw == "place"   ? Placement::Kind::Clip
             : kw == "shape" ? Placement::Kind::Shape
             : kw == "svg"   ? Placement::Kind::Svg
             : kw == "text"  ? Placement::Kind::Text
                             : Placement::Kind::Emoji;
    const bool clip = p.kind == Placement::Kind::Clip;

    // Names before the range: [instance] SYMBOL for place, [instance] otherwise.
    const std::size_t maxNames = clip ? 2 : 1;
    std::size_t i = 1;
    std::vector<std::string> names;
    while (i < toks.size() && names.size() < maxNames && !isRange(toks[i])) {
      names.push_back(name(toks[i], clip && names.empty() ? "symbol name" : "instance name"));
      ++i;
    }
    if (clip && names.empty()) fail(line_, "expected: place [NAME] SYMBOL RANGE");
    if (i >= toks.size()) fail(line_, kw + " needs a frame range (like 1-10, 5 or *)");
    if (!isRange(toks[i])) fail(line_, "bad frame range " + shown(toks[i].text));
    range(toks[i++], frames, p);
    if (clip) {
      ref = names.back();
      if (names.size() == 2) p.name = names[0];
    } else if (!names.empty()) {
      p.name = names[0];
    }
    p.keys.push_back(PlaceKey{p.first, {}, Ease::Linear});

    std::optional<std::string> svgFile;
    std::optional<Point> svgSize;
    std::optional<std::string> str;
    double emojiSize = 32;
    while (i < toks.size()) {
      if (motion(toks, i, p)) continue;
      const Token& t = toks[i++];
      if (t.quoted) {
        if (p.kind != Placement::Kind::Text && p.kind != Placement::Kind::Emoji) {
          fail(line_, "unexpected string " + shown(t.text) + " for " + kw);
        }
        if (str) fail(line_, "more than one string for " + kw);
        str = t.text;
        continue;
      }
      if (p.keys.size() > 1) {
        fail(line_, "unknown property " + shown(t.text) + " for key (put " + kw +
                        " properties before the first key)");
      }
      const std::size_t eq = t.text.find('=');
      const std::string key = t.text.substr(0, eq);
      const std::string_view val =
          eq == std::string::npos ? std::string_view{} : std::string_view(t.text).substr(eq + 1);
      const bool hasValue = eq != std::string::npos;
      if (p.kind == Placement::Kind::Text && !hasValue && key == "wrap") {
        p.textStyle.wrap = true;
      } else if (p.kind == Placement::Kind::Text && hasValue) {
        TextStyle& s = p.textStyle;
        if (key == "size") {
          s.size = numberIn(val, 1, 10000, "text size");
        } else if (key == "color") {
          s.color = color(val);
        } else if (key == "font") {
          if (val == "sans") {
            s.face = FontFace::Sans;
          } else if (val == "sans-bold") {
            s.face = FontFace::SansBold;
          } else if (val == "serif") {
            s.face = FontFace::Serif;
          } else if (val == "serif-bold") {
            s.face = FontFace::SerifBold;
          } else if (val == "mono") {
            s.face = FontFace::Mono;
          } else {
            fail(line_, "bad font " + shown(val) +
                            " (expected sans, sans-bold, serif, serif-bold or mono)");
          }
        } else if (key == "align") {
          if (val == "left") {
            s.align = TextAlign::Left;
          } else if (val == "center") {
            s.align = TextAlign::Center;
          } else if (val == "right") {
            s.align = TextAlign::Right;
          } else {
            fail(line_, "bad align " + shown(val) + " (expected left, center or right)");
          }
        } else if (key == "w") {
          s.width = numberIn(val, 0, kMaxCoordinate, "text width");
        } else if (key == "h") {
          s.height = numberIn(val, 0, kMaxCoordinate, "text height");
        } else {
          fail(line_, "unknown property " + shown(key) + " for text");
        }
      } else if (p.kind == Placement::Kind::Emoji && hasValue && key == "size") {
        emojiSize = numberIn(val, 1, 10000, "emoji size");
      } else if (p.kind == Placement::Kind::Svg && hasValue && key == "file") {
        svgFile = std::string(val);
      } else if (p.kind == Placement::Kind::Svg && hasValue && key == "size") {
        svgSize = point(val);
        if (svgSize->x <= 0 || svgSize->y <= 0) fail(line_, "svg size must be positive");
      } else {
        fail(line_, "unknown property " + shown(key) + " for " + kw);
      }
    }

    switch (p.kind) {
      case Placement::Kind::Clip:
        break;
      case Placement::Kind::Shape:
        p.shape = parseShapeBlock(p.line);
        break;
      case Placement::Kind::Svg:
        p.svg = svgFile ? loadSvgFile(*svgFile, svgSize) : parseSvgBlock(p.line, svgSize);
        break;
      case Placement::Kind::Text:
        p.text = str.value_or("");
        break;
      case Placement::Kind::Emoji: {
        if (!str || str->empty()) fail(line_, "emoji needs its glyphs in quotes");
        auto e = std::make_shared<EmojiGlyphs>();
        e->text = *str;
        e->size = emojiSize;
        p.emoji = std::move(e);
        break;
      }
    }
    return p;
  }

  // --- shapes --------------------------------------------------------------

  std::shared_ptr<const VectorShape> parseShapeBlock(int startLine) {
    auto shape = std::make_shared<VectorShape>();
    std::vector<Token> toks;
    while (nextTokens(toks)) {
      const std::string& kw = toks[0].text;
      if (toks[0].quoted) fail(line_, "unexpected string " + shown(kw) + " in shape");
      if (kw == "end") {
        if (toks.size() != 1) fail(line_, "\"end\" takes nothing after it");
        if (shape->prims.empty()) fail(startLine, "shape has no primitives");
        for (const Primitive& pr : shape->prims) shape->bounds = shape->bounds.united(pr.bounds);
        if (shape->bounds.empty()) fail(startLine, "shape covers no area");
        noteBlock("shape", startLine);
        shape->svg = shapeSvg(*shape);
        return shape;
      }
      if (shape->prims.size() >= 20000) fail(line_, "too many primitives in one shape");
      countItem();
      shape->prims.push_back(primitive(toks));
    }
    fail(startLine, "unterminated shape (missing end)");
  }

  Primitive primitive(const std::vector<Token>& toks) {
    Primitive pr;
    const std::string& kw = toks[0].text;
    std::size_t i = 1;
    auto positional = [&](std::size_t n, const char* form) {
      for (std::size_t k = 0; k < n; ++k, ++i) {
        if (i >= toks.size() || toks[i].quoted || toks[i].text.find('=') != std::string::npos) {
          fail(line_, std::string("expected: ") + form);
        }
        pr.nums.push_back(number(toks[i].text));
      }
    };
    if (kw == "rect") {
      pr.kind = Primitive::Kind::Rect;
      positional(4, "rect X Y W H [r=R] ...");
      if (pr.nums[2] < 0 || pr.nums[3] < 0)
        fail(line_, "rect width and height must not be negative");
    } else if (kw == "ellipse") {
      pr.kind = Primitive::Kind::Ellipse;
      positional(4, "ellipse CX CY RX RY ...");
      if (pr.nums[2] < 0 || pr.nums[3] < 0) fail(line_, "ellipse radii must not be negative");
    } else if (kw == "circle") {
      pr.kind = Primitive::Kind::Ellipse;
      positional(3, "circle CX CY R ...");
      if (pr.nums[2] < 0) fail(line_, "circle radius must not be negative");
      pr.nums.push_back(pr.nums[2]);
    } else if (kw == "poly" || kw == "line") {
      const bool closed = kw == "poly";
      pr.kind = closed ? Primitive::Kind::Polygon : Primitive::Kind::Polyline;
      for (; i < toks.size() && !toks[i].quoted && toks[i].text.find('=') == std::string::npos;
           ++i) {
        const Point pt = point(toks[i].text);
        pr.nums.push_back(pt.x);
        pr.nums.push_back(pt.y);
      }
      const std::size_t need = closed ? 3 : 2;
      if (pr.nums.size() < 2 * need) {
        fail(line_, kw + " needs at least " + std::to_string(need) + " points X,Y");
      }
    } else if (kw == "path") {
      pr.kind = Primitive::Kind::Path;
      if (i >= toks.size() || !toks[i].quoted) fail(line_, "expected: path \"SVG PATH DATA\" ...");
      pr.pathData = toks[i++].text;
    } else {
      fail(line_, "unknown primitive " + shown(kw) + " in shape (missing end?)");
    }

    // Lines are stroked and unfilled unless told otherwise; the rest filled black.
    const bool isLine = pr.kind == Primitive::Kind::Polyline;
    pr.fill = isLine ? Paint{} : Paint{Paint::Kind::Solid, {0, 0, 0, 255}, {}, {}, {}};
    bool strokeGiven = false, widthGiven = false;
    for (; i < toks.size(); ++i) {
      const Token& t = toks[i];
      const std::size_t eq = t.text.find('=');
      if (t.quoted || eq == std::string::npos) {
        fail(line_,
             "unexpected " + shown(t.text) + " for " + kw + " (attributes look like fill=#f00)");
      }
      const std::string key = t.text.substr(0, eq);
      const std::string_view val = std::string_view(t.text).substr(eq + 1);
      if (key == "fill") {
        pr.fill = paint(val, "fill");
      } else if (key == "stroke") {
        pr.stroke = paint(val, "stroke");
        if (pr.stroke.kind != Paint::Kind::None && pr.stroke.kind != Paint::Kind::Solid) {
          fail(line_, "stroke must be a colour or none");
        }
        strokeGiven = true;
      } else if (key == "sw") {
        pr.strokeWidth = numberIn(val, 0, 10000, "stroke width");
        widthGiven = true;
      } else if (key == "opacity") {
        pr.opacity = numberIn(val, 0, 1, "opacity");
      } else if (key == "r" && pr.kind == Primitive::Kind::Rect) {
        pr.nums.push_back(numberIn(val, 0, kMaxCoordinate, "corner radius"));
      } else {
        fail(line_, "unknown attribute " + shown(key) + " for " + kw);
      }
    }
    if (isLine && !strokeGiven) pr.stroke = Paint{Paint::Kind::Solid, {0, 0, 0, 255}, {}, {}, {}};
    if (pr.stroke.kind != Paint::Kind::None && !widthGiven) pr.strokeWidth = 1;
    if (pr.kind == Primitive::Kind::Rect && pr.nums.size() > 5) fail(line_, "r given twice");

    const double grow = pr.stroke.kind == Paint::Kind::None ? 0 : pr.strokeWidth / 2;
    BoundsAcc acc;
    switch (pr.kind) {
      case Primitive::Kind::Rect:
        acc.add(pr.nums[0], pr.nums[1]);
        acc.add(pr.nums[0] + pr.nums[2], pr.nums[1] + pr.nums[3]);
        break;
      case Primitive::Kind::Ellipse:
        acc.add(pr.nums[0] - pr.nums[2], pr.nums[1] - pr.nums[3]);
        acc.add(pr.nums[0] + pr.nums[2], pr.nums[1] + pr.nums[3]);
        break;
      case Primitive::Kind::Polygon:
      case Primitive::Kind::Polyline:
        for (std::size_t k = 0; k + 1 < pr.nums.size(); k += 2) acc.add(pr.nums[k], pr.nums[k + 1]);
        break;
      case Primitive::Kind::Path:
        if (const std::string err = PathScanner(pr.pathData).scan(acc); !err.empty()) {
          fail(line_, err);
        }
        break;
    }
    pr.bounds = acc.rect(grow);
    return pr;
  }

  // --- SVG pictures --------------------------------------------------------

  std::shared_ptr<const SvgPicture> makePicture(std::string doc, std::string source,
                                                std::optional<Point> size, int line) const {
    const auto root = readSvgRoot(doc);
    if (!root) fail(line, source + " is not an SVG document");
    auto pic = std::make_shared<SvgPicture>();
    if (size) {
      pic->width = size->x;
      pic->height = size->y;
    } else if (const auto found = svgDocumentSize(*root)) {
      pic->width = found->first;
      pic->height = found->second;
    } else {
      fail(line, "svg needs size=W,H (" + source + " gives no width and height)");
    }
    pic->svg = std::move(doc);
    pic->source = std::move(source);
    return pic;
  }

  std::shared_ptr<const SvgPicture> loadSvgFile(const std::string& rel,
                                                std::optional<Point> size) const {
    if (rel.empty()) fail(line_, "svg file= needs a path");
    if (rel[0] == '/' || rel.find('\\') != std::string::npos ||
        rel.find(':') != std::string::npos) {
      fail(line_, "svg file path " + shown(rel) + " must be relative to the library folder");
    }
    for (std::size_t start = 0; start <= rel.size();) {
      std::size_t end = rel.find('/', start);
      if (end == std::string::npos) end = rel.size();
      if (rel.compare(start, end - start, "..") == 0 && end - start == 2) {
        fail(line_, "svg file path " + shown(rel) + " must not contain ..");
      }
      start = end + 1;
    }
    const fs::path full = state_.assetRoot / rel;
    std::error_code ec;
    const bool regular = fs::is_regular_file(full, ec);
    const auto bytes = regular ? fs::file_size(full, ec) : 0;
    if (!regular || ec) fail(line_, "cannot read svg file " + shown(rel));
    if (bytes > kMaxSvgFileBytes) {
      fail(line_, "svg file " + shown(rel) + " is larger than " +
                      std::to_string(kMaxSvgFileBytes >> 20) + " MB");
    }
    std::ifstream in(full, std::ios::binary);
    std::string doc(static_cast<std::size_t>(bytes), '\0');
    if (!in.read(doc.data(), static_cast<std::streamsize>(doc.size()))) {
      fail(line_, "cannot read svg file " + shown(rel));
    }
    return makePicture(std::move(doc), rel, size, line_);
  }

  // An inline SVG document: the raw lines up to a line holding only `end`.
  std::shared_ptr<const SvgPicture> parseSvgBlock(int startLine, std::optional<Point> size) {
    std::string doc;
    std::string_view line;
    while (nextLine(line)) {
      std::string_view trimmed = line;
      while (!trimmed.empty() && (trimmed.front() == ' ' || trimmed.front() == '\t')) {
        trimmed.remove_prefix(1);
      }
      while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '\t')) {
        trimmed.remove_suffix(1);
      }
      if (trimmed == "end") {
        noteBlock("inline svg", startLine);
        return makePicture(std::move(doc), file_ + ":" + std::to_string(startLine), size,
                           startLine);
      }
      if (doc.size() + line.size() > kMaxSvgFileBytes) fail(line_, "inline svg is too large");
      doc.append(line);
      doc += '\n';
    }
    fail(startLine, "unterminated inline svg (missing end)");
  }

  // Notes where a block started and ended, to explain a missing end that
  // made a block's end look like the symbol's.
  void noteBlock(const char* kind, int start) {
    blockKind_ = kind;
    blockStart_ = start;
    blockEnd_ = line_;
  }

  std::string_view text_;
  std::string file_;
  const char* blockKind_{""};
  int blockStart_{0};
  int blockEnd_{0};
  State& state_;
  std::size_t pos_{0};
  int line_{0};
};

// The most display objects one clip of `sym` builds for any one frame: itself
// and its placements live on that frame, a nested clip counting with
// `objects[target]`, the figure of its symbol. `edges` pairs placements that
// place symbols with their targets. Saturates instead of overflowing.
std::size_t objectsPerFrame(const Symbol& sym,
                            const std::vector<std::pair<std::size_t, std::size_t>>& edges,
                            const std::vector<std::size_t>& objects) {
  // 2^40, or a quarter of the address space where size_t is 32 bits.
  constexpr std::size_t kSaturated = static_cast<std::size_t>(
      std::min<std::uint64_t>(std::uint64_t{1} << 40, std::numeric_limits<std::size_t>::max() / 4));
  std::vector<std::size_t> weight(sym.placements.size(), 1);
  for (const auto& [placement, target] : edges) weight[placement] = objects[target];
  // Sweep over the frame ranges: +weight where a range starts, -weight after it ends.
  std::vector<std::pair<int, std::int64_t>> changes;
  changes.reserve(2 * weight.size());
  for (std::size_t i = 0; i < weight.size(); ++i) {
    const auto w = static_cast<std::int64_t>(std::min(weight[i], kSaturated));
    changes.emplace_back(sym.placements[i].first, w);
    changes.emplace_back(sym.placements[i].last + 1, -w);
  }
  std::sort(changes.begin(), changes.end());
  std::int64_t live = 0;
  std::int64_t most = 0;
  for (const auto& [frame, change] : changes) {
    live += change;
    most = std::max(most, live);
  }
  return 1 + static_cast<std::size_t>(
                 std::min<std::uint64_t>(static_cast<std::uint64_t>(most), kSaturated));
}

}  // namespace

// ---------------------------------------------------------------------------
// LibraryLoader

LibraryLoader::LibraryLoader(fs::path assetRoot) : state_{std::make_unique<State>()} {
  state_->assetRoot = std::move(assetRoot);
}

LibraryLoader::~LibraryLoader() = default;

void LibraryLoader::addString(std::string_view text, const std::string& fileName) {
  if (++state_->files > kMaxLibraryFiles) throw LibraryError(fileName, 0, "too many library files");
  state_->bytes += text.size();
  if (state_->bytes > kMaxLibraryBytes) throw LibraryError(fileName, 0, "library is too large");
  FileParser(text, fileName, *state_).run();
}

void LibraryLoader::addFile(const fs::path& path, const std::string& fileName) {
  std::error_code ec;
  const bool regular = fs::is_regular_file(path, ec);
  const auto bytes = regular ? fs::file_size(path, ec) : 0;
  if (!regular || ec) throw LibraryError(fileName, 0, "cannot read file");
  if (bytes > kMaxLibraryFileBytes) {
    throw LibraryError(fileName, 0,
                       "file is larger than " + std::to_string(kMaxLibraryFileBytes >> 20) + " MB");
  }
  std::ifstream in(path, std::ios::binary);
  std::string text(static_cast<std::size_t>(bytes), '\0');
  if (!in.read(text.data(), static_cast<std::streamsize>(text.size()))) {
    throw LibraryError(fileName, 0, "cannot read file");
  }
  addString(text, fileName);
}

Library LibraryLoader::finish() {
  State& st = *state_;
  const std::size_t n = st.symbols.size();
  // Resolve references by name, in file order so the first problem is reported.
  std::vector<std::vector<std::pair<std::size_t, std::size_t>>> edges(n);  // (placement, target)
  for (std::size_t s = 0; s < n; ++s) {
    const State::Parsed& ps = st.symbols[s];
    for (std::size_t i = 0; i < ps.refs.size(); ++i) {
      if (ps.refs[i].empty()) continue;
      const auto it = st.byName.find(ps.refs[i]);
      if (it == st.byName.end()) {
        throw LibraryError(ps.symbol->file, ps.symbol->placements[i].line,
                           "unknown symbol " + shown(ps.refs[i]) + " in place");
      }
      edges[s].emplace_back(i, it->second);
    }
  }

  // Depth-first walk without recursion: finds cycles and measures nesting.
  enum class Mark : std::uint8_t { New, Open, Done };
  std::vector<Mark> mark(n, Mark::New);
  std::vector<int> depth(n, 1);
  std::vector<std::size_t> objects(n, 1);
  struct Frame {
    std::size_t sym;
    std::size_t edge;
  };
  std::vector<Frame> stack;
  for (std::size_t root = 0; root < n; ++root) {
    if (mark[root] != Mark::New) continue;
    stack.push_back({root, 0});
    mark[root] = Mark::Open;
    while (!stack.empty()) {
      Frame& f = stack.back();
      if (f.edge == edges[f.sym].size()) {
        mark[f.sym] = Mark::Done;
        for (const auto& e : edges[f.sym])
          depth[f.sym] = std::max(depth[f.sym], depth[e.second] + 1);
        if (depth[f.sym] > kMaxClipNesting) {
          const Symbol& sym = *st.symbols[f.sym].symbol;
          throw LibraryError(sym.file, sym.line,
                             "symbol " + shown(sym.name) + " nests clips more than " +
                                 std::to_string(kMaxClipNesting) + " deep");
        }
        objects[f.sym] = objectsPerFrame(*st.symbols[f.sym].symbol, edges[f.sym], objects);
        if (objects[f.sym] > kMaxClipObjects) {
          const Symbol& sym = *st.symbols[f.sym].symbol;
          throw LibraryError(sym.file, sym.line,
                             "symbol " + shown(sym.name) + " builds more than " +
                                 std::to_string(kMaxClipObjects) +
                                 " objects in one frame, its clips' objects included");
        }
        stack.pop_back();
        continue;
      }
      const auto [placement, target] = edges[f.sym][f.edge++];
      if (mark[target] == Mark::Open) {
        std::string cycle;
        auto from = std::find_if(stack.begin(), stack.end(), [&, target = target](const Frame& fr) {
          return fr.sym == target;
        });
        for (auto it = from; it != stack.end(); ++it) {
          cycle += st.symbols[it->sym].symbol->name + " places ";
        }
        cycle += st.symbols[target].symbol->name;
        const Symbol& sym = *st.symbols[f.sym].symbol;
        throw LibraryError(sym.file, sym.placements[placement].line, "symbol cycle: " + cycle);
      }
      if (mark[target] == Mark::New) {
        mark[target] = Mark::Open;
        stack.push_back({target, 0});
      }
    }
  }

  Library lib;
  for (std::size_t s = 0; s < n; ++s) {
    for (const auto& [placement, target] : edges[s]) {
      st.symbols[s].symbol->placements[placement].symbol = st.symbols[target].symbol;
    }
  }
  for (const State::Parsed& ps : st.symbols) lib.add(ps.symbol);
  fs::path root = std::move(st.assetRoot);
  st = State{};
  st.assetRoot = std::move(root);
  return lib;
}

// ---------------------------------------------------------------------------
// Convenience entry points

Library loadLibraryFolder(const fs::path& folder) {
  const std::string shown = folder.generic_string();
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) throw LibraryError(shown, 0, "not a folder");
  std::vector<std::pair<std::string, fs::path>> files;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code fec;
    if (it->path().extension() != ".clips" || !it->is_regular_file(fec)) continue;
    if (files.size() >= kMaxLibraryFiles) throw LibraryError(shown, 0, "too many library files");
    files.emplace_back(fs::relative(it->path(), folder, fec).generic_string(), it->path());
  }
  if (ec) throw LibraryError(shown, 0, "cannot list folder: " + ec.message());
  std::sort(files.begin(), files.end());
  LibraryLoader loader(folder);
  for (const auto& [name, path] : files) loader.addFile(path, name);
  return loader.finish();
}

Library loadLibraryFile(const fs::path& file) {
  LibraryLoader loader(file.parent_path());
  loader.addFile(file, file.generic_string());
  return loader.finish();
}

Library loadLibraryString(std::string_view text, const std::string& fileName,
                          const fs::path& assetRoot) {
  LibraryLoader loader(assetRoot);
  loader.addString(text, fileName);
  return loader.finish();
}

}  // namespace kh
