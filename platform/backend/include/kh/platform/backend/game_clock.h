#pragma once

#include <cstdint>

namespace kh {

// Game time read off a real monotonic clock. It follows the real clock, except
// that a jump of more than `maxJumpUs` between two readings (the process was
// stopped, the window was being dragged, the machine slept) moves game time by
// `maxJumpUs` only, so the timers due in the gap do not fire in a burst. Game
// time never goes backwards. A gap the loop chose (it slept until a time it
// named, see restUntil) is not a jump.
class GameClock {
 public:
  static constexpr std::int64_t kDefaultMaxJumpUs = 250'000;

  explicit GameClock(std::int64_t maxJumpUs = kDefaultMaxJumpUs) : maxJumpUs_{maxJumpUs} {}

  // Game time 0 is the real time `realUs`.
  void start(std::int64_t realUs);
  // Takes a reading of the real clock; returns the new game time.
  std::int64_t update(std::int64_t realUs);
  // The loop sleeps until the real time `realUs`: the next reading moves
  // game time by all of the gap up to then, and caps only what comes later.
  void restUntil(std::int64_t realUs) { restUs_ = realUs - lastRealUs_; }
  // Game time at the last reading.
  [[nodiscard]] std::int64_t nowUs() const { return gameUs_; }
  // The real time at which game time reaches `gameUs`, barring jumps.
  [[nodiscard]] std::int64_t realAt(std::int64_t gameUs) const { return gameUs + offsetUs_; }

 private:
  std::int64_t maxJumpUs_;
  std::int64_t offsetUs_{0};  // real time minus game time
  std::int64_t lastRealUs_{0};
  std::int64_t gameUs_{0};
  std::int64_t restUs_{0};  // the gap the loop chose after the last reading
};

}  // namespace kh
