#pragma once

#include <memory>
#include <utility>

namespace kh {

// Guards the callbacks an object hands out (listeners, frame hooks, timers,
// tweens, posted events) against the object being gone when they run. The
// object holds one guard as a member; a callback wrapped by it does nothing
// once the guard has ended, which is when its owner is destroyed, or earlier
// by end().
//
// The check is made at each call and nothing is held across the call, so an
// owner that goes during a callback's own dispatch leaves every later call,
// nested in that dispatch or not, doing nothing.
class LifetimeGuard {
 public:
  LifetimeGuard() = default;
  // A copy would be a second life for the same callbacks.
  LifetimeGuard(const LifetimeGuard&) = delete;
  LifetimeGuard& operator=(const LifetimeGuard&) = delete;
  ~LifetimeGuard() = default;

  // Silences the callbacks before the owner goes: for a destructor that has
  // work of its own to do first.
  void end() { token_.reset(); }
  [[nodiscard]] bool alive() const { return token_ != nullptr; }

  // The owner handle Timers::delay and Timers::interval take: a timer made
  // with it fires nothing once the guard has ended (and does not count as
  // pending).
  [[nodiscard]] std::weak_ptr<const void> owner() const { return token_; }

  // `fn`, run only while the guard lives. The wrapper takes the arguments
  // `fn` takes and returns nothing.
  template <typename Fn>
  [[nodiscard]] auto wrap(Fn fn) const {
    return [alive = owner(), fn = std::move(fn)](auto&&... args) {
      if (!alive.expired()) fn(std::forward<decltype(args)>(args)...);
    };
  }

 private:
  std::shared_ptr<const int> token_{std::make_shared<const int>(0)};
};

}  // namespace kh
