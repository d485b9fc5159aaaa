/*
 * Runs one frame: input first, then at most four catch-up steps, then drawing.
 */
#include "kh/platform/backend/backend.h"

#include <algorithm>

namespace kh {

void runFrame(Stage& stage, Backend& backend) {
  backend.pumpEvents(stage);
  constexpr int kMaxCatchUpSteps = 4;
  stage.advanceTo(backend.nowUs(), kMaxCatchUpSteps);
  backend.present(stage);
}

}  // namespace kh
