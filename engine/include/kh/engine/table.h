#pragma once

// The level's tables as the game keeps and saves them. A table is indexed
// from 1; its element 0 is a placeholder (the empty text "") that is never
// used but is kept, so a table written to the save store and read back is
// exactly what the level wrote. Rows inside tables follow the same rule.
//
// toStore() turns a table into the store's value; fromStore() reads one back
// and returns false, leaving the target unchanged, when the value does not
// have the table's shape.

#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "kh/platform/services/save_store.h"

namespace kh::engine {

template <class T>
class Table {
 public:
  Table() = default;
  explicit Table(std::vector<T> entries) : entries_(std::move(entries)) {}
  // `count` entries, each `value`.
  static Table filled(int count, const T& value) {
    return Table(std::vector<T>(static_cast<size_t>(count < 0 ? 0 : count), value));
  }

  // Number of entries after the placeholder.
  [[nodiscard]] int count() const { return static_cast<int>(entries_.size()); }
  // The length as the game's loops see it: entries plus the placeholder.
  [[nodiscard]] int length() const { return count() + 1; }
  [[nodiscard]] bool has(int i) const { return i >= 1 && i <= count(); }

  // Entry i, 1 <= i <= count(); anything else throws std::out_of_range.
  [[nodiscard]] T& operator[](int i) { return entries_.at(checked(i)); }
  [[nodiscard]] const T& operator[](int i) const { return entries_.at(checked(i)); }

  // Element 0, normally "".
  [[nodiscard]] const StoreValue& placeholder() const { return placeholder_; }
  void setPlaceholder(StoreValue v) { placeholder_ = std::move(v); }

  [[nodiscard]] const std::vector<T>& entries() const { return entries_; }
  [[nodiscard]] std::vector<T>& entries() { return entries_; }

  friend bool operator==(const Table& a, const Table& b) {
    return a.placeholder_ == b.placeholder_ && a.entries_ == b.entries_;
  }

 private:
  [[nodiscard]] size_t checked(int i) const {
    if (!has(i)) {
      throw std::out_of_range("table index " + std::to_string(i) + " outside 1.." +
                              std::to_string(count()));
    }
    return static_cast<size_t>(i - 1);
  }

  StoreValue placeholder_{""};
  std::vector<T> entries_;
};

// The label a scene arrow leads to; empty where the arrow is hidden (stored
// as the number 0).
struct SceneLink {
  std::string label;
  friend bool operator==(const SceneLink&, const SceneLink&) = default;
};

// One inspection view's completion list: parallel lists indexed from 0 (no
// placeholder). Code 0: item entries[j] is to be found in the view; code 1:
// the view holds nothing to find (entry 0).
struct InWinPair {
  std::vector<int> codes;
  std::vector<int> entries;
  friend bool operator==(const InWinPair&, const InWinPair&) = default;
};

// --- to the store -----------------------------------------------------------

inline StoreValue toStore(int v) { return StoreValue{v}; }
inline StoreValue toStore(const std::string& v) { return StoreValue{v}; }
inline StoreValue toStore(const SceneLink& v) {
  return v.label.empty() ? StoreValue{0} : StoreValue{v.label};
}
inline StoreValue toStore(const std::vector<int>& v) {
  StoreValue::Array a;
  a.reserve(v.size());
  for (int x : v) a.emplace_back(x);
  return StoreValue{std::move(a)};
}
inline StoreValue toStore(const InWinPair& v) {
  return StoreValue{StoreValue::Array{toStore(v.codes), toStore(v.entries)}};
}
// A missing entry is the placeholder "" (the play page's rows of the arrow tables).
template <class T>
StoreValue toStore(const std::optional<T>& v) {
  return v ? toStore(*v) : StoreValue{""};
}
template <class T>
StoreValue toStore(const Table<T>& t) {
  StoreValue::Array a;
  a.reserve(t.entries().size() + 1);
  a.push_back(t.placeholder());
  for (const auto& e : t.entries()) a.push_back(toStore(e));
  return StoreValue{std::move(a)};
}

// --- from the store -----------------------------------------------------------

inline bool fromStore(const StoreValue& v, int& out) {
  const double* n = v.number();
  if (!n || !std::isfinite(*n) || std::trunc(*n) != *n || std::fabs(*n) > 1e9) return false;
  out = static_cast<int>(*n);
  return true;
}
inline bool fromStore(const StoreValue& v, std::string& out) {
  const std::string* s = v.text();
  if (!s) return false;
  out = *s;
  return true;
}
inline bool fromStore(const StoreValue& v, SceneLink& out) {
  if (const std::string* s = v.text()) {
    out.label = *s;
    return true;
  }
  int n = 0;
  if (fromStore(v, n) && n == 0) {
    out.label.clear();
    return true;
  }
  return false;
}
inline bool fromStore(const StoreValue& v, std::vector<int>& out) {
  const StoreValue::Array* a = v.array();
  if (!a) return false;
  std::vector<int> r(a->size());
  for (size_t i = 0; i < a->size(); ++i) {
    if (!fromStore((*a)[i], r[i])) return false;
  }
  out = std::move(r);
  return true;
}
inline bool fromStore(const StoreValue& v, InWinPair& out) {
  const StoreValue::Array* a = v.array();
  InWinPair r;
  if (!a || a->size() != 2 || !fromStore((*a)[0], r.codes) || !fromStore((*a)[1], r.entries)) {
    return false;
  }
  out = std::move(r);
  return true;
}
template <class T>
bool fromStore(const StoreValue& v, std::optional<T>& out) {
  if (const std::string* s = v.text(); s && s->empty()) {
    out.reset();
    return true;
  }
  T r{};
  if (!fromStore(v, r)) return false;
  out = std::move(r);
  return true;
}
template <class T>
bool fromStore(const StoreValue& v, Table<T>& out) {
  const StoreValue::Array* a = v.array();
  if (!a || a->empty()) return false;
  std::vector<T> entries(a->size() - 1);
  for (size_t i = 1; i < a->size(); ++i) {
    if (!fromStore((*a)[i], entries[i - 1])) return false;
  }
  out = Table<T>(std::move(entries));
  out.setPlaceholder((*a)[0]);
  return true;
}

}  // namespace kh::engine
