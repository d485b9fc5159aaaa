#pragma once

// Listeners registered under a key, for every object that sends events: the
// display objects, the application object and the ad services. One rule for
// all of them about changes made while an event is being delivered.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kh {

// `Arg` is what a listener is called with (for example `const Event&`).
// Adding a key that is already there does nothing and returns false.
// dispatch() calls the listeners present when it starts, in the order they
// were added. A listener removed during that pass is not called later in it
// (not even when its key is added again); one added during the pass waits for
// the next. Listeners may add and remove listeners, themselves included.
template <class Arg>
class KeyedListeners {
 public:
  using Fn = std::function<void(Arg)>;

  KeyedListeners() = default;
  // A list gone during a pass (its owner destroyed by a listener) calls no
  // more of it. Copies would share the pass's view of removals: none.
  ~KeyedListeners() { clear(); }
  KeyedListeners(const KeyedListeners&) = delete;
  KeyedListeners& operator=(const KeyedListeners&) = delete;

  bool add(std::string key, Fn fn) {
    if (has(key)) return false;
    entries_.push_back(std::make_shared<Entry>(Entry{std::move(key), std::move(fn), false}));
    return true;
  }
  bool remove(std::string_view key) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if ((*it)->key == key) {
        (*it)->removed = true;
        entries_.erase(it);
        return true;
      }
    }
    return false;
  }
  void clear() {
    for (const auto& e : entries_) e->removed = true;
    entries_.clear();
  }
  [[nodiscard]] bool has(std::string_view key) const {
    for (const auto& e : entries_) {
      if (e->key == key) return true;
    }
    return false;
  }
  [[nodiscard]] bool empty() const { return entries_.empty(); }

  // The pass holds its own references to the listeners it calls, so one that
  // removes itself (or clears the list) keeps running to its end.
  void dispatch(Arg arg) {
    if (entries_.empty()) return;
    const std::vector<std::shared_ptr<Entry>> pass = entries_;
    for (const auto& e : pass) {
      if (!e->removed) e->fn(arg);
    }
  }

 private:
  struct Entry {
    std::string key;
    Fn fn;
    bool removed;
  };
  std::vector<std::shared_ptr<Entry>> entries_;
};

}  // namespace kh
