#pragma once

// A level's constant data: sizes, scenes, arrow tables, inspection tables,
// use rows, zoom-completion lists and puzzle tables. Each level defines one
// LevelData; validateLevelData() checks it when a level object is built and
// names the table, the row and the problem of the first fault it finds.

#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "kh/engine/table.h"
#include "kh/platform/runtime/geometry.h"
#include "kh/platform/services/save_store.h"

namespace kh::engine {

class LevelDataError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// --- use rows (OBJECT_PROC_ARR) ------------------------------------------------
//
// Row i says where item i can be dropped. The kind and shape are the row's
// type, so a row cannot mix the columns of two shapes; each target is one
// entry of the row's parallel lists.

// Use kind 1, shape A: the open zoom view's close-up clip m<zoomView>_1
// while it shows `label`.
struct CloseUpTarget {
  int flag{0};
  int zoomView{0};
  std::string label;
};
// Use kind 1, shape B: the scene clip's child m<clip> while no zoom view is
// open, showing `label`, on level clip frame `frame`.
struct SceneTarget {
  int flag{0};
  int clip{0};
  std::string label;
  int frame{0};
};
// Use kind 2: the inspection clip in_<view> of the view shown, at `label`.
struct InspectTarget {
  int flag{0};
  int view{0};
  std::string label;
};

struct NoUse {};  // never dragged: pressing its slot starts no drag
struct CloseUpUse {
  std::vector<CloseUpTarget> targets;
};
struct SceneUse {
  std::vector<SceneTarget> targets;
};
struct InspectUse {
  std::vector<InspectTarget> targets;
};
using UseRow = std::variant<NoUse, CloseUpUse, SceneUse, InspectUse>;

struct UseRowEntry {
  int item{0};
  UseRow row;
};

inline UseRow noUse() { return NoUse{}; }
inline UseRow closeUp(int flag, int zoomView, std::string label) {
  return CloseUpUse{{CloseUpTarget{flag, zoomView, std::move(label)}}};
}
inline UseRow closeUp(std::vector<CloseUpTarget> targets) { return CloseUpUse{std::move(targets)}; }
inline UseRow sceneClip(int flag, int clip, std::string label, int frame) {
  return SceneUse{{SceneTarget{flag, clip, std::move(label), frame}}};
}
inline UseRow inspection(int flag, int view, std::string label) {
  return InspectUse{{InspectTarget{flag, view, std::move(label)}}};
}

// Use kind of a row: 0 for an empty row, else 1 or 2 (column 1).
[[nodiscard]] int useKind(const UseRow& row);
// Number of targets of a row (0 for an empty row).
[[nodiscard]] int targetCount(const UseRow& row);
// The row in the game's column form, from element 0: an empty row is [""];
// shape A is ["", 1, 1, 1, 1, ["", flags..], ["", views..], ["", labels..]],
// shape B adds the sub-code 2 in column 4 and a list of frames in column 8,
// kind 2 is ["", 2, 1, 1, ["", flags..], ["", views..], ["", labels..]].
[[nodiscard]] StoreValue useRowColumns(const UseRow& row);

// --- zoom-completion lists ----------------------------------------------------

// One flag of a zoom view's completion list: item `number`'s taken flag, or
// hit flag `number`.
struct Condition {
  enum class Kind { Taken, Hit };
  Kind kind{Kind::Hit};
  int number{0};
};
inline Condition taken(int item) { return {Condition::Kind::Taken, item}; }
inline Condition hit(int flag) { return {Condition::Kind::Hit, flag}; }

// Zoom view `zoomView` is finished once every condition holds.
struct ZoomCompletion {
  int zoomView{0};
  std::vector<Condition> conditions;
};

// --- scenes and arrows ----------------------------------------------------------

// Scene k: label "a<k>" on level clip frame k + 1, holding scene clip Clip<k>.
struct SceneInfo {
  int scene{0};
  std::string label;
  int frame{0};
  int firstZoom{0};  // the zoom views the scene arms: firstZoom..lastZoom
  int lastZoom{0};
  std::vector<int> items{};      // item clips obj<i>_0 lying in the scene clip itself
  std::vector<int> dropSpots{};  // children m<n> that are drop targets, not zoom views
};

// The scene arrows of one scene frame while no zoom view is open: where Right
// and Left lead ("" = that arrow is hidden). Up and Down are hidden in every
// row, so the row has no place for them.
struct ArrowRow {
  int frame{0};
  std::string right;
  std::string left;
};

// --- inspection tables ----------------------------------------------------------

struct InspectionView {
  int view{0};
  int item{0};  // the item that opens the view; 0 = none
  InWinPair finds;
};
// The view's completion list: item `item` is to be found inside it.
inline InWinPair finds(int item) { return {{0}, {item}}; }
// The view holds nothing to find and never completes.
inline InWinPair nothingToFind() { return {{1}, {0}}; }

// --- puzzles -------------------------------------------------------------------

// How a lock reacts. Form A (levels 1 and 2): wheels wrap at a fixed frame
// and solve after 300 ms; buttons light up once and a wrong sequence resets.
// Form B (level 3): wheels cycle through all their frames and solve after
// 100 ms; buttons glow, may be pressed again, and nothing resets.
enum class LockForm { A, B };

// A wheel lock: wheel k must show frame solution[k-1]. `precondition` is the
// hit flag the lock needs before it reacts; `solvedFlag` the flag its solving sets.
struct WheelLock {
  std::string table;  // Z<n>_FIN_ARR
  int zoomView{0};
  std::vector<int> solution;
  int precondition{0};
  int solvedFlag{0};
  LockForm form{LockForm::A};
  int wrapFrame{0};  // form A: a wheel reaching this frame shows frame 1 instead
  int takesItem{0};  // item taken out of the panel when the solve starts; 0 = none
};
// A press-order lock: buttons c1..c<buttons> pressed in `order`. `buttons` 0
// means as many as the close-up's art holds.
struct PressOrderLock {
  std::string table;  // Z<n>_ORDER_ARR
  int zoomView{0};
  std::vector<int> order;
  int buttons{0};
  int precondition{0};
  int solvedFlag{0};
  LockForm form{LockForm::A};
  std::string successLabel{"a3"};  // the close-up plays from here once solved
  int takesItem{0};                // item taken out of the panel on success; 0 = none
};
// The tile-swap puzzle: a chain of tiles m1..m<n> showing frames, swapped
// with their neighbours until every tile shows its solution frame.
struct TileSwap {
  int zoomView{0};
  std::vector<int> startFrames;              // Z_16_CLIP_frmArr
  std::vector<int> solutionFrames;           // Z16_FIN_ARR
  std::vector<std::vector<int>> neighbours;  // Z_16_CLIP_nextArr
  int precondition{0};
  int solvedFlag{0};
};
// The track walk: the token c1 moved along way points s1..s<wayPoints>, one
// stretch per press. Press k moves it through the way points steps[k-1], in
// order, ending on the last; after the last press the close-up plays from
// `endLabel`. `doneFlag` is the flag that marks the walk as done.
struct TrackWalk {
  int zoomView{0};
  int wayPoints{0};
  std::vector<std::vector<int>> steps;
  std::string endLabel{"a4"};
  int doneFlag{0};
};

// --- the level -------------------------------------------------------------------

struct LevelData {
  int number{0};
  std::string clipSymbol;    // the level clip's symbol in the clip library
  std::string clipInstance;  // its instance name in the level slot
  std::string storeName;     // the save store's name
  int items{0};              // GME_TOTAL
  int zoomViews{0};          // entries of COMPLETE_ARR and ZOOM_COMPLETE_ARR
  int hitFlags{0};           // entries of HIT_ID_ARR
  int inspectionViews{0};    // entries of GME_IN_WIN_ARR
  std::vector<SceneInfo> scenes;
  std::vector<ArrowRow> arrows;  // one per scene frame
  std::vector<InspectionView> inspections;
  std::vector<UseRowEntry> useRows;            // one per item
  std::vector<ZoomCompletion> zoomCompletion;  // one per zoom view
  std::vector<WheelLock> wheelLocks;
  std::vector<PressOrderLock> pressOrderLocks;
  std::optional<TileSwap> tileSwap;
  // Item numbers with a slot and a drag-image frame that no stage offers.
  std::vector<int> unofferedItems{};
  std::optional<TrackWalk> trackWalk;
  // Scene navigation: the scene arrows, CloseBtn and every armed zoom view
  // leave the tab order (level 3).
  bool navigationLeavesTabOrder{false};
  // --- inventory panel ---
  // Where a picked-up item's flight ends, in level clip coordinates.
  Point pickupEnd{745.5, 81};
  // Item clips, slot clips and the scroll buttons leave the tab order (level 3).
  bool itemsLeaveTabOrder{false};
};

// Throws LevelDataError ("level 1 OBJECT_PROC_ARR row 24: ...") for the first
// fault: a count that does not match the level's size, rows out of order, a
// flag, item, zoom view, inspection view, scene frame or label out of range.
void validateLevelData(const LevelData& data);

// The design's tables built from the data.
[[nodiscard]] Table<std::optional<Table<int>>> arrowVisibilityTable(const LevelData& data);
[[nodiscard]] Table<std::optional<Table<SceneLink>>> arrowLabelTable(const LevelData& data);
[[nodiscard]] Table<int> inspectionItemTable(const LevelData& data);
[[nodiscard]] Table<InWinPair> inspectionFindTable(const LevelData& data);
[[nodiscard]] Table<UseRow> useRowTable(const LevelData& data);
// A lock's values as a table with its placeholder (Z4_FIN_ARR and the like).
[[nodiscard]] Table<int> solutionTable(const std::vector<int>& values);
// The lock of `data` whose table is called `name`; throws LevelDataError when
// there is none.
[[nodiscard]] const WheelLock& wheelLock(const LevelData& data, const std::string& name);
[[nodiscard]] const PressOrderLock& pressOrderLock(const LevelData& data, const std::string& name);

}  // namespace kh::engine
