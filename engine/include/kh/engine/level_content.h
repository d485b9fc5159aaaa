#pragma once

// A level's content: the stages of its zoom views, drop spots and
// inspection views, as tables in the vocabulary of the stage mechanisms
// (puzzles.h). The level hands it to LevelBase, which binds it, checks it
// against the level's data when the level object is built, and lists the
// names it reaches in the manifest: the table checked is the table played.

#include <string>
#include <vector>

#include "kh/engine/level_data.h"
#include "kh/engine/puzzles.h"

namespace kh::engine {

// A drop spot m<clip> of the scene whose data lists it: a target of scene
// use rows with stages of its own (hooks Z_<clip>_CLIP_FUN_<s>), never
// opened as a zoom view.
struct DropSpotSpec {
  int clip{0};
  std::vector<StageSpec> stages;
};

// The stages of inspection clip in_<view> (hooks IN_WIN_<view>_FUN_<s>).
struct InspectionSpec {
  int view{0};
  std::vector<StageSpec> stages;
};

struct LevelContent {
  std::vector<ZoomViewSpec> zoomViews;
  std::vector<DropSpotSpec> dropSpots;
  std::vector<InspectionSpec> inspections;

  // Appends rows (zoom views written table by table).
  LevelContent& add(std::vector<ZoomViewSpec> views);
  LevelContent& add(ZoomViewSpec view);

  [[nodiscard]] const ZoomViewSpec* zoomView(int n) const;
  [[nodiscard]] const DropSpotSpec* dropSpot(int clip) const;
  [[nodiscard]] const InspectionSpec* inspection(int view) const;
};

// Throws LevelDataError ("level 1 zoom view 4: ...") for the first fault of
// `content` against `data`: a zoom view, drop spot or inspection view the
// data does not have or lists twice; a skip, trigger, press or use row
// leading to a stage its clip does not have; a lock box or armLock on a
// zoom view without a lock; an item offered in two places or outside the
// level; an inspection view not offering what the data says is found there.
// Content written in part passes: what is not there is not checked.
void validateContent(const LevelData& data, const LevelContent& content);

// What `content` still lacks to be the whole level, one line each: zoom
// views, drop spots and inspection views without stages, items found
// nowhere, locks never armed. Empty for a finished level.
[[nodiscard]] std::vector<std::string> contentGaps(const LevelData& data,
                                                   const LevelContent& content);

// The scene whose zoom-view range holds zoom view `view`; 0 for none.
[[nodiscard]] int sceneOfZoomView(const LevelData& data, int view);

// The lock of zoom view `zoomView` in the level data (a wheel lock, a
// press-order lock, the tile swap or the track walk), or null; a zoom view
// has at most one.
[[nodiscard]] const WheelLock* wheelLockOf(const LevelData& data, int zoomView);
[[nodiscard]] const PressOrderLock* pressOrderLockOf(const LevelData& data, int zoomView);
[[nodiscard]] const TileSwap* tileSwapOf(const LevelData& data, int zoomView);
[[nodiscard]] const TrackWalk* trackWalkOf(const LevelData& data, int zoomView);
// Its solved flag, a track walk's done flag (0 when it has no lock).
[[nodiscard]] int lockSolvedFlag(const LevelData& data, int zoomView);
// Why zoom view `zoomView` has no lock to arm ("" when it has exactly one).
[[nodiscard]] std::string lockProblem(const LevelData& data, int zoomView);

}  // namespace kh::engine
