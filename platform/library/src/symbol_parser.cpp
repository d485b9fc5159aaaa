/*
 * Turns the text of one library file into symbols appended to the shared loader state. run hands
 * each symbol line to parseSymbol, which reads on to the matching end; parsePlacement handles one
 * placement and, for shapes and inline SVG, pulls further lines from the same lexer, so line_
 * moves while it works. Placements gather by layer until finishSymbol flattens them into the
 * symbol. Names of placed symbols are only recorded, not looked up. Errors go through fail, and
 * the code after such a call relies on it not returning.
 */
#include "symbol_parser.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>
#include <utility>
#include <vector>

#include "kh/platform/library/svg_root.h"
#include "kh/platform/runtime/number_text.h"
#include "kh/platform/runtime/shape_svg.h"
#include "kh/platform/runtime/sound_player.h"
#include "loader_lexer.h"
#include "loader_limits.h"
#include "path_scanner.h"

namespace kh::detail {

namespace fs = std::filesystem;

namespace {

using State = LibraryLoader::State;

// Finds the picture size in an SVG document's root element: its width and
// height attributes or, failing those, its viewBox.
std::optional<std::pair<double, double>> svgDocumentSize(const SvgRootElement& root) {
  // A missing attribute reads as empty text, the same as one given with nothing in it.
  auto attr = [&](std::string_view name) -> std::string_view {
    const std::string* value = root.attribute(name);
    return value ? std::string_view{*value} : std::string_view{};
  };
  // Accepts a positive number that is bare or followed by exactly `px`: `120px` gives 120, while
  // `100%` or `5em` is refused, which sends the caller on to the viewBox.
  auto number = [](std::string_view s, double& out) {
    const char* end = s.data() + s.size();
    const auto r = readDouble(s.data(), end, out);
    return r.ec == std::errc{} && std::isfinite(out) && out > 0 && out <= kMaxCoordinate &&
           (r.ptr == end || std::string_view(r.ptr, static_cast<std::size_t>(end - r.ptr)) == "px");
  };
  double w = 0, h = 0;
  // Both must be usable. If just one is, the pair comes from the viewBox instead of mixing the two
  // sources.
  if (number(attr("width"), w) && number(attr("height"), h)) return std::pair{w, h};
  std::string boxText(attr("viewBox"));
  // A viewBox may separate its numbers with commas, which stream extraction would stop at.
  // `0,0,64,32` becomes four spaced numbers and gives 64 by 32; the first two are read just to get
  // past them.
  std::replace(boxText.begin(), boxText.end(), ',', ' ');
  std::istringstream box{boxText};
  double bx = 0, by = 0;
  if (box >> bx >> by >> w >> h && std::isfinite(w) && std::isfinite(h) && w > 0 && h > 0 &&
      w <= kMaxCoordinate && h <= kMaxCoordinate) {
    return std::pair{w, h};
  }
  return std::nullopt;
}

// Parses one file's text into symbols.
class FileParser : LineLexer {
 public:
  FileParser(std::string_view text, std::string file, State& state)
      : LineLexer{text, std::move(file)}, state_{state} {}

  void run() {
    if (text_.size() > kMaxLibraryFileBytes) {
      fail(0, "file is larger than " + std::to_string(kMaxLibraryFileBytes >> 20) + " MB");
    }
    std::vector<Token> toks;
    // toks[0] is used without a check, so this relies on nextTokens giving at least one token
    // whenever it returns true.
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
        // These words are valid inside a symbol, so the message tells a misplaced line, for
        // instance one after a stray end, from a misspelt keyword.
        fail(line_, shown(kw) + " outside a symbol");
      } else {
        fail(line_, "unknown keyword " + shown(kw));
      }
    }
  }

 private:
  // placements and refs run in parallel: entry i of refs is the symbol name that placement i
  // shows, or empty when it is not a `place`. They must grow together, because finishSymbol walks
  // them with one index.
  struct Layer {
    std::string name;
    std::vector<Placement> placements;
    std::vector<std::string> refs;
    std::optional<Rect> clip;  // given where the layer first appears
    int line{0};
  };

