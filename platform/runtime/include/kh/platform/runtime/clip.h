#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kh/platform/runtime/display_object.h"
#include "kh/platform/runtime/symbol.h"

namespace kh {

// An operation bound to one frame of one clip. It carries its name so that
// traces can say which hook ran.
struct FrameHook {
  std::string name;
  std::function<void()> fn;
};

using LabelMap = std::unordered_map<std::string, int>;

// A display object with a timeline: frames numbered from 1, frame labels,
// children placed on frame ranges, and frame hooks.
//
// When hooks run:
//  1. a playing clip whose playhead arrives at a frame runs that frame's hook;
//  2. code moving the clip to another frame runs the arrival frame's hook at
//     once, nested inside the move;
//  3. binding a hook to the frame the clip shows runs it once at the end of
//     the current frame step, if the clip still shows that frame then;
//  4. moving the clip to the frame it already shows runs nothing;
//  5. a frame holds one hook; binding again replaces it.
class Clip : public DisplayObject {
 public:
  // An empty one-frame container.
  Clip();
  // A clip showing `symbol`'s timeline, at frame 1, playing. Children of
  // frame 1 are built at once.
  explicit Clip(std::shared_ptr<const Symbol> symbol);
  ~Clip() override;

  [[nodiscard]] const Symbol* symbol() const { return symbol_.get(); }

  // --- timeline ---------------------------------------------------------
  [[nodiscard]] int currentFrame() const { return frame_; }
  [[nodiscard]] int totalFrames() const { return symbol_ ? symbol_->frames : 1; }
  [[nodiscard]] bool isPlaying() const { return playing_; }
  // The label of the shown frame or, where it has none, of the nearest
  // labelled frame before it; empty when there is none.
  [[nodiscard]] std::string currentLabel() const;
  // The label placed exactly on the shown frame, or empty.
  [[nodiscard]] std::string currentFrameLabel() const;
  [[nodiscard]] const std::vector<FrameLabel>& labels() const;
  // Label name -> frame; where a name occurs twice the later frame wins.
  [[nodiscard]] LabelMap labelMap() const;
  // Frame of a label, or 0 when the clip has no such label.
  [[nodiscard]] int frameOf(std::string_view label) const;

  void stop() { playing_ = false; }
  void play() { playing_ = true; }
  // Moves are clamped to 1..totalFrames; an unknown label does nothing.
  void gotoAndStop(int frame);
  void gotoAndStop(std::string_view label);
  void gotoAndPlay(int frame);
  void gotoAndPlay(std::string_view label);
  void nextFrame();  // stops; no wrap past the last frame
  void prevFrame();  // stops; no wrap before the first frame

  // Advances a playing clip by one frame (wrapping to frame 1 after the
  // last) and runs the arrival hook. Called by the stage's frame step.
  void advancePlayhead();

  // --- hooks ------------------------------------------------------------
  void setFrameHook(int frame, FrameHook hook);
  void setFrameHook(int frame, std::string name, std::function<void()> fn) {
    setFrameHook(frame, FrameHook{std::move(name), std::move(fn)});
  }
  void clearFrameHook(int frame);
  [[nodiscard]] bool hasFrameHook(int frame) const { return hooks_.count(frame) != 0; }
  // Binds hooks to labels through the label map; a label the clip lacks
  // binds nothing.
  void bindLabelHooks(const std::vector<std::pair<std::string, FrameHook>>& hooks);
  void clearFrameHooks();
  // Runs the hook of `frame` if the clip shows that frame and the hook is
  // still the binding numbered `generation` (not replaced or cleared since).
  // The stage calls it for a hook bound to the shown frame, at the end of the
  // step (rule 3 above).
  void runBoundHook(int frame, std::uint64_t generation);

  // --- children ---------------------------------------------------------
  [[nodiscard]] int numChildren() const { return static_cast<int>(children_.size()); }
  [[nodiscard]] const ObjectRef& childAt(int index) const {
    return children_.at(static_cast<size_t>(index));
  }
  [[nodiscard]] const std::vector<ObjectRef>& children() const { return children_; }
  // First child with this instance name, or null.
  [[nodiscard]] ObjectRef child(std::string_view name) const;
  [[nodiscard]] std::shared_ptr<Clip> childClip(std::string_view name) const;
  // Follows instance names joined by dots ("Clip1.m4.m4_1").
  [[nodiscard]] ObjectRef find(std::string_view dottedPath) const;
  // Adds on top (moving it there if it already is a child); a child of
  // another clip is taken from it first.
  void addChild(const ObjectRef& child);
  void addChildAt(const ObjectRef& child, int index);
  void removeChild(const ObjectRef& child);
  [[nodiscard]] int childIndex(const DisplayObject& child) const;  // -1 when not a child
  void setChildIndex(const ObjectRef& child, int index);
  void moveToTop(const ObjectRef& child) { setChildIndex(child, numChildren() - 1); }

  [[nodiscard]] Rect localBounds() const override;
  void dispose() override;

 private:
  void moveTo(int frame, bool play);
  void syncTimeline();
  void runHookOf(int frame);
  void insertTimelineChild(const ObjectRef& obj, size_t placementIndex);
  ObjectRef buildPlacement(const Placement& p) const;

  std::shared_ptr<const Symbol> symbol_;
  int frame_{1};
  bool playing_{true};
  std::vector<ObjectRef> children_;
  // Live timeline instances, by placement index.
  std::map<size_t, std::weak_ptr<DisplayObject>> timelineChildren_;
  struct BoundHook {
    std::shared_ptr<const FrameHook> hook;  // shared so a running hook outlives a rebinding
    std::uint64_t generation;
  };
  std::map<int, BoundHook> hooks_;
};

using ClipRef = std::shared_ptr<Clip>;

inline Clip* DisplayObject::asClip() {
  return kind_ == Kind::Clip ? static_cast<Clip*>(this) : nullptr;
}

inline const Clip* DisplayObject::asClip() const {
  return kind_ == Kind::Clip ? static_cast<const Clip*>(this) : nullptr;
}

}  // namespace kh
