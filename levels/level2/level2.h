#pragma once

#include "kh/engine/level_base.h"
#include "kh/engine/level_data.h"
#include "kh/platform/manifest.h"

namespace kh::level2 {

// Level 2's data: four scenes, 19 zoom views, 17 items, 32 hit flags, two
// inspection views, four wheel locks, a press-order lock and the track walk.
[[nodiscard]] const engine::LevelData& levelData();

// The level object of level 2, on the level clip MainGameMc2.
class Level2 : public engine::LevelBase {
 public:
  Level2(ClipRef levelClip, engine::Shell& shell, const engine::LevelContext& context);

  ClipRef& GAME_LEVEL_2{GAME_LEVEL};
  SaveStore& GAME_SO_2{GAME_SO};

  // Lock solutions.
  const engine::Table<int> Z3_ORDER_ARR;
  const engine::Table<int> Z4_FIN_ARR;
  const engine::Table<int> Z13_FIN_ARR;
  const engine::Table<int> Z16_FIN_ARR;
  const engine::Table<int> Z18_FIN_ARR;
  // The button of zoom view 3's press-order lock pressed last, and its counters.
  ClipRef Z3_ORDER_CLIP;
  int Z3_ORDER_COUNT{0};
  int Z3_CLICK_COUNT{0};
  // Presses made in zoom view 15's track walk.
  int Z_15_CLIP_NUM_COUNT{0};
};

}  // namespace kh::level2