  // The count lives in the loader state, so the limit covers everything parsed into that state and
  // not just this file. Labels, placements, added keys and shape primitives all count.
  void countItem() {
    if (++state_.items > kMaxItems) fail(line_, "library has too many items");
  }

  // --- values --------------------------------------------------------------

  double number(std::string_view s) const {
    double v = 0;
    const char* first = s.data();
    const char* last = s.data() + s.size();
    const bool plus = !s.empty() && s[0] == '+';  // from_chars takes no plus sign
    if (plus) ++first;
    // Looking at the first character keeps out words such as `inf` and `nan`, which from_chars
    // would accept. A minus after a stripped plus is refused as well, so `+-5` is an error. `-inf`
    // gets past this test and is caught by isfinite below.
    const bool looksNumeric =
        first < last && (isDigit(*first) || *first == '.' || (*first == '-' && !plus));
    // The whole text must be used up, so `12px` is a bad number here. The empty result is a
    // placeholder; the test below fails on looksNumeric before reading it.
    const auto r = looksNumeric ? readDouble(first, last, v) : std::from_chars_result{};
    if (!looksNumeric || r.ec != std::errc{} || r.ptr != last || !std::isfinite(v)) {
      fail(line_, "bad number " + shown(s));
    }
    if (std::fabs(v) > kMaxCoordinate) fail(line_, "number out of range " + shown(s));
    return v;
  }

  // Both limits are included. number has already refused values that are not finite, so the two
  // comparisons settle the matter.
  double numberIn(std::string_view s, double lo, double hi, const char* what) const {
    const double v = number(s);
    if (v < lo || v > hi) {
      fail(line_, std::string(what) + " must be between " + num(lo) + " and " + num(hi));
    }
    return v;
  }

