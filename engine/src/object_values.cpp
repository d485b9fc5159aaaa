/*
 * Keeps named integers for display objects, keyed by address, without keeping the objects alive.
 * Each entry holds a weak reference to its owner, which lookups compare with the object asked
 * about, so a new object at a reused address does not inherit old values. Writing claims the entry
 * and sweeps out dead ones once the map is large enough.
 */
#include "kh/engine/object_values.h"

#include <iterator>

namespace kh::engine {

const ObjectValues::Entry* ObjectValues::find(const DisplayObject& obj) const {
  auto it = entries_.find(&obj);
  if (it == entries_.end()) return nullptr;
  auto owner = it->second.owner.lock();
  return owner.get() == &obj ? &it->second : nullptr;
}

int ObjectValues::get(const DisplayObject& obj, std::string_view key) const {
  const Entry* e = find(obj);
  if (!e) return 0;
  auto it = e->values.find(std::string(key));
  return it == e->values.end() ? 0 : it->second;
}

bool ObjectValues::has(const DisplayObject& obj, std::string_view key) const {
  const Entry* e = find(obj);
  return e && e->values.count(std::string(key)) != 0;
}

void ObjectValues::set(DisplayObject& obj, const std::string& key, int value) {
  Entry& e = entries_[&obj];
  auto owner = e.owner.lock();
  if (owner.get() != &obj) {
    // A fresh object, or one at the address of an object that is gone.
    e.owner = obj.weak_from_this();
    e.values.clear();
  }
  e.values[key] = value;
  // If a sweep leaves 100 entries, the next waits until there are 264.
  if (entries_.size() >= sweepAt_) dropExpired();
}

void ObjectValues::dropExpired() {
  for (auto it = entries_.begin(); it != entries_.end();) {
    it = it->second.owner.expired() ? entries_.erase(it) : std::next(it);
  }
  // Sweep again once the live entries have doubled.
  sweepAt_ = entries_.size() * 2 + 64;
}

}  // namespace kh::engine
