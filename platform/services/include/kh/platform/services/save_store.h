#pragma once

// Named local key-value stores that survive restarts; each level keeps its
// progress in one. A store lives in one JSON file, `<dir>/<name>.json`:
//
//   {
//     "format": "keyhole-save",
//     "version": 1,
//     "keys": {
//       "Score": 42,
//       "HIT_ID_ARR": ["", 0, 1, 1]
//     }
//   }
//
// Values map onto JSON directly: numbers, booleans, texts and arrays. A
// number that is integral (and exactly representable) is written without a
// fraction; every other finite number is written in its shortest form that
// reads back to the same double (so -0.0 stays -0.0). Numbers JSON cannot
// hold are written as {"number": "nan" | "inf" | "-inf"}.
//
// Writing replaces the file atomically (temporary file, fsync, rename, fsync
// of the directory), so a crash leaves either the old or the new content. A
// file that cannot be read as a store is renamed aside to
// `<name>.damaged-<UTC time>.json` and the store opens empty.

#include <cstddef>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace kh {

class StoreValue {
 public:
  using Array = std::vector<StoreValue>;
  enum class Kind { Number, Boolean, Text, Array };

  StoreValue() = default;  // the number 0
  StoreValue(double n) : v_{n} {}
  template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool>) StoreValue(T n)
      : v_{static_cast<double>(n)} {}
  template <class T>
  requires std::is_same_v<T, bool>  // no pointer-to-bool conversions
  StoreValue(T b) : v_{b} {}
  StoreValue(std::string s) : v_{std::move(s)} {}
  StoreValue(const char* s) : v_{std::string{s}} {}
  StoreValue(std::string_view s) : v_{std::string{s}} {}
  StoreValue(Array a) : v_{std::move(a)} {}
  // An array of `items`: StoreValue::list({"", 0, 1}). (No initializer-list
  // constructor, so StoreValue{3} stays the number 3.)
  static StoreValue list(std::initializer_list<StoreValue> items) { return Array{items}; }

  [[nodiscard]] Kind kind() const { return static_cast<Kind>(v_.index()); }
  // Each returns the value when it is of that kind, else null.
  [[nodiscard]] const double* number() const { return std::get_if<double>(&v_); }
  [[nodiscard]] const bool* boolean() const { return std::get_if<bool>(&v_); }
  [[nodiscard]] const std::string* text() const { return std::get_if<std::string>(&v_); }
  [[nodiscard]] const Array* array() const { return std::get_if<Array>(&v_); }
  [[nodiscard]] Array* array() { return std::get_if<Array>(&v_); }

  // Same kind and same content; numbers compare as doubles (0.0 == -0.0).
  friend bool operator==(const StoreValue& a, const StoreValue& b);

  // Compact one-line form for messages and test output: 42, -0.5, true, "a\"b", ["", 0, [1]].
  [[nodiscard]] std::string debugString() const;
  friend std::ostream& operator<<(std::ostream& os, const StoreValue& v) {
    return os << v.debugString();
  }

 private:
  std::variant<double, bool, std::string, Array> v_{0.0};
};

class SaveStoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One opened store. Reads and writes work on memory; flush() (and clear())
// put the content into storage. Nothing is written on destruction.
class SaveStore {
 public:
  // Deepest nesting of arrays a value may have (an array holding scalars is 1).
  static constexpr int kMaxDepth = 64;
  // Largest store file that is read; a bigger one counts as damaged.
  static constexpr std::size_t kMaxFileBytes = 4 * 1024 * 1024;

  SaveStore(SaveStore&&) = default;
  SaveStore& operator=(SaveStore&&) = default;

  [[nodiscard]] const std::string& name() const { return name_; }
  [[nodiscard]] const std::filesystem::path& file() const { return file_; }

  // Number of keys held; 0 means empty.
  [[nodiscard]] std::size_t size() const { return keys_.size(); }
  // The value of `key`, or null when it is missing.
  [[nodiscard]] const StoreValue* read(const std::string& key) const;
  // Sets `key` in memory. Throws SaveStoreError for a value the file could
  // not hold: text that is not UTF-8, or nesting deeper than kMaxDepth.
  void write(const std::string& key, StoreValue value);
  [[nodiscard]] const std::map<std::string, StoreValue>& keys() const { return keys_; }
  // Removes from memory every key not in `kept`; the next flush writes that.
  void keepOnly(const std::vector<std::string>& kept);

  // Removes every key and writes the now empty store to storage at once, so a
  // cleared save never comes back after a restart.
  bool clear();
  // Writes the store to storage at once; true when the new file is in place.
  // On failure the old file stays as it was.
  bool flush();

  // What opening found: the file was missing, read fine, or was damaged and
  // moved to `damagedCopy()` (empty when it could not be moved).
  enum class OpenResult { New, Loaded, Damaged };
  [[nodiscard]] OpenResult openResult() const { return openResult_; }
  [[nodiscard]] const std::filesystem::path& damagedCopy() const { return damagedCopy_; }
  // Why the file counted as damaged, for a log line; empty otherwise.
  [[nodiscard]] const std::string& damage() const { return damage_; }

  // For a store whose file reads fine but does not hold what its user
  // wrote (edited by hand, written by another version): the file is moved
  // aside like a damaged one, the store is emptied in memory and counts as
  // Damaged with `reason` as its damage. Nothing is written; the next flush
  // or clear creates a new file. False when the file was there but could
  // not be moved; it is then left as it was (but the store is still empty).
  bool setAside(std::string reason);

 private:
  friend class SaveStoreDir;
  SaveStore(std::string name, std::filesystem::path file);
  void load();

  std::string name_;
  std::filesystem::path file_;
  std::map<std::string, StoreValue> keys_;
  OpenResult openResult_{OpenResult::New};
  std::filesystem::path damagedCopy_;
  std::string damage_;
};

// The directory that holds the stores; opens them by name.
class SaveStoreDir {
 public:
  explicit SaveStoreDir(std::filesystem::path dir) : dir_{std::move(dir)} {}

  // $XDG_DATA_HOME/keyhole when that is set to an absolute path, else
  // $HOME/.local/share/keyhole (home from the password database when HOME is
  // unset), else ./keyhole-data.
  static std::filesystem::path defaultDataDir();

  // Names become file names, so only plain ones are accepted: not empty, at
  // most 64 bytes, not starting with '.', and free of '/', '\', NUL and other
  // control characters.
  static bool validName(std::string_view name);

  [[nodiscard]] const std::filesystem::path& dir() const { return dir_; }

  // Reads the store `name`. Throws SaveStoreError for an invalid name; any
  // problem with the file itself gives an empty store (see SaveStore).
  // Stray temporary files of earlier interrupted writes are removed.
  [[nodiscard]] SaveStore open(std::string_view name) const;

 private:
  std::filesystem::path dir_;
};

}  // namespace kh
