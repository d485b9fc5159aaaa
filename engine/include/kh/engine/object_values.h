#pragma once

// Named integers that the engine attaches to display objects it wires, such
// as a scene arrow's or a button's `num` and a zoom view's `ind`. The values
// belong to the object: once it is gone (the timeline discarded it) they are
// gone too, and a new object never sees an old object's values.

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "kh/platform/runtime/display_object.h"

namespace kh::engine {

class ObjectValues {
 public:
  // The value `key` set on `obj`, or 0 when none is set.
  [[nodiscard]] int get(const DisplayObject& obj, std::string_view key) const;
  [[nodiscard]] bool has(const DisplayObject& obj, std::string_view key) const;
  void set(DisplayObject& obj, const std::string& key, int value);

 private:
  struct Entry {
    std::weak_ptr<const DisplayObject> owner;
    std::unordered_map<std::string, int> values;
  };
  // The entry of `obj`, or null when it has none or the entry belongs to an
  // object that lived at the same address before.
  [[nodiscard]] const Entry* find(const DisplayObject& obj) const;
  void dropExpired();

  std::unordered_map<const DisplayObject*, Entry> entries_;
  size_t sweepAt_{64};
};

}  // namespace kh::engine
