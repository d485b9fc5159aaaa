/*
 * Keeps a list of one-shot and repeating callbacks on a microsecond clock that moves only when
 * advanceTo is called. Callers give milliseconds, and a zero period marks an entry that fires
 * once. An entry may hold a weak owner; when that owner has gone, the entry is removed at its next
 * due time without calling its function.
 */
#include "kh/platform/runtime/timers.h"

#include <algorithm>

namespace kh {

TimerId Timers::delay(std::int64_t ms, std::weak_ptr<const void> owner, std::function<void()> fn) {
  const std::weak_ptr<const void> none;
  // Tells a weak_ptr that never had an owner from one whose owner has died. Both lock to null, but
  // only the first is equivalent to `none` in owner order.
  const bool hasOwner = owner.owner_before(none) || none.owner_before(owner);
  const TimerId id = nextId_++;
  entries_.push_back({id, nowUs_ + std::max<std::int64_t>(0, ms) * 1000, 0, hasOwner,
                      std::move(owner), std::make_shared<std::function<void()>>(std::move(fn))});
  return id;
}

TimerId Timers::interval(std::int64_t ms, std::weak_ptr<const void> owner,
                         std::function<void()> fn) {
  const TimerId id = delay(ms, std::move(owner), std::move(fn));
  entries_.back().periodUs = std::max<std::int64_t>(1, ms) * 1000;
  entries_.back().dueUs = nowUs_ + entries_.back().periodUs;
  return id;
}

void Timers::cancel(TimerId id) {
  entries_.erase(
      std::remove_if(entries_.begin(), entries_.end(), [id](const Entry& e) { return e.id == id; }),
      entries_.end());
}

bool Timers::active(TimerId id) const {
  return std::any_of(entries_.begin(), entries_.end(), [id](const Entry& e) { return e.id == id; });
}

size_t Timers::pendingDelays() const {
  return static_cast<size_t>(std::count_if(entries_.begin(), entries_.end(), [](const Entry& e) {
    return e.periodUs == 0 && !(e.hasOwner && e.owner.expired());
  }));
}

std::int64_t Timers::nextDueUs() const {
  std::int64_t next = -1;
  for (const auto& e : entries_) {
    if (next < 0 || e.dueUs < next) next = e.dueUs;
  }
  return next;
}

void Timers::advanceTo(std::int64_t nowUs) {
  nowUs_ = std::max(nowUs_, nowUs);
  // Fire over a snapshot of what is due now; timers made while firing wait
  // for the next call, even when they are already due.
  std::vector<std::pair<std::int64_t, TimerId>> due;
  for (const auto& e : entries_) {
    if (e.dueUs <= nowUs_) due.emplace_back(e.dueUs, e.id);
  }
  std::sort(due.begin(), due.end());
  for (const auto& [dueUs, id] : due) {
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [id = id](const Entry& e) { return e.id == id; });
    if (it == entries_.end()) continue;  // cancelled by an earlier one
    // Sharing the function keeps it alive while it runs, even if it cancels its own timer or adds
    // others.
    auto fn = it->fn;
    const bool ownerGone = it->hasOwner && it->owner.expired();
    if (ownerGone || it->periodUs == 0) {
      entries_.erase(it);
    } else {
      it->dueUs += it->periodUs;
      // With a 10 ms period, due at 10 and now at 35, the next due time is 45.
      if (it->dueUs <= nowUs_) it->dueUs = nowUs_ + it->periodUs;  // fell behind: skip, don't burst
    }
    if (!ownerGone && *fn) (*fn)();
  }
}

}  // namespace kh
