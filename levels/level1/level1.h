#pragma once

#include <array>

#include "kh/engine/level_base.h"
#include "kh/engine/level_data.h"
#include "kh/platform/manifest.h"
#include "level1/level1_views.h"

namespace kh::level1 {

// Level 1's data: five scenes, 25 zoom views, 24 items, 37 hit flags, three
// inspection views, three wheel locks and two press-order locks.
[[nodiscard]] const engine::LevelData& levelData();

// The level object of level 1, on the level clip MainGameMc1. Its content
// (the hooks of every zoom view, of the drop spot m26 and of the inspection
// views) is bound from the tables of level1_views.h.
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
  // Z_CLIP[n] is Z_<n>_CLIP: zoom view m<n> of the scene shown (or of the
  // scene it was last shown in).
  std::array<ClipRef, 26> Z_CLIP{};

  // The steps of the content that are code rather than table.
  // Zoom view 13, sub-view "a2": arms the twelve buttons of its press-order lock.
  void Z13_ARM_BUTTONS();
  // Zoom view 13, "a3": the solve animation starts; the sub-view is no longer open.
  void Z13_CLOSE_SUB_VIEW();
  // m25_2 "a2": the way out starts; the scene arrows go and the shell is told.
  void WAY_OUT_FUN();
  // m25_2 "a3": the shell's level-complete ad at "a2", its countdown from "a2".
  void LEVEL_AD_FUN();
  // m25_2 "a4", reached on a game continued after the way out started: the
  // panel is switched off and the level clip goes to its final page.
  void WAY_OUT_END_FUN();

 protected:
  // ZOOM_SHOTS_FUN_<k>: records and binds the zoom views of scene k (Z_<n>_FUN
  // for each), and in scene "a1" the drop spot m26 (Z_26_FUN).
  void ZOOM_SHOTS_FUN(int scene) override;
  void bindInspectionStages(int view, const ClipRef& inspectClip) override;

 private:
  Content content_;
};

}  // namespace kh::level1
