#pragma once

// Level 1's content as tables: every zoom view, the drop spot m26 and the
// three inspection views, stage by stage, in the vocabulary of the stage
// mechanisms (kh/engine/puzzles.h). Level1 binds its hooks from these tables
// and the code manifest is read off the same tables, so the names the hooks
// reach and the names the art must hold are one list.

#include <vector>

#include "kh/engine/puzzles.h"
#include "kh/platform/manifest.h"

namespace kh::level1 {

class Level1;

struct Content {
  std::vector<engine::ZoomViewSpec> zoomViews;
  std::vector<engine::StageSpec> dropSpot;                  // m26 of scene "a1"
  std::vector<std::vector<engine::StageSpec>> inspections;  // in_1 .. in_3
};

// The tables. `level` supplies the steps that are code rather than table
// (zoom view 13's lock and sub-view, the way out of zoom view 25) and the
// press-order counters; without a level (for the manifest) those are left out.
[[nodiscard]] Content content(Level1* level);

// The scene of zoom view `view` (from the scenes' zoom-view ranges); 0 for none.
[[nodiscard]] int sceneOf(int view);

// Names of the hooks and handlers that the engine's naming does not give.
[[nodiscard]] std::string dropSpotHookPrefix();             // Z_26_CLIP_FUN_
[[nodiscard]] std::string inspectionHookPrefix(int view);   // IN_WIN_<k>_FUN_
[[nodiscard]] std::string inspectionSpotHandler(int view);  // Z_IN_WIN_CLIP_CLICK_<k>

// Every name and label the content hooks bind, move to or reach, in the
// level clip's symbol.
void addContentManifest(Manifest& manifest);

}  // namespace kh::level1
