#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace kh {

using TimerId = std::uint64_t;

// One-shot delays and interval timers on the runtime's clock. They fire in
// due order (ties in the order they were made) when the stage's clock passes
// their due time. A timer whose owner has gone fires nothing and is dropped.
class Timers {
 public:
  // Milliseconds on the clock; the stage sets it.
  [[nodiscard]] std::int64_t nowUs() const { return nowUs_; }

  // Runs `fn` once, `ms` after now. A null owner means "owned by nobody":
  // it always fires.
  TimerId delay(std::int64_t ms, std::weak_ptr<const void> owner, std::function<void()> fn);
  TimerId delay(std::int64_t ms, std::function<void()> fn) { return delay(ms, {}, std::move(fn)); }
  // Runs `fn` every `ms` until cancelled (or its owner is gone).
  TimerId interval(std::int64_t ms, std::weak_ptr<const void> owner, std::function<void()> fn);
  void cancel(TimerId id);
  [[nodiscard]] bool active(TimerId id) const;
  [[nodiscard]] size_t pending() const { return entries_.size(); }
  // One-shot delays still to fire whose owner (if any) lives.
  [[nodiscard]] size_t pendingDelays() const;
  // Due time of the next timer, or -1 when none.
  [[nodiscard]] std::int64_t nextDueUs() const;

  // Moves the clock forward to `nowUs` without firing anything, so that
  // timers made from now on count from there.
  void syncClock(std::int64_t nowUs) { nowUs_ = nowUs > nowUs_ ? nowUs : nowUs_; }
  // Moves the clock to `nowUs` and fires everything due by then, each at its
  // turn. An interval fires at most once per call.
  void advanceTo(std::int64_t nowUs);

 private:
  struct Entry {
    TimerId id;
    std::int64_t dueUs;
    std::int64_t periodUs;  // 0 for a one-shot delay
    bool hasOwner;
    std::weak_ptr<const void> owner;
    std::shared_ptr<std::function<void()>> fn;
  };
  std::vector<Entry> entries_;
  TimerId nextId_{1};
  std::int64_t nowUs_{0};
};

}  // namespace kh
