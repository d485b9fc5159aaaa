#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "kh/platform/runtime/drawn_item.h"
#include "kh/platform/runtime/geometry.h"

namespace kh {

// Finds what has to be drawn again from the items two frames draw, each list
// in drawing order. Items that changed, came, went or changed places in the
// stacking order give their old and their new bounds; a pixel outside all of
// them is covered by the same unchanged items, stacked the same way, in both
// frames, so it keeps its colour.
class DamageTracker {
 public:
  // At most this many rectangles come back; more are merged.
  static constexpr std::size_t kMaxRects = 6;

  // The rectangles of `output` (whole pixels, inside it) to draw again now
  // that `items` replace the last frame's; none when nothing changed. The
  // first frame, one after invalidate() and one on an output of another size
  // are the whole output.
  [[nodiscard]] std::vector<Rect> update(std::vector<DrawnItem> items, const Rect& output);
  // The next update redraws everything (the pixels were lost).
  void invalidate() { valid_ = false; }
  // Whether the output shows an earlier frame (none yet, or invalidated).
  [[nodiscard]] bool showsAFrame() const { return valid_; }
  // Whether the last update met an item that changed its look (DrawnItem)
  // or was not in the frame before: one that may need a new raster. Every
  // item of a whole redraw counts as such.
  [[nodiscard]] bool newLooks() const { return newLooks_; }

 private:
  std::vector<DrawnItem> last_;
  Rect output_;
  bool valid_{false};
  bool newLooks_{true};
  // Kept from one update to the next so that a frame allocates nothing.
  std::vector<std::pair<std::uintptr_t, std::size_t>> oldAt_;  // sorted by key
  std::vector<bool> kept_;
};

// What a renderer drawing onto an output that keeps its pixels (a window
// surface, a texture, the page's canvas) draws of each frame, and how it
// makes that frame's new rasters first.
//
// Each frame is planned from what it draws: the areas that changed since the
// frame the output shows, plus those of a frame left undrawn. When the output
// shows a frame worth keeping, new rasters may be made first, in a preparing
// pass with a time budget (at least one raster a pass): a frame whose rasters
// are not all made is not drawn but waits, the output keeping the older one,
// and its areas join the next plan.
class ChangePlan {
 public:
  using Clock = double (*)();  // milliseconds, steadily rising

  explicit ChangePlan(Clock nowMs) : nowMs_(nowMs) {}

  struct Frame {
    std::vector<Rect> rects;  // to clear and draw again, whole output pixels
    bool mayWait{false};      // the output shows a frame to keep meanwhile
    // Some item may need a new raster (see DamageTracker::newLooks), or an
    // undrawn frame's areas are drawn too.
    bool newLooks{true};
  };
  // The areas to draw now that `items` replace the last planned frame's.
  [[nodiscard]] Frame next(std::vector<DrawnItem> items, const Rect& output);
  // The frame planned last was not drawn: its areas join the next plan.
  void wait(std::vector<Rect> rects) { waiting_ = std::move(rects); }
  [[nodiscard]] bool waiting() const { return !waiting_.empty(); }
  // The output lost its pixels: the next plan is the whole output.
  void invalidate() {
    damage_.invalidate();
    waiting_.clear();
  }

  // A preparing pass: rasters may be made for `budgetMs` (0: no limit).
  void beginPreparing(double budgetMs);
  void endPreparing() { preparing_ = false; }
  [[nodiscard]] bool preparing() const { return preparing_; }
  // Whether one more raster may be made now: always outside a preparing
  // pass; in one the first always, then until the budget is spent.
  [[nodiscard]] bool mayMake();
  // The preparing pass ran out of budget with rasters left to make.
  [[nodiscard]] bool ranOut() const { return ranOut_; }

 private:
  Clock nowMs_;
  DamageTracker damage_;
  std::vector<Rect> waiting_;  // what an undrawn frame changed
  bool preparing_{false};
  bool ranOut_{false};
  int made_{0};
  double start_{0};
  double budget_{0};
};

// Rectangles to draw instead of `rects`: whole pixels grown by `margin`, cut to
// `output`, overlapping ones merged, at most `maxRects` of them; the whole
// output when they would cover most of it anyway.
[[nodiscard]] std::vector<Rect> mergeDamage(const std::vector<Rect>& rects, const Rect& output,
                                            double margin, std::size_t maxRects);

}  // namespace kh
