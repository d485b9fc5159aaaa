#pragma once

// Level 3's content as tables: every zoom view (closed looks on the zoom
// view clips themselves, start hooks that only lock), the escape spot m20
// and the eight inspection views, stage by stage, in the vocabulary of the
// stage mechanisms (kh/engine/puzzles.h). The engine binds, checks and lists it.

#include "kh/engine/level_content.h"

namespace kh::level3 {

[[nodiscard]] const engine::LevelContent& content();

}  // namespace kh::level3
