/*
 * Reads settings from INI-like text into a Settings object, driven by one table of known keys.
 * loadSettings parses the shipped file, which must set every key, then lets an optional user file
 * override single values. Each line is checked, its key looked up and its value stored by kind;
 * page addresses are first resolved against the assets folder. The first problem throws
 * SettingsError, naming the file and, for a bad line, its number.
 */
#include "kh/platform/services/settings.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <functional>
#include <map>
#include <vector>

#include "kh/platform/runtime/utf8.h"
#include "kh/platform/services/browser.h"

namespace kh {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxSettingsBytes = 1024 * 1024;

enum class ValueKind { Identifier, Page, Choice };

struct KeyDef {
  const char* name;
  ValueKind kind;
  // Null for a Choice, so parseSettings has to finish those before it calls field; calling an
  // empty std::function throws.
  std::function<std::string&(Settings&)> field;
};

// Names are in full section.key form. An entry added here is at once required in the shipped file,
// and a new Choice also needs its own branch in parseSettings.
const std::vector<KeyDef>& keyDefs() {
  static const std::vector<KeyDef> defs{
      {"ads.app_id", ValueKind::Identifier, [](Settings& s) -> std::string& { return s.adAppId; }},
      {"ads.banner_unit", ValueKind::Identifier,
       [](Settings& s) -> std::string& { return s.bannerUnitId; }},
      {"ads.interstitial_unit", ValueKind::Identifier,
       [](Settings& s) -> std::string& { return s.interstitialUnitId; }},
      {"video.app_id", ValueKind::Identifier,
       [](Settings& s) -> std::string& { return s.videoAppId; }},
      {"video.zone", ValueKind::Identifier,
       [](Settings& s) -> std::string& { return s.videoZoneId; }},
      {"pages.privacy", ValueKind::Page, [](Settings& s) -> std::string& { return s.privacyPage; }},
      {"pages.walkthrough_1", ValueKind::Page,
       [](Settings& s) -> std::string& { return s.walkthroughPages[0]; }},
      {"pages.walkthrough_2", ValueKind::Page,
       [](Settings& s) -> std::string& { return s.walkthroughPages[1]; }},
      {"pages.walkthrough_3", ValueKind::Page,
       [](Settings& s) -> std::string& { return s.walkthroughPages[2]; }},
      // A choice, not a text: parsed into Settings::connectionCheck.
      {"network.connection_check", ValueKind::Choice, nullptr},
      // On or off: parsed into Settings::hotspotReveal.
      {"play.hotspot_reveal", ValueKind::Choice, nullptr},
  };
  return defs;
}

std::string_view trim(std::string_view s) {
  const auto isSpace = [](char c) { return c == ' ' || c == '\t'; };
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

bool isNameChar(char c, bool allowDot) {
  // The cast matters: isalnum is undefined for the negative values a plain char may have for
  // non-ASCII bytes.
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || (allowDot && c == '.');
}

bool validName(std::string_view s, bool allowDot) {
  if (s.empty() || s.front() == '.' || s.back() == '.') return false;
  for (const char c : s) {
    if (!isNameChar(c, allowDot)) return false;
  }
  return true;
}

bool startsWith(std::string_view s, std::string_view prefix) {
  // substr clamps to the length of s, so a shorter s simply compares unequal.
  return s.substr(0, prefix.size()) == prefix;
}

// %XX sequences of a file: address's path decoded; false for a broken one
// or one that decodes to a control character.
bool decodePercent(std::string_view in, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '%') {
      out += in[i];
      continue;
    }
    const auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    // Two digits must follow the percent sign: "%41" gives A, while "%4" and "%zz" fail. With the
    // digits checked, stoi below cannot throw.
    if (i + 2 >= in.size() || !hex(in[i + 1]) || !hex(in[i + 2])) return false;
    const auto c = static_cast<char>(std::stoi(std::string{in.substr(i + 1, 2)}, nullptr, 16));
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    out += c;
    // Skips the two digits; the loop's own step skips the percent sign.
    i += 2;
  }
  return true;
}

// The suffix must be given in lower case, because only s is lowered.
bool endsWithNoCase(const std::string& s, std::string_view suffix) {
  if (s.size() < suffix.size()) return false;
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    const char c = s[s.size() - suffix.size() + i];
    if (std::tolower(static_cast<unsigned char>(c)) != suffix[i]) return false;
  }
  return true;
}

enum class PageProblem { None, NotAnAddress, OutsideAssets };

