#pragma once

// The 17 progress fields a level saves, each under the key of its own name.
// LevelBase holds them as its own members (it derives from this); the one
// list of their keys, shapes and defaults is the visit in save_load.cpp,
// which serves writing, reading, the shape check and the new game's values.

#include <optional>
#include <vector>

#include "kh/engine/table.h"

namespace kh::engine {

struct SavedProgress {
  int SameCount{0};
  bool SAME_HIT_ARR{false};
  int GME_TOPCOUNT{0};  // the open zoom view, 0 = none
  int GME_TOTAL{0};
  int GME_FRAME{0};  // the scene frame shown
  int GME_ID{0};
  Table<std::optional<Table<int>>> GME_BTNARR;
  std::vector<int> GME_ARRAY;  // the items in the panel, in its order
  Table<int> COMPLETE_ARR;
  Table<Table<int>> OBJECTTAKE_ARR;
  Table<int> HIT_ID_ARR;
  Table<Table<int>> ZOOM_COMPLETE_ARR;
  bool GME_STARTED{false};
  bool GME_FINKEY{false};
  int TIMECNT{0};
  int Score{0};
  bool GameComplete{false};
};

}  // namespace kh::engine
