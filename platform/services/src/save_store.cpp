/*
 * Keeps a named set of values in memory and stores it as one versioned JSON text.
 * SaveStoreDir::open checks the name, clears leftovers of interrupted writes and loads the file; a
 * text that fails any check is moved aside and the store starts empty. Edits change memory alone
 * until flush serialises the whole map and hands it to the medium. The write checks and the reader
 * share the depth limit, so what write accepts can be loaded again.
 */
#include "kh/platform/services/save_store.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <nlohmann/json.hpp>
#include <optional>

#include "kh/platform/runtime/utf8.h"
#include "kh/platform/services/store_medium.h"

namespace kh {

namespace fs = std::filesystem;
using nlohmann::json;

using detail::moveStoreAside;
using detail::readStoreFile;
using detail::removeStrayTemps;
using detail::replaceStoreFile;
using detail::StoreDamage;
using detail::storeFileAbsent;

namespace {

constexpr std::string_view kFormatName = "keyhole-save";
constexpr int kFormatVersion = 1;

// ---------------------------------------------------------------------------
// Values
// ---------------------------------------------------------------------------

// Checks what write() promises the file can hold: UTF-8 texts and at most
// `depthLeft` levels of arrays. Recursion is bounded by the depth limit.
bool storable(const StoreValue& v, int depthLeft, std::string& why) {
  if (const auto* t = v.text()) {
    if (!validUtf8(*t)) {
      why = "text is not valid UTF-8";
      return false;
    }
    return true;
  }
  const auto* a = v.array();
  if (a == nullptr) return true;
  // A scalar returns before this test, so just arrays use up levels: with a limit of 2, [[1]]
  // passes and [[[1]]] fails, even if the innermost array is empty.
  if (depthLeft == 0) {
    why = "arrays nested deeper than " + std::to_string(SaveStore::kMaxDepth);
    return false;
  }
  for (const auto& item : *a) {
    if (!storable(item, depthLeft - 1, why)) return false;
  }
  return true;
}

// Integral numbers that a double holds exactly are written as integers; the
// rest in the shortest form that parses back to the same double.
std::string finiteNumberToken(double d) {
  constexpr double kExactLimit = 9007199254740992.0;  // 2^53
  // Minus zero is left out because an integer would lose its sign, and the limit keeps the cast in
  // range: 3.0 becomes 3, while 0.5 and -0.0 go to the JSON writer. Callers must sort out NaN and
  // infinity first.
  if (d == std::trunc(d) && std::fabs(d) <= kExactLimit && !(d == 0 && std::signbit(d))) {
    return std::to_string(static_cast<std::int64_t>(d));
  }
  return json(d).dump();
}

const char* nonFiniteName(double d) {
  if (std::isnan(d)) return "nan";
  return d > 0 ? "inf" : "-inf";
}

std::string textToken(const std::string& s) {
  // With the replace handler invalid UTF-8 becomes a replacement character instead of an
  // exception; debugString may show texts that never passed write's check.
  return json(s).dump(-1, ' ', false, json::error_handler_t::replace);
}

bool isScalar(const StoreValue& v) { return v.array() == nullptr; }

// Must not be given an array: whatever is neither number nor boolean is dereferenced as text.
std::string scalarToken(const StoreValue& v) {
  if (const auto* n = v.number()) {
    // JSON has no token for NaN or infinity, so they are wrapped in a one-member object that
    // fromJson recognises.
    if (!std::isfinite(*n)) return std::string{"{\"number\": \""} + nonFiniteName(*n) + "\"}";
    return finiteNumberToken(*n);
  }
  if (const auto* b = v.boolean()) return *b ? "true" : "false";
  return textToken(*v.text());
}

// Arrays of scalars go on one line, arrays holding arrays one item a line.
void writeValue(std::string& out, const StoreValue& v, int indent) {
  const auto* a = v.array();
  if (a == nullptr) {
    out += scalarToken(v);
    return;
  }
  if (a->empty()) {
    out += "[]";
    return;
  }
  bool flat = true;
  for (const auto& item : *a) flat = flat && isScalar(item);
  if (flat) {
    out += '[';
    for (std::size_t i = 0; i < a->size(); ++i) {
      if (i > 0) out += ", ";
      out += scalarToken((*a)[i]);
    }
    out += ']';
    return;
  }
  // Indent is the column of the line the value starts on. For a key at column 4, [[1, 2], [3]]
  // puts its items at column 6 and the closing bracket back at 4.
  const std::string pad(static_cast<std::size_t>(indent + 2), ' ');
  out += "[\n";
  for (std::size_t i = 0; i < a->size(); ++i) {
    out += pad;
    writeValue(out, (*a)[i], indent + 2);
    out += i + 1 < a->size() ? ",\n" : "\n";
  }
  out.append(static_cast<std::size_t>(indent), ' ');
  out += ']';
}

std::string serialize(const std::map<std::string, StoreValue>& keys) {
  std::string out = "{\n  \"format\": \"";
  out += kFormatName;
  out += "\",\n  \"version\": " + std::to_string(kFormatVersion) + ",\n  \"keys\": {";
  bool first = true;
  // The map iterates in key order, so equal contents give identical text whatever the order of the
  // writes.
  for (const auto& [key, value] : keys) {
    out += first ? "\n    " : ",\n    ";
    first = false;
    out += textToken(key);
    out += ": ";
    writeValue(out, value, 4);
  }
  // If first is still set no key was written, and the braces close on the same line as "keys": {}.
  out += first ? "}\n}\n" : "\n  }\n}\n";
  return out;
}

// ---------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------

StoreValue fromJson(const json& j, int depthLeft) {
  switch (j.type()) {
    case json::value_t::boolean:
      return j.get<bool>();
    case json::value_t::number_integer:
      return static_cast<double>(j.get<std::int64_t>());
    case json::value_t::number_unsigned:
      // Every number ends up a double, so integers beyond 2^53 in a hand-edited file may be
      // rounded.
      return static_cast<double>(j.get<std::uint64_t>());
    case json::value_t::number_float:
      return j.get<double>();
    case json::value_t::string:
      return j.get<std::string>();
    case json::value_t::array: {
      if (depthLeft == 0) throw StoreDamage{"arrays nested too deep"};
      StoreValue::Array items;
      items.reserve(j.size());
      for (const auto& item : j) items.push_back(fromJson(item, depthLeft - 1));
      return items;
    }
    case json::value_t::object: {
      // The only object allowed as a value is the non-finite marker; another string in it falls
      // through to the throw below.
      if (j.size() == 1 && j.contains("number") && j["number"].is_string()) {
        const auto& s = j["number"].get_ref<const std::string&>();
        if (s == "nan") return std::nan("");
        if (s == "inf") return HUGE_VAL;
        if (s == "-inf") return -HUGE_VAL;
      }
      throw StoreDamage{"unexpected object " +
                        j.dump(-1, ' ', false, json::error_handler_t::replace)};
    }
    // A JSON null ends here, as a store value has no counterpart for it.
    default:
      throw StoreDamage{std::string{"unexpected "} + j.type_name() + " value"};
  }
}

std::map<std::string, StoreValue> parseStore(const std::string& text) {
  // The parser keeps its own stack, but a limit on nesting keeps memory and
  // the later conversion bounded; the exact limit is checked in fromJson.
  const json::parser_callback_t limitDepth = [](int depth, json::parse_event_t, json&) {
    // The extra levels leave room for the objects around the arrays. StoreDamage is no
    // json::exception, so it passes the handler below and keeps its own reason.
    if (depth > SaveStore::kMaxDepth + 4) throw StoreDamage{"nesting too deep"};
    return true;
  };
  json doc;
  try {
    doc = json::parse(text, limitDepth);
  } catch (const json::exception& e) {
    throw StoreDamage{e.what()};
  }
  if (!doc.is_object()) throw StoreDamage{"not a JSON object"};
  // A field not known here would be lost at the next flush, which writes just these three, so it
  // counts as damage.
  for (const auto& [field, value] : doc.items()) {
    if (field != "format" && field != "version" && field != "keys") {
      throw StoreDamage{"unknown field \"" + field + "\""};
    }
  }
  const auto format = doc.find("format");
  if (format == doc.end() || !format->is_string() || *format != kFormatName) {
    throw StoreDamage{"not a keyhole save file"};
  }
  const auto version = doc.find("version");
  // The version must be an integer token: 1 passes, 1.0 and "1" do not.
  if (version == doc.end() || !version->is_number_integer() || *version != kFormatVersion) {
    throw StoreDamage{"unsupported version"};
  }
  const auto keys = doc.find("keys");
  if (keys == doc.end() || !keys->is_object()) throw StoreDamage{"\"keys\" is not an object"};
  std::map<std::string, StoreValue> out;
  for (const auto& [key, value] : keys->items()) {
    try {
      out.emplace(key, fromJson(value, SaveStore::kMaxDepth));
    } catch (const StoreDamage& d) {
      throw StoreDamage{"key \"" + key + "\": " + d.why};
    }
  }
  return out;
}

}  // namespace

namespace detail {

std::string utcStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::gmtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
  return buf;
}

}  // namespace detail

