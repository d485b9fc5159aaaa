#pragma once

#include "kh/engine/level_base.h"
#include "kh/engine/level_data.h"
#include "level1/level1_content.h"

namespace kh::level1 {

// Level 1's data: five scenes, 25 zoom views, 24 items, 37 hit flags, three
// inspection views, three wheel locks and two press-order locks.
[[nodiscard]] const engine::LevelData& levelData();

// The level object of level 1, on the level clip MainGameMc1, playing
// the content of level1_content.h.
class Level1 : public engine::LevelBase {
 public:
  Level1(ClipRef levelClip, engine::Shell& shell, const engine::LevelContext& context);

  ClipRef& GAME_LEVEL_1{GAME_LEVEL};
  SaveStore& GAME_SO_1{GAME_SO};

  // Lock solutions.
  const engine::Table<int> Z4_FIN_ARR;
  const engine::Table<int> Z8_FIN_ARR;
  const engine::Table<int> Z23_FIN_ARR;
  const engine::Table<int> Z13_ORDER_ARR;
  const engine::Table<int> Z14_ORDER_ARR;
  // Press-order counters, zeroed each time their lock is armed.
  int Z13_ORDER_COUNT{0};
  int Z13_CLICK_COUNT{0};
  int Z14_ORDER_COUNT{0};
  int Z14_CLICK_COUNT{0};
};

}  // namespace kh::level1
