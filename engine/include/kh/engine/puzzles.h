#pragma once

// Parameters of the stage mechanisms that every close-up is assembled from:
// stage hooks (entry, start, end, closed spot), the auto-close of a finished
// zoom view, press spots, sub-views, lock boxes, wheel locks and press-order
// locks. The mechanisms themselves are operations of the level object
// (level_base.h, "stage mechanisms"); this header holds what they are given.

#include <string>
#include <vector>

#include "kh/platform/clip.h"
#include "kh/platform/display_object.h"

namespace kh::engine {

// One-shot delays of the mechanisms, in milliseconds.
inline constexpr int kAutoCloseMs = 100;        // a finished zoom view closes itself
inline constexpr int kHeldAutoCloseMs = 300;    // the auto-close that keeps the input lock
inline constexpr int kWheelSolveMsFormA = 300;  // all wheels right: the solve starts
inline constexpr int kWheelSolveMsFormB = 100;
inline constexpr int kPressOrderSolveMs = 300;  // the sequence complete: the solve starts
inline constexpr int kPressOrderPressMs = 300;  // form B: input stays locked after a press

// Marks the piece just pressed in level 3's puzzles: green (00FF00), alpha 1,
// blur 5, strength 2.
inline Glow pieceGlow() { return Glow{Color{0x00, 0xFF, 0x00, 0xFF}, 5, 2}; }

// How a hook or a press moves its clip on: stop at a label, or play from it.
enum class Go { Stop, Play };

// A press spot (clickmc, or clickmc1 for a second one) placed in a stage's
// art. Armed, it shows the hand cursor and takes one press: the press
// disarms it, sets `hitFlag` (0 = none) and moves the owner clip to `label`.
struct PressSpot {
  std::string spot{"clickmc"};
  std::string handler;  // the press handler's name, e.g. Z_8_CLIP_CLICK
  int hitFlag{0};
  std::string label;
  Go go{Go::Stop};
};

// The replay guard of a close-up's first stage "a1": once `doneFlag` is 1 the
// close-up goes straight to `finalLabel`; while it is 0 and `triggerFlag` is
// 1 (0 = no trigger) it plays from "a2" by itself; otherwise it holds at "a1"
// and the stage is armed.
struct EntryStage {
  int doneFlag{0};
  std::string finalLabel;
  int triggerFlag{0};
};

// What a closed spot (zoom view frame 1) does with its items once the zoom
// view's action has happened.
enum class ClosedItems {
  Hide,   // hide the pictures of taken items; leave the others as they are
  Offer,  // offer them for taking (hidden when taken)
};

// The closed look of zoom view m<zoomView>: its closed-spot clip m<n>_2 shows
// "a2" once `actionFlag` is 1, else "a1".
struct ClosedSpot {
  int zoomView{0};
  int actionFlag{0};
  std::vector<int> items;  // item pictures obj<i>_0 inside m<n>_2
  ClosedItems itemsDo{ClosedItems::Offer};
};

// The auto-close of an end hook guarded by flag G.
enum class AutoClose {
  // After 100 ms: input lock off, G set, the Down action closes the zoom view.
  Standard,
  // The same, but G stays as it is.
  KeepGuard,
  // G set at once; the Down action after 300 ms, input lock left on (the
  // closed spot's hook releases it).
  Held,
};

// Where a press-order lock keeps its counters: the level's
// Z<n>_CLICK_COUNT and Z<n>_ORDER_COUNT and, where the level has one,
// Z<n>_ORDER_CLIP (the button pressed last). They must outlive the lock's
// buttons; level members do.
struct PressOrderCounters {
  int* clicks{nullptr};
  int* matches{nullptr};
  ClipRef* lastPressed{nullptr};
};

// The names a mechanism of zoom view n gives its hooks and handlers.
[[nodiscard]] std::string closeUpStageHook(int zoomView, int stage);  // Z_<n>_CLIP_SUB_FUN_<s>
[[nodiscard]] std::string pressSpotHandler(int zoomView);             // Z_<n>_CLIP_CLICK
[[nodiscard]] std::string wheelHandlerFormA(int zoomView);            // NUM_CHANGE_FUN_<n>
[[nodiscard]] std::string wheelHandlerFormB(int zoomView);            // CLICK_FUNCTION<n>
[[nodiscard]] std::string pressOrderHandler(int zoomView);            // Z<n>_ORDER_CLICK

// The index in a wheel's or button's instance name: the digits after its
// leading letter ("c12" -> 12); 0 when the name has none.
[[nodiscard]] int indexInName(const std::string& name);

}  // namespace kh::engine
