/*
 * Parses a text script into commands and runs them in order against a ScriptHost, counting passes
 * and failures. runLine() sends `expect` and `print` to query() and known actions to doAction(),
 * which feeds input to the host's stage and usually advances its clock by frames, so that later
 * lines see the effect. Errors travel back as texts, where an empty one means success, and end in
 * fail(), which counts and prints them. A failed line does not stop the script.
 */
#include "kh/platform/script/script.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <sstream>

#include "kh/platform/runtime/key_focus.h"

namespace kh {

namespace {

constexpr size_t kMaxLine = 4096;

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

std::vector<std::string> words(std::string_view s) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    size_t j = i;
    while (j < s.size() && s[j] != ' ' && s[j] != '\t') ++j;
    if (j > i) out.emplace_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

bool parseInt(std::string_view s, std::int64_t& out) {
  // Twelve characters at most keep the value far inside 64 bits, so the loop needs no overflow
  // check.
  if (s.empty() || s.size() > 12) return false;
  std::int64_t v = 0;
  size_t i = 0;
  const bool neg = s[0] == '-';
  if (neg) i = 1;
  if (i == s.size()) return false;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  out = neg ? -v : v;
  return true;
}

bool parseNumber(std::string_view s, double& out) {
  if (s.empty() || s.size() > 32) return false;
  std::string copy(s);
  char* end = nullptr;
  out = std::strtod(copy.c_str(), &end);
  // The whole word must be consumed, so "12px" fails even though strtod reads 12 from it; "inf"
  // and "nan" parse but are turned away as not finite.
  return end == copy.c_str() + copy.size() && std::isfinite(out);
}

std::string yesNo(bool b) { return b ? "yes" : "no"; }

Rect shownPart(const DisplayObject& obj) {
  const Rect b = Stage::visibleStageBounds(obj);
  const double l = std::max(0.0, b.x);
  const double t = std::max(0.0, b.y);
  // Cuts the visible bounds to the stage. An object wholly outside gets a zero or negative size:
  // bounds from x = -30 to -10 give l = 0 and a width of -10.
  return {l, t, std::min(Stage::kWidth, b.right()) - l, std::min(Stage::kHeight, b.bottom()) - t};
}

// Instance names from `base` (exclusive) down to `o`; empty when `o` is not
// inside `base`.
std::string pathFrom(const DisplayObject* base, const DisplayObject* o) {
  std::string out;
  for (; o != nullptr && o != base; o = o->parent()) {
    out = o->name + (out.empty() ? "" : "." + out);
  }
  // Running out of parents before meeting `base` means `o` is outside it. When `o` is `base`
  // itself the path is empty too, so callers cannot tell the two apart.
  return o == base ? out : std::string();
}

std::optional<FocusKey> focusKeyNamed(std::string_view name) {
  if (name == "tab") return FocusKey::Tab;
  if (name == "shift-tab") return FocusKey::ShiftTab;
  if (name == "left") return FocusKey::Left;
  if (name == "right") return FocusKey::Right;
  if (name == "up") return FocusKey::Up;
  if (name == "down") return FocusKey::Down;
  if (name == "enter") return FocusKey::Enter;
  return std::nullopt;
}

}  // namespace

std::vector<ScriptLine> parseScript(std::string_view text) {
  std::vector<ScriptLine> lines;
  int number = 0;
  size_t pos = 0;
  // The `<=` makes an empty text yield one blank line, and "a\n" yield two lines, the second
  // blank.
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    // The cut comes before comment stripping. `pos` still moves past the real line end, so the
    // rest of a long line is dropped and not read as another command.
    std::string_view raw = text.substr(pos, std::min(end - pos, kMaxLine));
    ++number;
    pos = end + 1;
    if (const size_t hash = raw.find('#'); hash != std::string_view::npos)
      raw = raw.substr(0, hash);
    raw = trim(raw);
    ScriptLine line;
    line.line = number;
    line.text = std::string(raw);
    if (!raw.empty()) {
      std::string_view head = raw;
      // Splits at the first " = ", so the value may contain another: `expect text a.b = x = y`
      // expects "x = y". Comments are already gone, so a value cannot contain `#`.
      if (const size_t eq = raw.find(" = "); eq != std::string_view::npos) {
        head = raw.substr(0, eq);
        line.value = std::string(trim(raw.substr(eq + 3)));
        line.hasValue = true;
      } else if (raw.size() >= 2 && raw.substr(raw.size() - 2) == " =") {
        // Trimming has removed the space that followed the sign, so an empty value arrives as a
        // line ending in " =" and is missed by the search above.
        head = raw.substr(0, raw.size() - 2);
        line.hasValue = true;  // an empty expected value
      }
      auto w = words(head);
      // The trimmed line starts with a non-blank character and a split can only come after it, so
      // there is at least one word here.
      line.verb = w.front();
      line.args.assign(w.begin() + 1, w.end());
    }
    lines.push_back(std::move(line));
    if (end == text.size()) break;
  }
  return lines;
}

