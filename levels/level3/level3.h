#pragma once

#include "kh/engine/level_base.h"
#include "kh/engine/level_data.h"
#include "kh/platform/library/manifest.h"
#include "kh/platform/runtime/display_object.h"
#include "level3/level3_content.h"

namespace kh::level3 {

// Level 3's data: five scenes, 30 zoom views, 38 item numbers, 55 hit flags,
// eight inspection views, three wheel locks, a press-order lock of 25
// buttons and a tile-swap puzzle of 15 tiles.
[[nodiscard]] const engine::LevelData& levelData();

// The level object of level 3, on the level clip MainGameMc3, playing the
// content of level3_content.h.
class Level3 : public engine::LevelBase {
 public:
  Level3(ClipRef levelClip, engine::Shell& shell, const engine::LevelContext& context);

  ClipRef& GAME_LEVEL_3{GAME_LEVEL};
  SaveStore& GAME_SO_3{GAME_SO};

  // Lock solutions and the tile-swap tables (index = tile).
  const engine::Table<int> Z5_FIN_ARR;
  const engine::Table<int> Z21_FIN_ARR;
  const engine::Table<int> Z24_FIN_ARR;
  const engine::Table<int> Z22_ORDER_ARR;
  const engine::Table<int> Z_16_CLIP_frmArr;
  const engine::Table<int> Z16_FIN_ARR;
  const engine::Table<engine::Table<int>> Z_16_CLIP_nextArr;
  // Zoom view 22's press-order counters and the button pressed last, set
  // afresh each time its lock is armed.
  int Z22_ORDER_COUNT{0};
  int Z22_CLICK_COUNT{0};
  ClipRef Z22_ORDER_CLIP;

  // Marks the puzzle piece just selected or pressed: green (00FF00), alpha
  // 1, blur 5 by 5, strength 2, quality 1, neither inner nor knockout.
  Glow glow{Color{0x00, 0xFF, 0x00, 0xFF}, 5, 2};
};

}  // namespace kh::level3