// ---------------------------------------------------------------------------
// StoreValue
// ---------------------------------------------------------------------------

bool operator==(const StoreValue& a, const StoreValue& b) { return a.v_ == b.v_; }

// Shows non-finite numbers by bare name, such as nan, not in the file's object form; texts come
// out quoted and escaped.
std::string StoreValue::debugString() const {
  if (const auto* n = number())
    return std::isfinite(*n) ? finiteNumberToken(*n) : nonFiniteName(*n);
  if (const auto* a = array()) {
    std::string out = "[";
    for (std::size_t i = 0; i < a->size(); ++i) {
      if (i > 0) out += ", ";
      out += (*a)[i].debugString();
    }
    return out + "]";
  }
  return scalarToken(*this);
}

// ---------------------------------------------------------------------------
// SaveStore
// ---------------------------------------------------------------------------

SaveStore::SaveStore(std::string name, fs::path file)
    : name_{std::move(name)}, file_{std::move(file)} {}

void SaveStore::load() {
  try {
    const auto text = readStoreFile(file_);
    if (!text) {
      openResult_ = OpenResult::New;
      return;
    }
    // Assigned only once the whole text has parsed, so a damaged file never leaves some of its
    // keys behind.
    keys_ = parseStore(*text);
    openResult_ = OpenResult::Loaded;
  } catch (const StoreDamage& d) {
    keys_.clear();
    openResult_ = OpenResult::Damaged;
    damage_ = d.why;
    // Moving the text away keeps the next flush from overwriting it. An empty damagedCopy_ means
    // the move failed.
    damagedCopy_ = moveStoreAside(file_, name_);
  }
}

