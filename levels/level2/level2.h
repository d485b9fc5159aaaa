#pragma once

#include "kh/engine/level_base.h"
#include "kh/engine/level_data.h"
#include "level2/level2_content.h"

namespace kh::level2 {

// Level 2's data: four scenes, 19 zoom views, 17 items, 32 hit flags, two
// inspection views, four wheel locks, a press-order lock and the track walk.
[[nodiscard]] const engine::LevelData& levelData();

// The level object of level 2, on the level clip MainGameMc2, playing the
// content of level2_content.h.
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
  // Z_<n>_CLIP: zoom view m<n> (m20: the drop spot) of the scene shown, or
  // of the scene it was last shown in; none at construction.
  ClipRef& Z_1_CLIP{Z_CLIP.at(1)};
  ClipRef& Z_2_CLIP{Z_CLIP.at(2)};
  ClipRef& Z_3_CLIP{Z_CLIP.at(3)};
  ClipRef& Z_4_CLIP{Z_CLIP.at(4)};
  ClipRef& Z_5_CLIP{Z_CLIP.at(5)};
  ClipRef& Z_6_CLIP{Z_CLIP.at(6)};
  ClipRef& Z_7_CLIP{Z_CLIP.at(7)};
  ClipRef& Z_8_CLIP{Z_CLIP.at(8)};
  ClipRef& Z_9_CLIP{Z_CLIP.at(9)};
  ClipRef& Z_10_CLIP{Z_CLIP.at(10)};
  ClipRef& Z_11_CLIP{Z_CLIP.at(11)};
  ClipRef& Z_12_CLIP{Z_CLIP.at(12)};
  ClipRef& Z_13_CLIP{Z_CLIP.at(13)};
  ClipRef& Z_14_CLIP{Z_CLIP.at(14)};
  ClipRef& Z_15_CLIP{Z_CLIP.at(15)};
  ClipRef& Z_16_CLIP{Z_CLIP.at(16)};
  ClipRef& Z_17_CLIP{Z_CLIP.at(17)};
  ClipRef& Z_18_CLIP{Z_CLIP.at(18)};
  ClipRef& Z_19_CLIP{Z_CLIP.at(19)};
  ClipRef& Z_20_CLIP{Z_CLIP.at(20)};
  // The button of zoom view 3's press-order lock pressed last, and its counters.
  ClipRef Z3_ORDER_CLIP;
  int Z3_ORDER_COUNT{0};
  int Z3_CLICK_COUNT{0};
  // Presses made in zoom view 15's track walk.
  int Z_15_CLIP_NUM_COUNT{0};
};

}  // namespace kh::level2
