#include "kh/platform/backend/game_clock.h"

namespace kh {

void GameClock::start(std::int64_t realUs) {
  offsetUs_ = realUs;
  lastRealUs_ = realUs;
  gameUs_ = 0;
}

std::int64_t GameClock::update(std::int64_t realUs) {
  const std::int64_t delta = realUs - lastRealUs_;
  if (delta > maxJumpUs_) offsetUs_ += delta - maxJumpUs_;
  if (delta < 0) offsetUs_ += delta;
  lastRealUs_ = realUs;
  gameUs_ = realUs - offsetUs_;
  return gameUs_;
}

}  // namespace kh
