#pragma once

// Play without a pointer: a focus ring over what can be pressed now, moved
// by Tab / Shift+Tab (the tab order) and the arrow keys (the nearest spot in
// that direction), and Enter, which presses the focused object through the
// same pointer path a finger takes. Also the hotspot reveal: a short sparkle
// on every spot that can be pressed now.
//
// What can be pressed now is read off the display objects' own flags: an
// object showing the hand cursor (`buttonMode`) with a press or press-down
// handler, shown, and holding a point where a press would reach it (so the
// input lock, and anything covering it, rule it out as they rule out a
// pointer). The tab order is the display list's order, back to front, over
// those that keep `tabEnabled`; the arrows reach every pressable object, the
// ones taken out of the tab order included.
//
// A press-down that leaves a release handler waiting (an item's drag) holds
// the pointer down: the focus then also moves over the drop areas the game
// names, the pointer follows it, and the next Enter carries the pointer onto
// the focused object and lets go there, as a finger's drag would.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "kh/platform/runtime/display_object.h"
#include "kh/platform/runtime/drawn_item.h"
#include "kh/platform/runtime/geometry.h"
#include "kh/platform/runtime/symbol.h"

namespace kh {

class Stage;

enum class FocusKey { Tab, ShiftTab, Left, Right, Up, Down, Enter };

// Something drawn above the whole stage, in stage units.
struct OverlayMark {
  enum class Kind { Ring, Sparkle };
  Kind kind{Kind::Ring};
  Rect rect;
  double alpha{1};
};

// How the marks look, for every renderer: the ring is a light band inside
// a dark one, the sparkle a four-pointed star filling its rectangle.
inline constexpr Color kRingLight{255, 214, 64, 255};
inline constexpr Color kRingDark{30, 20, 0, 255};
inline constexpr double kRingLightPx = 3;
inline constexpr double kRingDarkPx = 2;
inline constexpr Color kSparkle{255, 250, 210, 255};
[[nodiscard]] std::vector<Point> sparkleOutline(const Rect& rect);
// The marks as things a frame draws, for damage tracking: a ring or sparkle
// that comes, goes, moves or fades marks its output rectangle as changed.
[[nodiscard]] std::vector<DrawnItem> overlayItems(const std::vector<OverlayMark>& marks,
                                                  const Matrix& toOutput);

// Where a press of `obj` lands: the centre of its visible bounds on the
// stage, or else another point of them where `obj` or a child of it holds
// the topmost drawing; nullopt when there is none.
[[nodiscard]] std::optional<Point> pressPointOf(const Stage& stage, const DisplayObject& obj);

class KeyFocus {
 public:
  // Frame steps a held item takes to travel to the focused drop area, and
  // then rests there before it is let go (the drag image trails the pointer).
  static constexpr int kCarrySteps = 6;
  static constexpr int kRestSteps = 12;
  // How long a reveal's sparkles show, in milliseconds.
  static constexpr std::int64_t kRevealMs = 1000;

  explicit KeyFocus(Stage& stage) : stage_(stage) {}

  // Set by the game: where a held item may be let go (shown or not; the
  // hidden ones are skipped), and the object a back-out press presses (the
  // level's Down arrow), null while there is none.
  std::function<std::vector<ObjectRef>()> dropAreas;
  std::function<ObjectRef()> backOutTarget;
  // The hotspot reveal answers only while this is true (a setting).
  bool revealEnabled{true};

  // Tab, Shift+Tab and the arrows move the focus at once; Enter queues its
  // press for the next frame step's input.
  void key(FocusKey k);
  // Presses the back-out target (Backspace, a right-click) where it shows.
  void backOut();
  // A pointer moved or pressed: the ring goes, and a key-held press is let
  // go where the pointer is.
  void pointerUsed();
  // Shows a sparkle on every pressable spot for kRevealMs; a reveal under
  // way is started again.
  void reveal();

  // The object focused (it may have stopped being pressable), or null.
  [[nodiscard]] ObjectRef focused() const { return focused_.lock(); }
  // Focuses `obj` and shows the ring, if it is a candidate now.
  bool focus(const ObjectRef& obj);
  // Where `k` would move the focus from where it is now; null when nowhere.
  [[nodiscard]] ObjectRef target(FocusKey k) const;
  // The shortest run of Tab, Shift+Tab and arrow keys that moves the focus
  // from where it is now onto `to`; nullopt when no run reaches it.
  [[nodiscard]] std::optional<std::vector<FocusKey>> route(const ObjectRef& to) const;
  // What the focus can move over now, in tab order; `tabOnly` leaves out
  // the objects taken out of the tab order.
  [[nodiscard]] std::vector<ObjectRef> candidates(bool tabOnly) const;
  // A key press holds the pointer down (an item is being carried).
  [[nodiscard]] bool holding() const { return holding_; }
  // A key's press or release is still being played out over frame steps.
  [[nodiscard]] bool busy() const { return enterQueued_ || !scheduled_.empty(); }
  // The reveal's sparkles are showing: they change with the clock.
  [[nodiscard]] bool revealing() const;
  // The ring and the sparkles, to be drawn above everything; empty when
  // nothing shows.
  [[nodiscard]] std::vector<OverlayMark> marks() const;

  // Run by the stage at the start of each frame step's input phase.
  void beginStep();

 private:
  struct Entry {
    ObjectRef obj;
    Rect rect;
    bool tab{false};
  };
  [[nodiscard]] std::vector<Entry> collect() const;
  [[nodiscard]] ObjectRef pick(const std::vector<Entry>& all, const ObjectRef& now,
                               FocusKey k) const;
  [[nodiscard]] bool ringShows(const DisplayObject& o) const;
  void setFocus(const ObjectRef& obj);
  void press();
  void carryTo(Point p);

  Stage& stage_;
  std::weak_ptr<DisplayObject> focused_;
  Rect lastRect_;  // where the focus last showed: arrows start from there
  bool shown_{false};
  bool holding_{false};
  bool enterQueued_{false};
  std::deque<std::function<void()>> scheduled_;  // one per frame step
  std::vector<Rect> revealRects_;
  std::int64_t revealStartUs_{-1};
};

}  // namespace kh