ScriptResult ScriptRunner::run(std::string_view scriptText) {
  for (const auto& line : parseScript(scriptText)) {
    if (!line.verb.empty()) runLine(line);
  }
  // The counts belong to the runner and are not reset, so a second run on the same runner adds to
  // the first.
  out_ << result_.passed << " passed, " << result_.failed << " failed\n";
  return result_;
}

bool ScriptRunner::fail(const ScriptLine& line, std::string_view what, std::string_view expected,
                        std::string_view got) {
  ++result_.failed;
  out_ << "FAIL line " << line.line << ": " << what << ": expected " << expected << ", got " << got
       << "\n";
  return false;
}

ObjectRef ScriptRunner::resolve(std::string_view path) {
  if (path.empty()) return nullptr;
  // Without a dot this is the whole path, so `level` alone gives the clip itself, while `level.a`
  // looks for "a" inside it. A leading `level` does not fall back to the root clip when there is
  // no live level.
  std::string_view first = path.substr(0, path.find('.'));
  ClipRef start;
  if (first == "level") {
    start = host_.levelClip();
    if (!start) return nullptr;
    if (first.size() == path.size()) return start;
    return start->find(path.substr(first.size() + 1));
  }
  start = host_.rootClip();
  return start ? start->find(path) : nullptr;
}

void ScriptRunner::frames(int n) {
  // The next frame time is read again on each pass, since every advance moves it on.
  for (int i = 0; i < n; ++i) host_.advanceTo(host_.stage().nextFrameUs());
}

void ScriptRunner::waitMs(std::int64_t ms) { host_.advanceTo(host_.stage().nowUs() + ms * 1000); }

