/*
 * Holds what display objects share (the way up the tree, listeners, paths) and the bounds and hit
 * tests of graphics and text. Stage, visibility and stage matrix are not stored but worked out by
 * climbing the parent pointers, so they follow any move in the tree at once. Listener changes
 * report treeChanged first, and dispatch serves just the one object it is called on. Sizes of text
 * and emoji are estimates made without fonts.
 */
#include "kh/platform/runtime/display_object.h"

#include <algorithm>
#include <cmath>

#include "kh/platform/runtime/clip.h"
#include "kh/platform/runtime/stage.h"
#include "kh/platform/runtime/utf8.h"

namespace kh {

DisplayObject::~DisplayObject() = default;

// Only the topmost object's stageOwner_ is read, so a detached branch gives whatever its own top
// holds.
Stage* DisplayObject::stage() const {
  const DisplayObject* top = this;
  while (top->parent_ != nullptr) top = top->parent_;
  return top->stageOwner_;
}

// Checks the visible flags up the chain and nothing else; alpha, position and being attached to a
// stage play no part.
bool DisplayObject::visibleOnStage() const {
  for (const DisplayObject* o = this; o != nullptr; o = o->parent_) {
    if (!o->visible) return false;
  }
  return true;
}

Matrix DisplayObject::stageMatrix() const {
  Matrix m = localMatrix();
  // Parents multiply from the left, so a point passes through the object's own matrix first and
  // the outermost one last.
  for (const DisplayObject* p = parent_; p != nullptr; p = p->parent_) m = p->localMatrix() * m;
  return m;
}

bool DisplayObject::addListener(EventType type, const std::string& key, Handler handler) {
  treeChanged();
  return listeners(type).add(key, std::move(handler));
}

bool DisplayObject::removeListener(EventType type, const std::string& key) {
  treeChanged();
  return listeners(type).remove(key);
}

bool DisplayObject::hasListener(EventType type, const std::string& key) const {
  return listeners(type).has(key);
}

void DisplayObject::removeAllListeners() {
  treeChanged();
  for (auto& list : listeners_) list.clear();
}

// The event is taken by value, so setting currentTarget leaves the caller's copy alone.
void DisplayObject::dispatch(Event event) {
  event.currentTarget = this;
  KeyedListeners<const Event&>& list = listeners(event.type);
  if (list.empty()) return;
  // A handler may drop the last reference to this object, so it is held until the list has
  // finished. An object with listeners must therefore be owned by a shared pointer.
  auto keepAlive = shared_from_this();
  list.dispatch(event);
}

void DisplayObject::dispose() { removeAllListeners(); }

// Names from the top down, leaving out the object the stage owns: an unnamed child of "menu" gives
// "menu.?". The stage's own root gives an empty string.
std::string DisplayObject::path() const {
  std::vector<const DisplayObject*> chain;
  for (const DisplayObject* o = this; o != nullptr && o->stageOwner_ == nullptr; o = o->parent_) {
    chain.push_back(o);
  }
  std::string out;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (!out.empty()) out += '.';
    out += (*it)->name.empty() ? std::string("?") : (*it)->name;
  }
  return out;
}

// --- Graphic -----------------------------------------------------------------

Graphic::Graphic(std::shared_ptr<const VectorShape> shape)
    : DisplayObject(Kind::Graphic), shape_(std::move(shape)) {}
Graphic::Graphic(std::shared_ptr<const SvgPicture> svg)
    : DisplayObject(Kind::Graphic), svg_(std::move(svg)) {}
Graphic::Graphic(std::shared_ptr<const EmojiGlyphs> emoji)
    : DisplayObject(Kind::Graphic), emoji_(std::move(emoji)) {}

