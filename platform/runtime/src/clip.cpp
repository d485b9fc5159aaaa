/*
 * Drives a playhead over a symbol's frames and keeps the child list in step with it. The gotos,
 * single steps and advancePlayhead share one order: set frame_, let syncTimeline build, move or
 * drop the placed children, then run the frame's hook, so a hook finds its own frame's children in
 * place. Children made by the timeline and children added by code share one list, told apart by
 * timelineSlot_. A hook bound to the frame already shown is queued with the stage instead, and its
 * generation number tells a stale queue entry from a current one.
 */
#include "kh/platform/runtime/clip.h"

#include <algorithm>

#include "kh/platform/runtime/stage.h"

namespace kh {

namespace {

// One counter serves all clips and only goes up, so a hook that is cleared and bound again never
// gets its old number back.
std::uint64_t nextHookGeneration() {
  static std::uint64_t generation = 0;
  return ++generation;
}

// labels() returns a reference, so a clip without a symbol needs an empty list that outlives the
// call.
const std::vector<FrameLabel>& noLabels() {
  static const std::vector<FrameLabel> empty;
  return empty;
}

void applyProps(DisplayObject& obj, const PlaceProps& p) {
  obj.x = p.x;
  obj.y = p.y;
  obj.scaleX = p.scaleX;
  obj.scaleY = p.scaleY;
  obj.rotation = p.rotation;
  obj.alpha = p.alpha;
}

}  // namespace

Clip::Clip() : DisplayObject(Kind::Clip) {}

Clip::Clip(std::shared_ptr<const Symbol> symbol)
    : DisplayObject(Kind::Clip), symbol_(std::move(symbol)) {
  // Children of the starting frame exist as soon as the clip does. This is fine inside a
  // constructor because children keep a plain parent pointer, not a shared one.
  syncTimeline();
}

Clip::~Clip() {
  // Children may outlive the clip through references held elsewhere, so their plain parent
  // pointers are reset below; otherwise they would point at freed memory.
  if (!children_.empty()) treeChanged();
  for (auto& c : children_) {
    if (c->parent_ == this) c->parent_ = nullptr;
  }
}

// --- labels ----------------------------------------------------------------------

const std::vector<FrameLabel>& Clip::labels() const {
  return symbol_ ? symbol_->labels : noLabels();
}

// The label in force: the last one at or before the playhead. With labels "in" at 1 and "loop" at
// 10, frame 12 gives "loop". Before the first label the result is empty. The early break relies on
// labels being in frame order.
std::string Clip::currentLabel() const {
  std::string label;
  for (const auto& l : labels()) {
    if (l.frame > frame_) break;
    label = l.name;
  }
  return label;
}

// Only a label exactly on the shown frame counts, and of several there the last wins.
std::string Clip::currentFrameLabel() const {
  std::string label;
  for (const auto& l : labels()) {
    if (l.frame == frame_) label = l.name;
  }
  return label;
}

LabelMap Clip::labelMap() const {
  LabelMap map;
  for (const auto& l : labels()) map[l.name] = l.frame;  // in frame order: the later frame wins
  return map;
}

// Gives 0 for an unknown label, which no real frame uses since they count from 1. A repeated label
// resolves to its last entry, as in labelMap.
int Clip::frameOf(std::string_view label) const {
  int frame = 0;
  for (const auto& l : labels()) {
    if (l.name == label) frame = l.frame;
  }
  return frame;
}

// --- moving the playhead --------------------------------------------------------

void Clip::gotoAndStop(int frame) { moveTo(std::clamp(frame, 1, totalFrames()), false); }
// Frame numbers outside the timeline go to the nearest end: with 10 frames, 0 becomes 1 and 15
// becomes 10.
void Clip::gotoAndPlay(int frame) { moveTo(std::clamp(frame, 1, totalFrames()), true); }

// An unknown label changes nothing, not even whether the clip is playing.
void Clip::gotoAndStop(std::string_view label) {
  if (const int f = frameOf(label); f > 0) moveTo(f, false);
}

void Clip::gotoAndPlay(std::string_view label) {
  if (const int f = frameOf(label); f > 0) moveTo(f, true);
}

void Clip::nextFrame() {
  if (frame_ < totalFrames()) {
    moveTo(frame_ + 1, false);
  } else {
    // No wrapping here, unlike advancePlayhead: at the last frame the step only stops playback.
    playing_ = false;
  }
}

void Clip::prevFrame() {
  if (frame_ > 1) {
    moveTo(frame_ - 1, false);
  } else {
    playing_ = false;
  }
}

void Clip::moveTo(int frame, bool play) {
  // Set before the early return, so a goto to the shown frame still starts or stops playback.
  playing_ = play;
  if (frame == frame_) return;  // a move to the shown frame runs nothing
  frame_ = frame;
  syncTimeline();
  // Kept last: the hook may move the playhead again or let go of this clip, so nothing after it
  // may rely on frame_.
  runHookOf(frame);
}

void Clip::advancePlayhead() {
  const int total = totalFrames();
  // A one-frame clip stops here; otherwise it would wrap onto itself and run its hook again at
  // every advance.
  if (!playing_ || total <= 1) return;
  // Frames count from 1, so the remainder is taken before adding: of 10 frames, 9 goes to 10 and
  // 10 goes to 1.
  frame_ = frame_ % total + 1;
  syncTimeline();
  runHookOf(frame_);
}

void Clip::runHookOf(int frame) {
  auto it = hooks_.find(frame);
  if (it == hooks_.end()) return;
  // Hold the hook and the clip: the hook may rebind its own frame or make the
  // timeline drop this clip while it runs.
  std::shared_ptr<const FrameHook> hook = it->second.hook;
  // Locking the weak pointer gives null for a clip no shared pointer owns, where shared_from_this
  // would throw.
  auto keepAlive = weak_from_this().lock();
  if (Stage* s = stage()) s->reportHook(hook->name);
  if (hook->fn) hook->fn();
}

// --- hooks -----------------------------------------------------------------------

void Clip::setFrameHook(int frame, FrameHook hook) {
  const std::uint64_t generation = nextHookGeneration();
  // Replacing a hook also renews the generation, which makes an entry queued for the earlier hook
  // stale.
  hooks_[frame] = BoundHook{std::make_shared<const FrameHook>(std::move(hook)), generation};
  if (frame != frame_) return;
  // Bound to the shown frame: the stage runs it at the end of this step.
  if (Stage* s = stage()) {
    auto self = std::static_pointer_cast<Clip>(weak_from_this().lock());
    if (self) s->queueEndOfStepHook(self, frame, generation);
  }
}

// Runs a queued hook only if the playhead is still on its frame and the binding is still the same
// one. If the shown frame is bound twice, giving generations 7 and 8, the entry for 7 finds 8 in
// the map and does nothing.
void Clip::runBoundHook(int frame, std::uint64_t generation) {
  if (frame != frame_) return;
  auto it = hooks_.find(frame);
  if (it == hooks_.end() || it->second.generation != generation) return;
  runHookOf(frame);
}

void Clip::clearFrameHook(int frame) { hooks_.erase(frame); }

void Clip::clearFrameHooks() { hooks_.clear(); }

// Labels the symbol lacks are skipped. Two labels on one frame share one slot, so the later pair
// in the list replaces the earlier.
void Clip::bindLabelHooks(const std::vector<std::pair<std::string, FrameHook>>& hooks) {
  const LabelMap map = labelMap();
  for (const auto& [label, hook] : hooks) {
    auto it = map.find(label);
    if (it != map.end()) setFrameHook(it->second, hook);
  }
}

// --- timeline children ----------------------------------------------------------

ObjectRef Clip::buildPlacement(const Placement& p) const {
  ObjectRef obj;
  switch (p.kind) {
    case Placement::Kind::Clip:
      // A clip placement without a symbol still gets an empty clip, so code can find it by name
      // and fill it.
      obj = p.symbol ? std::make_shared<Clip>(p.symbol) : std::make_shared<Clip>();
      break;
    case Placement::Kind::Shape:
      obj = std::make_shared<Graphic>(p.shape);
      break;
    case Placement::Kind::Svg:
      obj = std::make_shared<Graphic>(p.svg);
      break;
    case Placement::Kind::Emoji:
      obj = std::make_shared<Graphic>(p.emoji);
      break;
    case Placement::Kind::Text:
      obj = std::make_shared<TextField>(p.textStyle, p.text);
      break;
  }
  obj->name = p.name;
  obj->clip = p.clip;
  return obj;
}

void Clip::insertTimelineChild(const ObjectRef& obj, size_t placementIndex) {
  // Keep timeline children in placement order; children added by code stay
  // above the ones placed before them.
  size_t pos = 0;
  // Finds the place just above the highest child from an earlier placement. With slots 0, -1
  // (added by code) and 3, inserting placement 2 gives pos 1, so the order becomes 0, 2, -1, 3.
  for (size_t i = 0; i < children_.size(); ++i) {
    const int slot = children_[i]->timelineSlot_;
    if (slot >= 0 && static_cast<size_t>(slot) < placementIndex) pos = i + 1;
  }
  obj->timelineSlot_ = static_cast<int>(placementIndex);
  obj->parent_ = this;
  children_.insert(children_.begin() + static_cast<std::ptrdiff_t>(pos), obj);
  treeChanged();
}

// Compares each placement with the shown frame. One that stays covered keeps its instance and
// state; one that is left loses it, and entering it again builds afresh.
void Clip::syncTimeline() {
  if (!symbol_) return;
  const auto& placements = symbol_->placements;
  for (size_t i = 0; i < placements.size(); ++i) {
    const Placement& p = placements[i];
    auto live = timelineChildren_.find(i);
    if (p.covers(frame_)) {
      // The map entry stays even if code removed the child, so a removed child is not rebuilt
      // until the playhead leaves its range and comes back.
      if (live == timelineChildren_.end()) {
        ObjectRef obj = buildPlacement(p);
        applyProps(*obj, p.propsAt(frame_));
        insertTimelineChild(obj, i);
        timelineChildren_.emplace(i, obj);
      } else if (p.moves()) {
        // Only placements with several keys are written again. A child with a single key keeps
        // whatever position code has given it since.
        if (auto obj = live->second.lock()) applyProps(*obj, p.propsAt(frame_));
      }
    } else if (live != timelineChildren_.end()) {
      // Take a strong reference before erasing the entry and removing the child, since the list
      // may hold the last one and dispose still has to run.
      ObjectRef obj = live->second.lock();
      timelineChildren_.erase(live);
      // A child that code has moved to another parent now belongs there and is neither removed nor
      // disposed of.
      if (obj && obj->parent_ == this) {
        removeChild(obj);
        obj->dispose();
      }
    }
  }
}

// --- children --------------------------------------------------------------------

ObjectRef Clip::child(std::string_view childName) const {
  // Where names repeat, the lowest in the stack wins.
  for (const auto& c : children_) {
    if (c->name == childName) return c;
  }
  return nullptr;
}

// Passes over objects of the same name that are not clips, so it can find a clip where child()
// returns something else.
ClipRef Clip::childClip(std::string_view childName) const {
  for (const auto& c : children_) {
    if (c->name == childName && c->kind() == Kind::Clip) return std::static_pointer_cast<Clip>(c);
  }
  return nullptr;
}

// Follows names down the tree: "menu.ok" looks up "menu" here, then "ok" inside it. A missing
// name, or a further name below something that is not a clip, gives null, as does an empty path.
ObjectRef Clip::find(std::string_view dottedPath) const {
  const Clip* at = this;
  ObjectRef found;
  while (!dottedPath.empty()) {
    if (at == nullptr) return nullptr;
    const size_t dot = dottedPath.find('.');
    const std::string_view segment = dottedPath.substr(0, dot);
    found = at->child(segment);
    if (!found) return nullptr;
    at = found->asClip();
    dottedPath = dot == std::string_view::npos ? std::string_view{} : dottedPath.substr(dot + 1);
  }
  return found;
}

void Clip::addChild(const ObjectRef& obj) { addChildAt(obj, numChildren()); }

void Clip::addChildAt(const ObjectRef& obj, int index) {
  if (!obj || obj.get() == this) return;
  for (const DisplayObject* a = parent_; a != nullptr; a = a->parent_) {
    if (a == obj.get()) return;  // would make a cycle
  }
  if (obj->parent_ == this) {
    setChildIndex(obj, index);
    return;
  }
  // An object has one parent at a time, so it leaves the old list before it enters this one.
  if (obj->parent_ != nullptr) obj->parent_->removeChild(obj);
  // Marks the object as added by code, so insertTimelineChild does not take it for a placement's
  // child.
  obj->timelineSlot_ = -1;
  const int at = std::clamp(index, 0, numChildren());
  children_.insert(children_.begin() + at, obj);
  obj->parent_ = this;
  treeChanged();
}

// Only detaches: listeners and hooks stay, so the object can be added again elsewhere.
void Clip::removeChild(const ObjectRef& obj) {
  auto it = std::find(children_.begin(), children_.end(), obj);
  if (it == children_.end()) return;
  ObjectRef keep = *it;  // the caller's reference may be the one erased
  children_.erase(it);
  keep->parent_ = nullptr;
  treeChanged();
}

int Clip::childIndex(const DisplayObject& obj) const {
  for (size_t i = 0; i < children_.size(); ++i) {
    if (children_[i].get() == &obj) return static_cast<int>(i);
  }
  return -1;
}

void Clip::setChildIndex(const ObjectRef& obj, int index) {
  const int from = obj ? childIndex(*obj) : -1;
  if (from < 0) return;
  // The index is the place after the move. Moving a to 2 in a, b, c, d first leaves b, c, d and
  // then gives b, c, a, d.
  const int to = std::clamp(index, 0, numChildren() - 1);
  if (from == to) return;
  ObjectRef keep = children_[static_cast<size_t>(from)];
  children_.erase(children_.begin() + from);
  children_.insert(children_.begin() + to, keep);
  treeChanged();
}

Rect Clip::localBounds() const {
  Rect r;
  for (const auto& c : children_) {
    if (!c->visible) continue;
    Rect b = c->localMatrix().apply(c->localBounds());
    // The clip rectangle is in this clip's coordinates, so it is applied after the child's own
    // matrix.
    if (c->clip) b = b.intersected(*c->clip);
    r = r.united(b);
  }
  return r;
}

// Drops listeners and hooks through the whole subtree but leaves the children in place.
void Clip::dispose() {
  DisplayObject::dispose();
  hooks_.clear();
  for (auto& c : children_) c->dispose();
}

}  // namespace kh