// Turns a page address from the file into an absolute one in `out`. A file:
// address must name an .html page inside the assets folder: the desktop's
// opener would start a program for some other files (a .desktop file). An
// empty value means "no page".
PageProblem resolvePage(std::string_view value, const fs::path& assetsDir, std::string& out) {
  if (value.empty()) {
    out.clear();
    return PageProblem::None;
  }
  if (startsWith(value, "http://") || startsWith(value, "https://")) {
    const std::size_t hostStart = value.find("//") + 2;
    if (hostStart >= value.size() || value[hostStart] == '/') return PageProblem::NotAnAddress;
    out = value;
    return PageProblem::None;
  }
  if (!startsWith(value, "file:")) return PageProblem::NotAnAddress;
  std::string_view rest = value.substr(5);
  if (startsWith(rest, "//")) {
    // file:///absolute/path (an empty host); anything else names a host.
    if (!startsWith(rest, "///")) return PageProblem::NotAnAddress;
    // Drops the empty host and keeps the path's own slash: "///a/b.html" becomes "/a/b.html".
    rest.remove_prefix(2);
  }
  if (rest.empty()) return PageProblem::NotAnAddress;
  std::string decoded;
  // Decoding comes before the folder check, so that "%2e%2e" is seen there as the ".." it stands
  // for.
  if (!decodePercent(rest, decoded)) return PageProblem::NotAnAddress;
  const fs::path root = fs::absolute(assetsDir).lexically_normal();
  const fs::path path =
      (decoded.front() == '/' ? fs::path{decoded} : root / fs::path{decoded}).lexically_normal();
  // With root /g/assets, /g/assets/pages/x.html gives pages/x.html and passes, while
  // /g/assets2/x.html gives ../assets2/x.html and is refused; a plain prefix test would let it in.
  // The root itself gives ".".
  const fs::path inside = path.lexically_relative(root);
  if (inside.empty() || *inside.begin() == ".." || *inside.begin() == "." ||
      !endsWithNoCase(path.string(), ".html")) {
    return PageProblem::OutsideAssets;
  }
  out = fileUrl(path);
  return PageProblem::None;
}

std::string readWhole(const fs::path& file) {
  std::ifstream in{file, std::ios::binary};
  if (!in) throw SettingsError{file.string() + ": cannot open the file"};
  std::string text;
  char buf[65536];
  // The last, short block makes read fail but still has a count, so it is kept: 70000 bytes arrive
  // as 65536, then 4464, then 0 ends the loop.
  while (in.read(buf, sizeof buf) || in.gcount() > 0) {
    text.append(buf, static_cast<std::size_t>(in.gcount()));
    if (text.size() > kMaxSettingsBytes) {
      throw SettingsError{file.string() + ": file larger than " +
                          std::to_string(kMaxSettingsBytes) + " bytes"};
    }
  }
  // Reaching the end also sets the fail state; bad alone marks a real read error.
  if (in.bad()) throw SettingsError{file.string() + ": cannot read the file"};
  return text;
}

}  // namespace

const std::string& Settings::walkthroughPage(int level) const {
  static const std::string kNone;
  // Levels count from 1. Others get a shared empty string, so the returned reference is valid
  // either way.
  if (level < 1 || level > static_cast<int>(walkthroughPages.size())) return kNone;
  return walkthroughPages[static_cast<std::size_t>(level - 1)];
}

