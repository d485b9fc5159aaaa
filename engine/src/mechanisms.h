#pragma once

// What the sources of the stage mechanisms share: how their hooks and
// handlers hold clips, the numbered names of clips, and a lock's
// precondition.

#include <memory>
#include <string>

#include "kh/engine/level_base.h"

namespace kh::engine::detail {

// Handlers and hooks hold the clips they act on weakly: a handler lives on a
// child of the clip it moves, and a strong reference would keep both alive
// for good.
using WeakClip = std::weak_ptr<Clip>;

inline std::string numbered(const std::string& prefix, int n) { return prefix + std::to_string(n); }

// A lock reacts only once its precondition flag is 1 (0 = it has none).
inline bool preconditionHolds(const LevelBase& level, int flag) {
  return flag == 0 || level.hitIs(flag);
}

}  // namespace kh::engine::detail