std::optional<std::string> ScriptRunner::query(const ScriptLine& line, std::string& error) {
  const std::string& what = line.args.empty() ? std::string() : line.args[0];
  const std::string arg = line.args.size() > 1 ? line.args[1] : std::string();
  static const std::vector<std::string> pathChecks = {"label", "frame", "visible", "exists", "text",
                                                      "pos",   "glow",  "hand",    "tab"};
  if (std::find(pathChecks.begin(), pathChecks.end(), what) != pathChecks.end()) {
    if (line.args.size() != 2) {
      error = "expected `" + what + " PATH`";
      return std::nullopt;
    }
    ObjectRef obj = resolve(arg);
    // Answered before the null check, because here a path that does not resolve is a valid "no"
    // and not an error.
    if (what == "exists") return yesNo(obj != nullptr);
    if (!obj) {
      error = "path " + arg + " does not resolve";
      return std::nullopt;
    }
    if (what == "visible") return yesNo(obj->visibleOnStage() && obj->onStage());
    if (what == "hand") return yesNo(obj->buttonMode);
    if (what == "tab") return yesNo(obj->tabEnabled);
    if (what == "glow") {
      if (!obj->glow) return std::string("none");
      const Glow& g = *obj->glow;
      // Room for six hex digits and the terminator. A pure red glow with blur 4 and strength 2
      // reads "ff0000 4 2".
      char colour[8];
      std::snprintf(colour, sizeof colour, "%02x%02x%02x", g.color.r, g.color.g, g.color.b);
      return std::string(colour) + " " + std::to_string(std::lround(g.blur)) + " " +
             std::to_string(std::lround(g.strength));
    }
    if (what == "pos") {
      return std::to_string(std::lround(obj->x)) + "," + std::to_string(std::lround(obj->y));
    }
    if (what == "text") {
      if (obj->kind() != DisplayObject::Kind::Text) {
        error = arg + " is not a text field";
        return std::nullopt;
      }
      return static_cast<const TextField&>(*obj).text();
    }
    // Only `label` and `frame` are left at this point, and both need a clip.
    const Clip* clip = obj->asClip();
    if (!clip) {
      error = arg + " is not a clip";
      return std::nullopt;
    }
    return what == "label" ? clip->currentLabel() : std::to_string(clip->currentFrame());
  }
  if (what == "screen" && line.args.size() == 1) {
    ClipRef root = host_.rootClip();
    return root ? root->currentLabel() : std::string("none");
  }
  if (what == "locked" && line.args.size() == 1) {
    ClipRef root = host_.rootClip();
    // Either flag being off counts as locked; a missing root clip reads as "no".
    return yesNo(root && (!root->mouseEnabled || !root->mouseChildren));
  }
  if (what == "quit" && line.args.size() == 1) return yesNo(host_.hasQuit());
  if (what == "focus" && line.args.size() == 1) return focusText();
  if (what == "sparkles" && line.args.size() == 1) {
    int n = 0;
    for (const OverlayMark& m : host_.stage().focus().marks()) {
      n += m.kind == OverlayMark::Kind::Sparkle ? 1 : 0;
    }
    return std::to_string(n);
  }
  if (what.empty()) {
    error = "expected something to check";
    return std::nullopt;
  }
  // Whatever is not answered above goes to the host, including names such as `focus` when they
  // carry an extra word. Only the first word after the name is passed on.
  auto fact = host_.fact(what, arg);
  if (!fact) error = "unknown check \"" + what + (arg.empty() ? "" : " " + arg) + "\"";
  return fact;
}

std::optional<Point> ScriptRunner::pressPointOf(const ObjectRef& obj, std::string& error) {
  // Tested first so that an object off the stage gets a different error from one that is shown but
  // covered.
  if (shownPart(*obj).empty()) {
    error = "nothing of it is shown on the stage";
    return std::nullopt;
  }
  // The `kh::` prefix reaches the free function; without it the name would find this member.
  std::optional<Point> p = kh::pressPointOf(host_.stage(), *obj);
  if (!p) error = "no point of it is topmost";
  return p;
}

std::optional<Point> ScriptRunner::pressPoint(std::string_view path) {
  ObjectRef obj = resolve(path);
  if (!obj) return std::nullopt;
  std::string error;
  return pressPointOf(obj, error);
}

std::string ScriptRunner::focusText() {
  const KeyFocus& focus = host_.stage().focus();
  ObjectRef obj = focus.focused();
  bool ringShown = false;
  for (const OverlayMark& m : focus.marks()) ringShown |= m.kind == OverlayMark::Kind::Ring;
  if (!obj || !ringShown) return "none";
  // The level clip is tried before the root, so an object inside it is written as `level.NAME`, a
  // form resolve() accepts. An object under neither clip falls back to its own path.
  if (ClipRef level = host_.levelClip()) {
    if (std::string p = pathFrom(level.get(), obj.get()); !p.empty()) return "level." + p;
  }
  ClipRef root = host_.rootClip();
  std::string p = root ? pathFrom(root.get(), obj.get()) : std::string();
  return p.empty() ? obj->path() : p;
}