// Changes settings line by line, on top of what it already holds; after a throw the lines before
// the bad one remain applied.
void parseSettings(std::string_view text, const std::string& fileName, const fs::path& assetsDir,
                   RequireAllKeys requireAll, Settings& settings) {
  if (text.size() > kMaxSettingsBytes) {
    throw SettingsError{fileName + ": file larger than " + std::to_string(kMaxSettingsBytes) +
                        " bytes"};
  }
  // Lives for one call, so a key may appear once per file and the user file can still set it
  // again.
  std::map<std::string, int> seen;  // key -> line it was set on
  std::string section;
  int lineNo = 0;
  std::size_t pos = 0;
  // A text ending in a newline gives one last empty line at pos == size, which is skipped like
  // other blank lines.
  while (pos <= text.size()) {
    const std::size_t end = std::min(text.find('\n', pos), text.size());
    std::string_view raw = text.substr(pos, end - pos);
    pos = end + 1;
    ++lineNo;
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    // Always throws; the code after each call relies on that, for instance when it uses def
    // without a further null check.
    const auto fail = [&](const std::string& problem) {
      throw SettingsError{fileName + ":" + std::to_string(lineNo) + ": " + problem};
    };
    if (!validUtf8(raw)) fail("text is not valid UTF-8");
    for (const char c : raw) {
      const auto u = static_cast<unsigned char>(c);
      if ((u < 0x20 && c != '\t') || u == 0x7F) fail("control character in line");
    }
    const std::string_view line = trim(raw);
    if (line.empty() || line.front() == '#') continue;

    if (line.front() == '[') {
      if (line.back() != ']') fail("malformed section header, expected '[name]'");
      // A lone "[" already failed the test above, so the line has at least two characters and the
      // length cannot wrap.
      const std::string_view name = trim(line.substr(1, line.size() - 2));
      if (!validName(name, false)) fail("invalid section name '" + std::string{name} + "'");
      section = name;
      continue;
    }

    // Just the first '=' splits: "a = b=c" sets a to "b=c". A '#' after the start of a line is
    // likewise part of the value.
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) fail("expected 'key = value'");
    const std::string_view name = trim(line.substr(0, eq));
    const std::string_view value = trim(line.substr(eq + 1));
    if (name.empty()) fail("missing key before '='");
    if (!validName(name, true)) fail("invalid key '" + std::string{name} + "'");
    // "app_id" under [ads] and "ads.app_id" before any header are the same key; "ads.app_id" under
    // [ads] becomes ads.ads.app_id, which is unknown.
    const std::string key = section.empty() ? std::string{name} : section + "." + std::string{name};

    const KeyDef* def = nullptr;
    for (const auto& s : keyDefs()) {
      if (key == s.name) def = &s;
    }
    if (def == nullptr) fail("unknown key '" + key + "'");
    if (const auto it = seen.find(key); it != seen.end()) {
      fail("duplicate key '" + key + "' (first set on line " + std::to_string(it->second) + ")");
    }
    seen.emplace(key, lineNo);

    // Has to stand before the general Choice branch, which treats whatever reaches it as the
    // connection check.
    if (def->kind == ValueKind::Choice && key == "play.hotspot_reveal") {
      if (value != "on" && value != "off") {
        fail("'" + key + "' must be on or off, got '" + std::string{value} + "'");
      }
      settings.hotspotReveal = value == "on";
      continue;
    }
    if (def->kind == ValueKind::Choice) {
      if (value == "auto") {
        settings.connectionCheck = ConnectionCheck::Auto;
      } else if (value == "on") {
        settings.connectionCheck = ConnectionCheck::On;
      } else if (value == "off") {
        settings.connectionCheck = ConnectionCheck::Off;
      } else {
        fail("'" + key + "' must be auto, on or off, got '" + std::string{value} + "'");
      }
      continue;
    }
    std::string& field = def->field(settings);
    if (def->kind == ValueKind::Page) {
      // Field is written only on success, so a refused address leaves the earlier value.
      switch (resolvePage(value, assetsDir, field)) {
        case PageProblem::None:
          break;
        case PageProblem::NotAnAddress:
          fail("'" + key + "' must be an http:, https: or file: address, got '" +
               std::string{value} + "'");
          break;
        case PageProblem::OutsideAssets:
          fail("'" + key + "' is a file: address of something other than an .html page in the " +
               "game's assets folder " + fs::absolute(assetsDir).lexically_normal().string() +
               " (only those are opened), got '" + std::string{value} + "'");
          break;
      }
    } else {
      field = value;
    }
  }
  if (requireAll == RequireAllKeys::Yes) {
    std::string missing;
    for (const auto& s : keyDefs()) {
      // Presence is what counts: a key set to an empty value is not missing.
      if (seen.count(s.name) == 0) missing += (missing.empty() ? "" : ", ") + std::string{s.name};
    }
    if (!missing.empty()) throw SettingsError{fileName + ": missing keys: " + missing};
  }
}

Settings loadSettings(const fs::path& shipped, const fs::path& user, const fs::path& assetsDir) {
  Settings settings;
  parseSettings(readWhole(shipped), shipped.string(), assetsDir, RequireAllKeys::Yes, settings);
  if (!user.empty()) {
    std::error_code ec;
    // An absent user file is skipped, but one that exists and cannot be read or parsed throws.
    if (fs::exists(user, ec)) {
      parseSettings(readWhole(user), user.string(), assetsDir, RequireAllKeys::No, settings);
    }
  }
  return settings;
}

}  // namespace kh
