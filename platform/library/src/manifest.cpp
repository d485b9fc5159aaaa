/*
 * Keeps the list of names the game's code needs, converts it to and from text, and checks it
 * against a library. toText() and parse() share one line format, and parse() adds its entries
 * through need() once their syntax is checked. checkManifest() then follows each requirement's
 * path through the placements and collects messages instead of throwing, so one run reports the
 * problems of the whole manifest.
 */
#include "kh/platform/library/manifest.h"

#include <algorithm>
#include <map>

#include "kh/platform/library/library_loader.h"

namespace kh {

namespace {

// Limits parse() only; need() itself adds without counting.
constexpr std::size_t kMaxRequirements = 1000000;

bool isIdentifier(std::string_view s) {
  auto start = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (s.empty() || !start(s[0])) return false;
  return std::all_of(s.begin(), s.end(),
                     [&](char c) { return start(c) || (c >= '0' && c <= '9'); });
}

// Tests each piece between dots as an identifier. Empty pieces fail, so "a..b", ".a" and "a." are
// all refused, as is an empty string; callers handle the empty path themselves.
bool isPath(std::string_view s) {
  while (true) {
    const std::size_t dot = s.find('.');
    if (!isIdentifier(s.substr(0, dot))) return false;
    if (dot == std::string_view::npos) return true;
    s.remove_prefix(dot + 1);
  }
}

std::string shown(std::string_view s) {
  std::string out = "\"";
  for (const char ch : s.substr(0, 60)) {
    const auto c = static_cast<unsigned char>(ch);
    out += (c < 0x20 || c == 0x7f) ? '?' : ch;
  }
  return out + (s.size() > 60 ? "...\"" : "\"");
}

const char* kindText(Placement::Kind k) {
  switch (k) {
    case Placement::Kind::Clip:
      return "clip";
    case Placement::Kind::Shape:
      return "shape";
    case Placement::Kind::Svg:
      return "svg picture";
    case Placement::Kind::Text:
      return "text";
    case Placement::Kind::Emoji:
      return "emoji";
  }
  return "object";
}

}  // namespace

// Stores the names as given; the syntax checks are in parse(), so code calling this directly must
// pass well-formed ones.
void Manifest::need(std::string symbol, std::string path, std::string label, std::string origin) {
  requirements_.push_back(
      Requirement{std::move(symbol), std::move(path), std::move(label), std::move(origin)});
}

std::string Manifest::toText() const {
  std::string out;
  for (const Requirement& r : requirements_) {
    out += "need " + r.symbol;
    if (!r.path.empty()) out += " " + r.path;
    if (!r.label.empty()) out += " label " + r.label;
    if (!r.origin.empty()) {
      std::string origin = r.origin;
      // The origin runs to the end of its line, so a line break inside it would make parse() read
      // the remainder as a new requirement.
      std::replace_if(
          origin.begin(), origin.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
      out += "  # " + origin;
    }
    out += '\n';
  }
  return out;
}

Manifest Manifest::parse(std::string_view text, const std::string& fileName) {
  if (text.size() > kMaxLibraryFileBytes) {
    throw LibraryError(fileName, 0,
                       "file is larger than " + std::to_string(kMaxLibraryFileBytes >> 20) + " MB");
  }
  Manifest m;
  int lineNo = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    ++lineNo;
    // Throws on every call, so the code after a failed check never runs with bad words. It
    // captures `lineNo` by reference and reports the current line.
    auto fail = [&](const std::string& problem) { throw LibraryError(fileName, lineNo, problem); };
    if (line.size() > kMaxLibraryLineBytes) fail("line is too long");

    // Words up to a `#` that starts a word; the rest of the line is the origin.
    std::vector<std::string_view> words;
    // This and the words are views into `text`; they are copied into strings only when need() is
    // called.
    std::string_view origin;
    std::size_t i = 0;
    while (true) {
      while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
      if (i >= line.size()) break;
      if (line[i] == '#') {
        origin = line.substr(i + 1);
        while (!origin.empty() && (origin.front() == ' ' || origin.front() == '\t')) {
          origin.remove_prefix(1);
        }
        while (!origin.empty() &&
               (origin.back() == ' ' || origin.back() == '\t' || origin.back() == '\r')) {
          origin.remove_suffix(1);
        }
        break;
      }
      const std::size_t start = i;
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
      words.push_back(line.substr(start, i - start));
    }
    if (words.empty()) continue;
    if (words[0] != "need") fail("unknown keyword " + shown(words[0]));
    std::string_view path, label;
    // The word count alone decides the reading: `need Door wing` has a path, `need Door label
    // open` a label, `need Door wing label open` both. With three words the last is always the
    // path, even if it is the word label.
    switch (words.size()) {
      case 2:
        break;
      case 3:
        path = words[2];
        break;
      case 4:
        if (words[2] != "label") fail("expected: need SYMBOL [PATH] [label LABEL]");
        label = words[3];
        break;
      case 5:
        if (words[3] != "label") fail("expected: need SYMBOL [PATH] [label LABEL]");
        path = words[2];
        label = words[4];
        break;
      default:
        fail("expected: need SYMBOL [PATH] [label LABEL]");
    }
    if (!isIdentifier(words[1])) fail("bad symbol name " + shown(words[1]));
    if (!path.empty() && !isPath(path)) fail("bad instance path " + shown(path));
    // Goes by the word count because an empty label means that none was given.
    if (words.size() >= 4 && !isIdentifier(label)) fail("bad label name " + shown(label));
    if (m.requirements_.size() >= kMaxRequirements) fail("too many requirements");
    m.need(std::string(words[1]), std::string(path), std::string(label), std::string(origin));
  }
  return m;
}

// Follows a path with a set of symbols instead of a single one. For path "wing.left" with a label,
// the set starts as the root symbol, becomes the symbols of the clips named wing, then those of
// the clips named left inside them, and each of these is searched for the label.
std::vector<std::string> checkManifest(const Library& library, const Manifest& manifest) {
  // Placements by instance name, built for each symbol when first needed.
  std::map<const Symbol*, std::multimap<std::string_view, const Placement*>> named;
  // Returns the range of placements with that name. The index holds views of the names and
  // pointers to the placements, so the library must not change during the check. Unnamed
  // placements are left out, as no path can reach them.
  auto placementsNamed = [&](const Symbol* sym, const std::string& name) {
    auto [it, added] = named.try_emplace(sym);
    if (added) {
      for (const Placement& p : sym->placements) {
        if (!p.name.empty()) it->second.emplace(p.name, &p);
      }
    }
    return it->second.equal_range(name);
  };
  std::vector<std::string> problems;
  for (const Requirement& r : manifest.requirements()) {
    const std::string neededBy = r.origin.empty() ? "" : ", needed by " + r.origin;
    const auto root = library.find(r.symbol);
    // Without the root symbol neither path nor label can be followed, so this requirement ends
    // with a single message.
    if (!root) {
      problems.push_back("missing symbol \"" + r.symbol + "\"" + neededBy);
      continue;
    }
    // The symbols the path may lead to so far: an instance name can be
    // placed more than once, and the code may meet any of them.
    std::map<std::string, const Symbol*> here{{root->name, root.get()}};
    std::string where = r.symbol;
    std::string_view rest = r.path;
    while (!rest.empty() && !here.empty()) {
      // With no dot left, substr() takes the whole remainder and `rest` becomes empty, which marks
      // this as the last step.
      const std::size_t dot = rest.find('.');
      const std::string seg(rest.substr(0, dot));
      rest = dot == std::string_view::npos ? std::string_view{} : rest.substr(dot + 1);
      // Every step but the last, and a last one that must carry a label, needs a clip.
      const bool needClip = !rest.empty() || !r.label.empty();
      // Keyed by symbol name, so a symbol placed several times under one instance name is followed
      // once and reported once.
      std::map<std::string, const Symbol*> next;
      for (const auto& [name, sym] : here) {
        // Remembers the first placement that cannot be followed, so that the message can say what
        // kind it is.
        const Placement* other = nullptr;
        bool found = false;
        const auto [from, to] = placementsNamed(sym, seg);
        for (auto it = from; it != to; ++it) {
          const Placement& p = *it->second;
          if (p.kind == Placement::Kind::Clip && p.symbol) {
            next.emplace(p.symbol->name, p.symbol.get());
            found = true;
          } else if (!other) {
            other = &p;
          }
        }
        const std::string onWhat = " on " + where + " (symbol " + name + ")";
        // One clip among several placements of the same name is enough to pass. Where no clip is
        // needed, any placement with the name will do.
        if (!found && !other) {
          problems.push_back("missing instance \"" + seg + "\"" + onWhat + neededBy);
        } else if (!found && needClip) {
          problems.push_back("instance \"" + seg + "\"" + onWhat + " is a " +
                             kindText(other->kind) + ", not a clip" + neededBy);
        }
      }
      where += "." + seg;
      if (needClip) {
        // If no clip was found this leaves `here` empty, which ends the walk and skips the label
        // check, so one broken step brings no follow-on messages.
        here = std::move(next);
      } else {
        here.clear();  // the last step found a non-clip or clip object; nothing more to check
      }
    }
    // With an empty path the walk above did not run and `here` still holds the root, so the label
    // is looked up on the symbol itself.
    if (r.label.empty()) continue;
    // Every symbol the path can lead to must have the label; each one lacking it gets its own
    // message.
    for (const auto& [name, sym] : here) {
      const bool has = std::any_of(sym->labels.begin(), sym->labels.end(),
                                   [&](const FrameLabel& l) { return l.name == r.label; });
      if (!has) {
        problems.push_back("missing label \"" + r.label + "\" on " + where + " (symbol " + name +
                           ")" + neededBy);
      }
    }
  }
  return problems;
}

}  // namespace kh