namespace {

// Emoji sequences join several code points (ZWJ, variation selectors); count
// the visible glyphs roughly as code points that are not joiners or selectors.
size_t emojiGlyphCount(const std::string& s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size();) {
    const char32_t cp = nextCodePoint(s, i);
    // Skin-tone modifiers and tag characters are left out too, so a thumbs-up with a skin tone
    // counts as one glyph. A family of three people joined by ZWJ counts as three.
    const bool joiner = cp == 0x200D || (cp >= 0xFE00 && cp <= 0xFE0F) ||
                        (cp >= 0x1F3FB && cp <= 0x1F3FF) || (cp >= 0xE0020 && cp <= 0xE007F);
    if (!joiner) ++n;
  }
  return n;
}

bool inEllipse(Point p, double cx, double cy, double rx, double ry) {
  // A flat ellipse holds no point, and the test keeps the divisions below from dividing by zero.
  if (rx <= 0 || ry <= 0) return false;
  const double dx = (p.x - cx) / rx;
  const double dy = (p.y - cy) / ry;
  return dx * dx + dy * dy <= 1.0;
}

// Even-odd rule: each edge crossed to the right of the point flips the answer. With no points, j
// wraps round but the loop never runs.
bool inPolygon(Point p, const std::vector<double>& xy) {
  bool inside = false;
  const size_t n = xy.size() / 2;
  for (size_t i = 0, j = n - 1; i < n; j = i++) {
    const double xi = xy[2 * i], yi = xy[2 * i + 1], xj = xy[2 * j], yj = xy[2 * j + 1];
    // The first test lets through only edges whose ends lie on different sides of p.y, so yj - yi
    // cannot be zero in the division.
    if (((yi > p.y) != (yj > p.y)) && (p.x < (xj - xi) * (p.y - yi) / (yj - yi) + xi)) {
      inside = !inside;
    }
  }
  return inside;
}

}  // namespace

Rect Graphic::localBounds() const {
  if (shape_) return shape_->bounds;
  if (svg_) return {0, 0, svg_->width, svg_->height};
  if (emoji_) {
    // At least one glyph wide, so empty text still has an area. Three glyphs at size 32 give 96 by
    // 32.
    const double n = static_cast<double>(std::max<size_t>(1, emojiGlyphCount(emoji_->text)));
    return {0, 0, emoji_->size * n, emoji_->size};
  }
  return {};
}

bool Graphic::hitLocal(Point p) const {
  // Pictures and emoji are hit anywhere in their box, transparent parts included.
  if (!shape_) return localBounds().contains(p);
  // The shape's bounds hold every primitive's: a point outside meets none.
  if (!shape_->bounds.contains(p)) return false;
  for (const auto& prim : shape_->prims) {
    if (!prim.bounds.contains(p)) continue;
    switch (prim.kind) {
      case Primitive::Kind::Ellipse:
        // Half of the stroke lies outside the outline: a radius of 10 with a stroke of 4 is hit
        // out to 12.
        if (prim.nums.size() >= 4 &&
            inEllipse(p, prim.nums[0], prim.nums[1], prim.nums[2] + prim.strokeWidth / 2,
                      prim.nums[3] + prim.strokeWidth / 2)) {
          return true;
        }
        break;
      case Primitive::Kind::Polygon:
        // Fewer than three points enclose nothing. The stroke outside the outline is not counted
        // here.
        if (prim.nums.size() >= 6 && inPolygon(p, prim.nums)) return true;
        break;
      default:
        return true;  // rectangles, lines and paths count by their bounds
    }
  }
  return false;
}

// --- TextField -----------------------------------------------------------------

Rect TextField::localBounds() const {
  // Measured without fonts: an average glyph is about 0.56 of the size wide.
  size_t longest = 0, lines = 1, run = 0;
  for (size_t i = 0; i < text_.size(); ++i) {
    if (text_[i] == '\n') {
      longest = std::max(longest, run);
      run = 0;
      ++lines;
    } else if (!isContinuationByte(text_[i])) {
      ++run;
    }
  }
  longest = std::max(longest, run);
  const double natural = 0.56 * style.size * static_cast<double>(longest);
  const double w = style.width > 0 ? style.width : natural;
  const double h = style.height > 0 ? style.height : 1.2 * style.size * static_cast<double>(lines);
  return {0, 0, w, h};
}

}  // namespace kh