  // Requiring a digit first rules out signs, so the result is never negative. Trailing text, as in
  // `3.5`, and values too large for an int fail too.
  int integer(std::string_view s, const char* what) const {
    int v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || !isDigit(s[0]) || r.ec != std::errc{} || r.ptr != s.data() + s.size()) {
      fail(line_, std::string("bad ") + what + " " + shown(s));
    }
    return v;
  }

  // There must be exactly one comma: `10,20` gives x 10 and y 20, while `10` and `1,2,3` are
  // errors. An empty half is refused by number.
  Point point(std::string_view s) const {
    const std::size_t comma = s.find(',');
    if (comma == std::string_view::npos || s.find(',', comma + 1) != std::string_view::npos) {
      fail(line_, "bad point " + shown(s) + " (expected X,Y)");
    }
    return {number(s.substr(0, comma)), number(s.substr(comma + 1))};
  }

  // X,Y,W,H with a positive width and height.
  Rect rectangle(std::string_view s, const char* what) const {
    // The first three numbers must each end at a comma and the fourth takes the rest, where a
    // further comma is an error. `1,2,3` fails at the third number, `1,2,3,4,5` at the fourth.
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
    // The length is tested first, so the index into s and the iterator past the `#` below are
    // valid even for empty text.
    const bool sized = s.size() == 4 || s.size() == 5 || s.size() == 7 || s.size() == 9;
    if (!sized || s[0] != '#' ||
        !std::all_of(s.begin() + 1, s.end(), [&](char c) { return hex(c) >= 0; })) {
      fail(line_, "bad colour " + shown(s));
    }
    auto at = [&](std::size_t i) {
      return static_cast<std::uint8_t>(hex(s[i]) * 16 + hex(s[i + 1]));
    };
    if (s.size() <= 5) {  // #rgb or #rgba: each digit doubled
      // Multiplying by 17 equals writing the digit twice: `8` gives 136, which is 0x88, and `f`
      // gives 255. Without an alpha digit the colour is opaque.
      auto dbl = [&](std::size_t i) { return static_cast<std::uint8_t>(hex(s[i]) * 17); };
      return {dbl(1), dbl(2), dbl(3), s.size() == 5 ? dbl(4) : std::uint8_t{255}};
    }
    return {at(1), at(3), at(5), s.size() == 9 ? at(7) : std::uint8_t{255}};
  }

  // Reads `none`, a colour or a gradient. `none` returns a default Paint, the same value primitive
  // uses for an unfilled line. `what` names the attribute in errors.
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
    // Both prefixes are seven characters long and the closing bracket makes eight. The test for
    // that bracket has passed, so s holds at least eight characters and the subtraction cannot
    // wrap.
    std::string_view inner = s.substr(7, s.size() - 8);
    // Splitting stops one part beyond the expected number, which is enough to notice a surplus
    // without cutting up a long list. Empty parts are kept here and refused later by number or
    // color.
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
      // A radial gradient has no second point, so the x of p2 carries the radius and its y stays
      // 0.
      p.p2 = {numberIn(parts[2], 0, kMaxCoordinate, "gradient radius"), 0};
    }
    // The colours are the last two parts in either form: parts 4 and 5 for linear, 3 and 4 for
    // radial.
    p.from = color(parts[expected - 2]);
    p.to = color(parts[expected - 1]);
    return p;
  }

  // A quoted token is refused even when its text would make a valid name.
  std::string name(const Token& t, const char* what) const {
    if (t.quoted || !isIdentifier(t.text)) {
      fail(line_, std::string("bad ") + what + " " + shown(t.text) +
                      " (use letters, digits and _, starting with a letter or _)");
    }
    return t.text;
  }

  // Looks at the first character only, which is enough to tell a range from a name, as names
  // cannot start with a digit. `5x` therefore counts as a range and gets its error from range.
  static bool isRange(const Token& t) {
    return !t.quoted && !t.text.empty() && (t.text == "*" || isDigit(t.text[0]));
  }

  // Sets first and last, counted from 1 with both ends included: `3-8` gives 3 and 8, `5` gives 5
  // and 5, and `*` gives 1 and the frame count. `3-` fails because integer refuses empty text.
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
    // Reads one symbol from its head line to its `end`. The symbol is built locally and enters the
    // state in finishSymbol, so an error halfway leaves no partial symbol there.
    if (head.size() != 2) fail(line_, "expected: symbol NAME");
    auto sym = std::make_shared<Symbol>();
    sym->name = name(head[1], "symbol name");
    sym->file = file_;
    sym->line = line_;
    // byName covers everything already in the state, so a clash with a symbol from another file is
    // found too. Checking before the body is read puts the error on the second definition's head
    // line.
    if (const auto it = state_.byName.find(sym->name); it != state_.byName.end()) {
      const Symbol& other = *state_.symbols[it->second].symbol;
      fail(line_, "duplicate symbol " + shown(sym->name) + " (first defined at " + other.file +
                      ":" + std::to_string(other.line) + ")");
    }
    if (state_.symbols.size() >= kMaxSymbols) fail(line_, "too many symbols");

    std::vector<Layer> layers;
    // Maps a layer's name to its place in layers. Indexes are kept rather than pointers because
    // the vector may move its elements as it grows.
    std::map<std::string, std::size_t, std::less<>> layerIndex;
    std::size_t layer = 0;      // index into layers of the current one
    bool frozenFrames = false;  // set once labels or placements appear
    bool framesGiven = false;
    // The placement that `key` lines extend: layer index and position.
    std::optional<std::pair<std::size_t, std::size_t>> keyTarget;
    std::vector<Token> toks;
    // Placements before the first `layer` line go to an unnamed layer made on demand at index 0.
    // It is not entered in layerIndex, so a later `layer` line cannot return to it.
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
      // Another keyword ends the run of `key` lines, so keys extend just the placement above them.
      // The lines of a shape or inline SVG are consumed inside parsePlacement and do not pass
      // here, so `key` may follow the block's end.
      if (kw != "key") keyTarget.reset();
      if (kw == "symbol") {
        fail(line_, "symbol starts inside symbol " + shown(sym->name) + " (missing end?)");
      } else if (kw == "frames") {
        if (toks.size() != 2) fail(line_, "expected: frames N");
        if (framesGiven) fail(line_, "frames given twice");
        // Labels and ranges are checked against the frame count as they are read, and `*` is
        // replaced by it. A later change would leave them out of step.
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
        // layers.size() is the index the new layer is about to get, so the push below must come
        // straight after. For a known name the stored index is left alone, and later placements
        // join that layer at its old position.
        const auto [it, added] = layerIndex.try_emplace(lname, layers.size());
        if (added) {
          layers.push_back({lname, {}, {}, clip, line_});
        } else if (clip && clip != layers[it->second].clip) {
          // Reopening a layer without a clip, or with the same one, is fine. Adding a clip to a
          // layer that first appeared without one is refused, since its earlier placements were
          // stored unclipped.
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
        // Starts at 0 because the word `key` is itself read by motion, which opens the new key.
        // One line may therefore hold several keys, as in `key 5 at 0,0 key 9 at 10,0`.
        std::size_t i = 0;
        while (i < toks.size()) parseMotion(toks, i, p);
      } else if (kw == "place" || kw == "shape" || kw == "svg" || kw == "text" || kw == "emoji") {
        frozenFrames = true;
        Layer& l = currentLayer();
        if (++placements > 20000) fail(line_, "too many placements in one symbol");
        std::string ref;
        Placement p = parsePlacement(toks, sym->frames, ref);
        // The clip is copied into the placement because layers disappear when the symbol is
        // finished.
        p.clip = l.clip;
        countItem();
        l.placements.push_back(std::move(p));
        l.refs.push_back(std::move(ref));
        // Positions are stored instead of a pointer, as later pushes could move the placement.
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
    // Properties may come in either order, and a repeated one replaces the earlier value.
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
    // A press that neither sounds nor swings would do nothing, so `swing=0` without a sound is
    // refused too.
    if (f.sound.empty() && f.swing == 0) fail(line_, "press needs sound=NAME or swing=DEGREES");
    return f;
  }

  // Joins the layers in order of first appearance. If A is opened, then B, then A again, the
  // placements of both A parts come before those of B. parsed.refs stays in step with the symbol's
  // placements.
  void finishSymbol(const std::shared_ptr<Symbol>& sym, std::vector<Layer>& layers) {
    State::Parsed parsed;
    for (Layer& l : layers) {
      for (std::size_t i = 0; i < l.placements.size(); ++i) {
        sym->placements.push_back(std::move(l.placements[i]));
        parsed.refs.push_back(std::move(l.refs[i]));
      }
    }
    // The stable sort keeps labels on the same frame in the order they were written.
    std::stable_sort(sym->labels.begin(), sym->labels.end(),
                     [](const FrameLabel& a, const FrameLabel& b) { return a.frame < b.frame; });
    parsed.symbol = sym;
    // The size before the push is the new symbol's index, so this line must stay ahead of
    // push_back.
    state_.byName.emplace(sym->name, state_.symbols.size());
    state_.symbols.push_back(std::move(parsed));
  }

  // --- placements ----------------------------------------------------------

  // Reads a motion property (or `key N`, which starts a new key) at toks[i].
  // Returns false when toks[i] is no motion property.
  bool motion(const std::vector<Token>& toks, std::size_t& i, Placement& p) {
    // On success i ends just past the property and its value. When the result is false i is
    // unchanged, and parsePlacement can try the same token as something else.
    const Token& t = toks[i];
    if (t.quoted) return false;
    // Moves i onto the value, and the increment at the end of motion steps past it. t was bound
    // before, so it still names the property.
    auto value = [&]() -> const std::string& {
      if (i + 1 >= toks.size() || toks[i + 1].quoted) fail(line_, shown(t.text) + " needs a value");
      return toks[++i].text;
    };
    // Properties apply to the newest key. The reference becomes invalid once a key is pushed, so
    // the `key` branch finishes with k before its push_back.
    PlaceKey& k = p.keys.back();
    if (t.text == "at") {
      const Point pt = point(value());
      k.props.x = pt.x;
      k.props.y = pt.y;
    } else if (t.text == "scale") {
      const std::string& v = value();
      if (v.find(',') == std::string::npos) {
        // One number scales both axes: `scale 2` sets 2 and 2, `scale 2,0.5` sets them apart.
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
      // The easing is not copied with the properties, so a new key starts with the default of
      // PlaceKey until `ease` is given.
      next.props = k.props;  // unset properties carry over
      if (!p.covers(next.frame)) {
        fail(line_, "key " + v + " outside the frame range " + std::to_string(p.first) + "-" +
                        std::to_string(p.last));
      }
      // Frames must strictly increase. The first key sits on the first frame of the range, so for
      // the range 5-10 `key 5` is refused and `key 6` is the earliest allowed.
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
    // motion either advances i or ends in this error, which is what lets the caller's loop finish.
    if (!motion(toks, i, p)) fail(line_, "unknown property " + shown(toks[i].text) + " for key");
  }

  // Reads names, range and properties from the line's tokens, and only then the block that may
  // follow. `ref` receives the placed symbol's name and is left untouched for other kinds.
  Placement parsePlacement(const std::vector<Token>& toks, int frames, std::string& ref) {
    Placement p;
    // Saved at once, because reading a shape or inline SVG moves line_ on to the block's end.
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
    // `place hero 1-10` places hero without an instance name, while `place left hero 1-10` places
    // hero as left. Further names stop the loop and are reported as a bad range.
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
    // The opening key holds the properties given before the first `key`. motion takes keys.back()
    // without a check, so this must come before the loop.
    p.keys.push_back(PlaceKey{p.first, {}, Ease::Linear});

    std::optional<std::string> svgFile;
    std::optional<Point> svgSize;
    std::optional<std::string> str;
    double emojiSize = 32;
    while (i < toks.size()) {
      // Motion properties are tried first and work for all kinds. What is left is a string or a
      // property belonging to the kind.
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
      // Once a second key exists, an unquoted word here cannot belong to it, because the kind's
      // own properties hold for the whole placement. The error says to move them forward.
      if (p.keys.size() > 1) {
        fail(line_, "unknown property " + shown(t.text) + " for key (put " + kw +
                        " properties before the first key)");
      }
      const std::size_t eq = t.text.find('=');
      const std::string key = t.text.substr(0, eq);
      const std::string_view val =
          eq == std::string::npos ? std::string_view{} : std::string_view(t.text).substr(eq + 1);
      const bool hasValue = eq != std::string::npos;
      // `wrap` is the one property written without a value, so `wrap=1` falls through to the
      // unknown property error.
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
        // With `file=` no block follows. Without it, the next lines up to `end` are taken as the
        // document.
        p.svg = svgFile ? loadSvgFile(*svgFile, svgSize) : parseSvgBlock(p.line, svgSize);
        break;
      case Placement::Kind::Text:
        // Text may be left out and is then empty, unlike an emoji, which must have glyphs.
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
    // Collects primitives until `end`, then joins their bounds. Empty shapes and those covering no
    // area are reported at the line where the shape starts, since no single primitive is to blame.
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
        // Must run while line_ is still on the `end` line, as that is the number it records.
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

  // Turns one line into a primitive in three steps: geometry by keyword, then attributes, then
  // defaults and bounds. The bounds come last because they depend on the final stroke.
  Primitive primitive(const std::vector<Token>& toks) {
    Primitive pr;
    const std::string& kw = toks[0].text;
    std::size_t i = 1;
    // Reads n plain numbers and leaves i at the first token after them, where the attribute loop
    // carries on. A token with `=` ends the geometry early and brings up the expected form.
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
      // A circle is stored as an ellipse with equal radii: `circle 50 50 20` becomes 50, 50, 20,
      // 20.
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
      // Each point adds two numbers, so a polygon needs at least six and a line four.
      const std::size_t need = closed ? 3 : 2;
      if (pr.nums.size() < 2 * need) {
        fail(line_, kw + " needs at least " + std::to_string(need) + " points X,Y");
      }
    } else if (kw == "path") {
      pr.kind = Primitive::Kind::Path;
      if (i >= toks.size() || !toks[i].quoted) fail(line_, "expected: path \"SVG PATH DATA\" ...");
      // The data is just stored here; its syntax is checked when the bounds are worked out below.
      pr.pathData = toks[i++].text;
    } else {
      fail(line_, "unknown primitive " + shown(kw) + " in shape (missing end?)");
    }

    // Lines are stroked and unfilled unless told otherwise; the rest filled black.
    const bool isLine = pr.kind == Primitive::Kind::Polyline;
    // The fill default is set before the attributes so that `fill=` can replace it. The stroke
    // default waits until after them, so that `stroke=none` on a line is respected.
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
        // The corner radius becomes a fifth number after X, Y, W and H. A rect with more than five
        // was therefore given `r` twice, which is checked after the loop.
        pr.nums.push_back(numberIn(val, 0, kMaxCoordinate, "corner radius"));
      } else {
        fail(line_, "unknown attribute " + shown(key) + " for " + kw);
      }
    }
    if (isLine && !strokeGiven) pr.stroke = Paint{Paint::Kind::Solid, {0, 0, 0, 255}, {}, {}, {}};
    // A visible stroke without `sw` is one unit wide, while an explicit `sw=0` is kept.
    if (pr.stroke.kind != Paint::Kind::None && !widthGiven) pr.strokeWidth = 1;
    if (pr.kind == Primitive::Kind::Rect && pr.nums.size() > 5) fail(line_, "r given twice");

    // A stroke is centred on the outline, so half its width lies outside. `rect 10 10 100 50` with
    // `sw=4` and a stroke gets a grow of 2 and the bounds 8, 8, 104, 54.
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
    // The root keeps its own copies of the attributes. The document is still moved only after the
    // size has been found, and source only after the errors that quote it.
    const auto root = readSvgRoot(doc);
    if (!root) fail(line, source + " is not an SVG document");
    auto pic = std::make_shared<SvgPicture>();
    // A size given in the library wins, and the document's own size is then not looked at.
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
    // Refuses a leading slash, and backslashes and colons anywhere, which covers Windows
    // separators and drive letters.
    if (rel[0] == '/' || rel.find('\\') != std::string::npos ||
        rel.find(':') != std::string::npos) {
      fail(line_, "svg file path " + shown(rel) + " must be relative to the library folder");
    }
    // Compares whole parts between slashes, so `a/../b` is refused but `a..b/c` is not. The loop
    // ends because the last part sets start to one past the size.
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
    // The size is asked for only when the file is regular, and it is held to the limit before a
    // buffer of that size is made.
    const auto bytes = regular ? fs::file_size(full, ec) : 0;
    if (!regular || ec) fail(line_, "cannot read svg file " + shown(rel));
    if (bytes > kMaxSvgFileBytes) {
      fail(line_, "svg file " + shown(rel) + " is larger than " +
                      std::to_string(kMaxSvgFileBytes >> 20) + " MB");
    }
    // Binary mode keeps the byte count equal to file_size; converted line ends could make the read
    // come up short. A short read counts as a failure.
    std::ifstream in(full, std::ios::binary);
    std::string doc(static_cast<std::size_t>(bytes), '\0');
    if (!in.read(doc.data(), static_cast<std::streamsize>(doc.size()))) {
      fail(line_, "cannot read svg file " + shown(rel));
    }
    return makePicture(std::move(doc), rel, size, line_);
  }

  // An inline SVG document: the raw lines up to a line holding only `end`.
  std::shared_ptr<const SvgPicture> parseSvgBlock(int startLine, std::optional<Point> size) {
    // Lines are trimmed only to look for `end` and are stored with their indentation. A document
    // line holding nothing but `end` would therefore close the block.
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
        // The picture's source is the library file with the block's first line, which later errors
        // can quote.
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
    // Keeps the pointer itself, so kind must outlive the parser; the callers pass string literals.
    blockKind_ = kind;
    blockStart_ = start;
    blockEnd_ = line_;
  }

  const char* blockKind_{""};
  int blockStart_{0};
  // Zero means that no block has closed since the symbol's latest line began.
  int blockEnd_{0};
  State& state_;
};

}  // namespace

// The parser lives for this one call and refers to the state rather than copying it. Symbols
// finished before a failing line have already been added.
void parseLibraryText(std::string_view text, std::string file, LibraryLoader::State& state) {
  FileParser(text, std::move(file), state).run();
}

}  // namespace kh::detail