std::optional<std::string> ScriptRunner::value(std::string_view what) {
  // Going through the parser splits the words just as a script line would. A newline in `what`
  // produces more than one line and is refused.
  const std::vector<ScriptLine> lines = parseScript("print " + std::string{what});
  if (lines.size() != 1 || lines[0].verb != "print") return std::nullopt;
  std::string error;
  return query(lines[0], error);
}

std::string ScriptRunner::pressObject(const ObjectRef& obj, bool upToo) {
  std::string error;
  const std::optional<Point> p = pressPointOf(obj, error);
  if (!p) return error;
  Stage& stage = host_.stage();
  stage.pointerMove(p->x, p->y);
  stage.pointerDown(p->x, p->y);
  frames(1);
  // Without the release the pointer stays down, which is how `drag` picks up an item. The stage is
  // fetched again because the reference should not be kept across a frame step.
  if (upToo) {
    host_.stage().pointerUp(p->x, p->y);
    frames(1);
  }
  return {};
}

std::string ScriptRunner::doAction(const ScriptLine& line) {
  const auto& a = line.args;
  const std::string& v = line.verb;
  auto number = [&](size_t i, std::int64_t& out) { return i < a.size() && parseInt(a[i], out); };
  if (v == "press") {
    if (a.size() != 1) return "expected `press PATH`";
    ObjectRef obj = resolve(a[0]);
    if (!obj) return "path " + a[0] + " does not resolve";
    return pressObject(obj, true);
  }
  if (v == "tap" || v == "down" || v == "move") {
    double px = 0, py = 0;
    if (a.size() != 2 || !parseNumber(a[0], px) || !parseNumber(a[1], py)) {
      return "expected `" + v + " X Y`";
    }
    Stage& stage = host_.stage();
    stage.pointerMove(px, py);
    if (v != "move") stage.pointerDown(px, py);
    frames(1);
    if (v == "tap") {
      host_.stage().pointerUp(px, py);
      frames(1);
    }
    return {};
  }
  if (v == "up") {
    if (!a.empty()) return "expected `up`";
    // `up` takes no position: it releases wherever the pointer was last.
    const Point p = host_.stage().pointer();
    host_.stage().pointerUp(p.x, p.y);
    frames(1);
    return {};
  }
  if (v == "drag") {
    std::int64_t item = 0;
    if (a.size() != 2 || !number(0, item)) return "expected `drag ITEM PATH`";
    ObjectRef slot = host_.itemSlot(static_cast<int>(item));
    if (!slot) return "item " + a[0] + " has no panel slot";
    ObjectRef target = resolve(a[1]);
    if (!target) return "path " + a[1] + " does not resolve";
    // Measured before the slot is pressed, so the drop point stays fixed even if the press changes
    // the scene.
    const Rect tb = Stage::visibleStageBounds(*target);
    if (tb.empty()) return a[1] + " is not shown";
    if (auto err = pressObject(slot, false); !err.empty()) return "slot md" + a[0] + ": " + err;
    // The finger travels in a few steps, then rests until the drag image
    // (which closes most of the gap each step) has caught up.
    const Point from = host_.stage().pointer();
    const Point to = tb.center();
    constexpr int kMoves = 6;
    // From x = 100 to 400 the pointer visits 150, 200 and so on up to 400; the last step has t = 1
    // and lands on the target.
    for (int i = 1; i <= kMoves; ++i) {
      const double t = static_cast<double>(i) / kMoves;
      host_.stage().pointerMove(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t);
      frames(1);
    }
    frames(12);
    host_.stage().pointerUp(to.x, to.y);
    frames(1);
    return {};
  }
  if (v == "wait") {
    std::int64_t ms = 0;
    // One day at most, which also keeps the conversion to microseconds far from overflow.
    if (a.size() != 1 || !number(0, ms) || ms < 0 || ms > 24LL * 3600 * 1000)
      return "expected `wait MS`";
    waitMs(ms);
    return {};
  }
  if (v == "frames") {
    std::int64_t n = 0;
    // The upper bound keeps the cast to int below in range.
    if (a.size() != 1 || !number(0, n) || n < 0 || n > 10000000) return "expected `frames N`";
    frames(static_cast<int>(n));
    return {};
  }
  if (v == "key") {
    if (a.size() == 1) {
      if (const auto k = focusKeyNamed(a[0])) {
        KeyFocus& focus = host_.stage().focus();
        focus.key(*k);
        // Enter plays its press out over frame steps, as a pointer's takes
        // them; the focus moves at once.
        if (*k == FocusKey::Enter) {
          // At least one frame runs before `busy` is asked. The other focus keys return without
          // advancing the clock.
          do {
            frames(1);
          } while (host_.stage().focus().busy());
        }
        return {};
      }
      if (a[0] == "backspace") {
        host_.stage().focus().backOut();
        do {
          frames(1);
        } while (host_.stage().focus().busy());
        return {};
      }
    }
    if (a.size() != 1 || (a[0] != "back" && a[0] != "menu" && a[0] != "search")) {
      return "expected `key back|menu|search|tab|shift-tab|left|right|up|down|enter|backspace`";
    }
    return host_.act("key", a[0]);
  }
  if (v == "network") {
    if (a.size() != 1 || (a[0] != "up" && a[0] != "down")) return "expected `network up|down`";
    return host_.act("network", a[0]);
  }
  if (v == "background" || v == "foreground" || v == "restart") {
    if (!a.empty()) return "expected `" + v + "`";
    return host_.act(v, "");
  }
  if (v == "screenshot") {
    if (a.size() != 1) return "expected `screenshot FILE.png`";
    return host_.act("screenshot", a[0]);
  }
  // Not reached from runLine(), whose `actions` list admits just the verbs handled above. A new
  // verb must be added in both places: missing there it is refused as unknown, missing here it
  // fails with this text.
  return "\x01";  // not an action
}

