#pragma once

#include <cstdint>

#include "kh/platform/runtime/geometry.h"
#include "kh/platform/runtime/stage.h"

namespace kh {

// Says when a backend's hand-cursor hit test is worth running again: what
// is under the pointer changes with a move, or with a frame step that changed
// the picture; a step that changed nothing drawn (an invisible button moving)
// is caught up with a few steps later.
class CursorWatch {
 public:
  // Steps after which the cursor is looked up though nothing drawn changed.
  static constexpr std::uint64_t kRecheckSteps = 8;

  void pictureChanged() { pictureChanged_ = true; }
  // True when the hit test is due now; it is then counted as done.
  bool due(const Stage& stage) {
    const bool moved = !(checkedWhere_ == stage.pointer());
    const std::uint64_t steps = stage.frameCount() - checkedAt_;
    if (!moved && (steps == 0 || (!pictureChanged_ && steps < kRecheckSteps))) return false;
    checkedAt_ = stage.frameCount();
    checkedWhere_ = stage.pointer();
    pictureChanged_ = false;
    return true;
  }

 private:
  std::uint64_t checkedAt_{0};
  Point checkedWhere_{-1, -1};
  bool pictureChanged_{true};  // since the cursor was last looked up
};

}  // namespace kh
