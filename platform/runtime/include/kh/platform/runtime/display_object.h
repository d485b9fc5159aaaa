#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kh/platform/runtime/events.h"
#include "kh/platform/runtime/geometry.h"
#include "kh/platform/runtime/keyed_listeners.h"
#include "kh/platform/runtime/symbol.h"

namespace kh {

class Clip;
class Stage;

struct Glow {
  Color color{255, 230, 120, 255};
  double blur{8};
  double strength{2};
};

// Base of everything on the display list. Objects are shared: code may keep a
// reference to an object after it left the stage; it stays valid and callable,
// it just has no effect on what is shown.
class DisplayObject : public std::enable_shared_from_this<DisplayObject> {
 public:
  enum class Kind { Clip, Graphic, Text };

  explicit DisplayObject(Kind kind) : kind_(kind) {}
  virtual ~DisplayObject();
  DisplayObject(const DisplayObject&) = delete;
  DisplayObject& operator=(const DisplayObject&) = delete;

  [[nodiscard]] Kind kind() const { return kind_; }
  [[nodiscard]] Clip* asClip();
  [[nodiscard]] const Clip* asClip() const;

  // Counts every change to any object's children or listeners, on the stage
  // or off it: a walk of the display list whose result depends only on those
  // may be kept while the count stays the same.
  [[nodiscard]] static std::uint64_t treeGeneration() { return treeGeneration_; }

  std::string name;
  double x{0};
  double y{0};
  double scaleX{1};
  double scaleY{1};
  double rotation{0};
  double alpha{1};
  bool visible{true};

  // Input: an object with mouseEnabled false is never a pointer target; a clip
  // with mouseChildren false keeps its descendants from being targets (the
  // clip itself takes their presses).
  bool mouseEnabled{true};
  bool mouseChildren{true};
  // Input on or off for this object and everything inside it at once.
  void setInputEnabled(bool on) {
    mouseEnabled = on;
    mouseChildren = on;
  }
  bool buttonMode{false};  // shows the hand cursor over the object
  bool tabEnabled{true};   // keyboard focus order; kept for the content's sake
  std::optional<Glow> glow;
  // Nothing of the object (glow included) is drawn or takes presses outside
  // this rectangle, given in the parent's coordinates, so it stays put while
  // the object moves. On the output it is the rectangle's upright bounds,
  // rounded to whole pixels. A clipped layer of the library sets it.
  std::optional<Rect> clip;

  [[nodiscard]] Clip* parent() const { return parent_; }
  // The runtime this object is shown by, or null when it is not on the stage.
  [[nodiscard]] Stage* stage() const;
  [[nodiscard]] bool onStage() const { return stage() != nullptr; }
  // Visible itself and through all its ancestors.
  [[nodiscard]] bool visibleOnStage() const;

  [[nodiscard]] Matrix localMatrix() const {
    return Matrix::compose(x, y, scaleX, scaleY, rotation);
  }
  // Local to stage coordinates (the root's parent space).
  [[nodiscard]] Matrix stageMatrix() const;
  [[nodiscard]] Point localToStage(Point p) const { return stageMatrix().apply(p); }
  [[nodiscard]] Point stageToLocal(Point p) const { return stageMatrix().inverted().apply(p); }

  // Bounds of what the object itself draws, in its own coordinates (children
  // included for clips; invisible children left out).
  [[nodiscard]] virtual Rect localBounds() const = 0;
  // Bounds in stage coordinates.
  [[nodiscard]] Rect stageBounds() const { return stageMatrix().apply(localBounds()); }
  // Rectangle hit test in stage coordinates, as the engine's drops use it.
  [[nodiscard]] bool hitTestObject(const DisplayObject& other) const {
    return stageBounds().intersects(other.stageBounds());
  }

  // Listeners keyed by (event, key), as KeyedListeners keeps them: adding a
  // key that is already there for the same event does nothing and returns
  // false; one removed while an event is delivered is not called later in it.
  bool addListener(EventType type, const std::string& key, Handler handler);
  bool removeListener(EventType type, const std::string& key);
  [[nodiscard]] bool hasListener(EventType type, const std::string& key) const;
  [[nodiscard]] bool hasListeners(EventType type) const { return !listeners(type).empty(); }
  void removeAllListeners();
  // Runs this object's handlers of `event.type` (no bubbling).
  void dispatch(Event event);

  // Drops hooks and listeners and everything they hold; the object stays a
  // harmless, callable shell. Used when the timeline discards an instance.
  virtual void dispose();

  // Identifies the object in traces and errors: its instance names from the root.
  [[nodiscard]] std::string path() const;

 protected:
  friend class Clip;
  friend class Stage;
  Clip* parent_{nullptr};
  Stage* stageOwner_{nullptr};  // set on the stage's own top container only
  int timelineSlot_{-1};        // placement index in the parent's timeline; -1 if added by code
  static void treeChanged() { ++treeGeneration_; }

 private:
  KeyedListeners<const Event&>& listeners(EventType type) {
    return listeners_[static_cast<int>(type)];
  }
  [[nodiscard]] const KeyedListeners<const Event&>& listeners(EventType type) const {
    return listeners_[static_cast<int>(type)];
  }
  inline static std::uint64_t treeGeneration_{0};
  Kind kind_;
  KeyedListeners<const Event&> listeners_[static_cast<int>(EventType::EnterFrame) + 1];
};

using ObjectRef = std::shared_ptr<DisplayObject>;

// Leaf drawing: a vector shape, an SVG picture or emoji glyphs from the library.
class Graphic : public DisplayObject {
 public:
  explicit Graphic(std::shared_ptr<const VectorShape> shape);
  explicit Graphic(std::shared_ptr<const SvgPicture> svg);
  explicit Graphic(std::shared_ptr<const EmojiGlyphs> emoji);

  [[nodiscard]] const VectorShape* shape() const { return shape_.get(); }
  [[nodiscard]] const SvgPicture* svg() const { return svg_.get(); }
  [[nodiscard]] const EmojiGlyphs* emoji() const { return emoji_.get(); }
  [[nodiscard]] Rect localBounds() const override;
  // Precise test of a point in local coordinates.
  [[nodiscard]] bool hitLocal(Point p) const;

 private:
  std::shared_ptr<const VectorShape> shape_;
  std::shared_ptr<const SvgPicture> svg_;
  std::shared_ptr<const EmojiGlyphs> emoji_;
};

// A text field whose text code can change.
class TextField : public DisplayObject {
 public:
  explicit TextField(TextStyle style, std::string text = {})
      : DisplayObject(Kind::Text), style(style), text_(std::move(text)) {}

  TextStyle style;
  [[nodiscard]] const std::string& text() const { return text_; }
  void setText(std::string text) { text_ = std::move(text); }
  [[nodiscard]] Rect localBounds() const override;

 private:
  std::string text_;
};

}  // namespace kh