bool ScriptRunner::runLine(const ScriptLine& line) {
  if (line.verb.empty()) return true;
  if (line.verb == "expect") {
    std::string error;
    // Refused before the query, so a forgotten " = " is reported as such and not as a mismatch.
    if (!line.hasValue) return fail(line, line.text, "`expect WHAT = VALUE`", "no value");
    auto got = query(line, error);
    std::string what;
    for (const auto& w : line.args) what += (what.empty() ? "" : " ") + w;
    if (!got) return fail(line, what, line.value, error);
    // Values are compared as exact text, so "1" and "01" differ.
    if (*got != line.value) return fail(line, what, line.value, *got);
    // Only `expect` adds to the passed count; a successful `print` or action leaves both counts
    // alone, though a failing one adds to the failed count.
    ++result_.passed;
    return true;
  }
  if (line.verb == "print") {
    std::string error;
    auto got = query(line, error);
    std::string what;
    for (const auto& w : line.args) what += (what.empty() ? "" : " ") + w;
    if (!got) return fail(line, "print " + what, "something to print", error);
    out_ << what << " = " << *got << "\n";
    return true;
  }
  static const std::vector<std::string> actions = {
      "press",  "tap", "down",       "move",       "up",      "drag",    "wait",
      "frames", "key", "background", "foreground", "network", "restart", "screenshot"};
  // Checked before the quit test, so a misspelt verb is reported as unknown even after the app has
  // quit. `expect` and `print` have already returned by now, which lets `expect quit = yes` work
  // on a quit app.
  if (std::find(actions.begin(), actions.end(), line.verb) == actions.end()) {
    return fail(line, line.verb, "a command", "\"" + line.text + "\"");
  }
  // A quit app takes no input, but it can be started again.
  if (host_.hasQuit() && line.verb != "restart") {
    return fail(line, line.text, "a running app", "quit");
  }
  const std::string error = doAction(line);
  if (!error.empty()) return fail(line, line.text, "success", error);
  return true;
}

}  // namespace kh
