/*
 * Game time is real time minus an offset. The part of a gap beyond the allowance joins the offset;
 * a backward step lowers it, so game time stands still.
 */
#include "kh/platform/backend/game_clock.h"

#include <algorithm>

namespace kh {

void GameClock::start(std::int64_t realUs) {
  offsetUs_ = realUs;
  lastRealUs_ = realUs;
  gameUs_ = 0;
  restUs_ = 0;
}

std::int64_t GameClock::update(std::int64_t realUs) {
  const std::int64_t delta = realUs - lastRealUs_;
  const std::int64_t allowed = maxJumpUs_ + std::max<std::int64_t>(0, restUs_);
  restUs_ = 0;
  if (delta > allowed) offsetUs_ += delta - allowed;
  if (delta < 0) offsetUs_ += delta;
  lastRealUs_ = realUs;
  gameUs_ = realUs - offsetUs_;
  return gameUs_;
}

}  // namespace kh