// Gives a caller that finds the loaded contents unusable the same state as damage found by load.
// False means that the old text is still in place and a flush would replace it.
bool SaveStore::setAside(std::string reason) {
  keys_.clear();
  openResult_ = OpenResult::Damaged;
  damage_ = std::move(reason);
  damagedCopy_ = moveStoreAside(file_, name_);
  if (!damagedCopy_.empty()) return true;
  // No file to keep is no failure.
  return storeFileAbsent(file_);
}

// The pointer leads into the map: writing other keys leaves it valid, but dropping this key or
// clearing the store ends it.
const StoreValue* SaveStore::read(const std::string& key) const {
  const auto it = keys_.find(key);
  return it == keys_.end() ? nullptr : &it->second;
}

// Both checks come before the map is touched, so a refused value leaves the old one in place.
void SaveStore::write(const std::string& key, StoreValue value) {
  if (!validUtf8(key)) throw SaveStoreError{"save store " + name_ + ": key is not valid UTF-8"};
  std::string why;
  if (!storable(value, kMaxDepth, why)) {
    throw SaveStoreError{"save store " + name_ + ": key \"" + key + "\": " + why};
  }
  keys_.insert_or_assign(key, std::move(value));
}

void SaveStore::keepOnly(const std::vector<std::string>& kept) {
  std::erase_if(keys_, [&](const auto& entry) {
    return std::find(kept.begin(), kept.end(), entry.first) == kept.end();
  });
}

// Writes a store without keys instead of deleting the file. Memory is emptied even when the write
// fails and false is returned.
bool SaveStore::clear() {
  keys_.clear();
  return flush();
}

bool SaveStore::flush() { return replaceStoreFile(file_, name_, serialize(keys_)); }

// ---------------------------------------------------------------------------
// SaveStoreDir
// ---------------------------------------------------------------------------

fs::path SaveStoreDir::defaultDataDir() {
  // A relative XDG_DATA_HOME is ignored, as the XDG base directory rules demand.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') {
    return fs::path{xdg} / "keyhole";
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
    return fs::path{home} / ".local" / "share" / "keyhole";
  }
  struct passwd pw {};
  struct passwd* found = nullptr;
  char buf[4096];
  // A return of 0 with found still null means the user has no entry, so both are tested. The
  // strings of pw live in buf, hence the path is built before returning.
  if (::getpwuid_r(::getuid(), &pw, buf, sizeof buf, &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] != '\0') {
    return fs::path{found->pw_dir} / ".local" / "share" / "keyhole";
  }
  return fs::path{"keyhole-data"};
}

// The name becomes a file name: without separators or a leading dot it cannot leave the folder or
// be "..". The limit of 64 counts bytes, not characters.
bool SaveStoreDir::validName(std::string_view name) {
  if (name.empty() || name.size() > 64 || name.front() == '.') return false;
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

SaveStore SaveStoreDir::open(std::string_view name) const {
  if (!validName(name)) {
    std::string shown;
    for (const char ch : name) {
      const auto c = static_cast<unsigned char>(ch);
      // Control bytes are escaped to keep the message on one printable line: a newline shows as
      // \x0a.
      if (c < 0x20 || c == 0x7F) {
        shown += "\\x";
        shown += "0123456789abcdef"[c >> 4];
        shown += "0123456789abcdef"[c & 15];
      } else {
        shown += ch;
      }
    }
    throw SaveStoreError{"invalid save store name \"" + shown + "\""};
  }
  SaveStore store{std::string{name}, dir_ / (std::string{name} + ".json")};
  // An empty dir_ stands for the current folder, where the joined file path already points, but
  // the clean-up needs it spelled out.
  removeStrayTemps(dir_.empty() ? fs::path{"."} : dir_, store.name());
  store.load();
  return store;
}

}  // namespace kh
