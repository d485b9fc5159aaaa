#pragma once

// Level 1's content as tables: every zoom view, the drop spot m26 and the
// three inspection views, stage by stage, in the vocabulary of the stage
// mechanisms (kh/engine/puzzles.h). The engine binds, checks and lists it.

#include "kh/engine/level_content.h"

namespace kh::level1 {

[[nodiscard]] const engine::LevelContent& content();

}  // namespace kh::level1
