#pragma once

// Level 2's content as tables: its 19 zoom views, the drop spot m20 and the
// two inspection views, stage by stage, in the vocabulary of the stage
// mechanisms (kh/engine/puzzles.h). The engine binds, checks and lists it.

#include "kh/engine/level_content.h"

namespace kh::level2 {

[[nodiscard]] const engine::LevelContent& content();

}  // namespace kh::level2
