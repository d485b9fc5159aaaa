/*
 * Lets keys move a focus among the objects that can be pressed and turns Enter into the pointer
 * events a finger would cause. Keys, routes and reveals collect the candidates afresh from the
 * display list, and pick chooses among them by order or direction. A press-down that a release
 * handler waits for sets holding_, and the next Enter carries the item to the focus. Later moves
 * and releases wait in scheduled_, which beginStep runs one at a time; until it is empty, further
 * keys are ignored. The focus ring and sparkles are computed by marks from this state.
 */
#include "kh/platform/runtime/key_focus.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "kh/platform/runtime/clip.h"
#include "kh/platform/runtime/stage.h"

namespace kh {

namespace {

// The object counts as inside itself; a null `o` is inside nothing.
bool isInside(const DisplayObject* o, const DisplayObject* ancestor) {
  for (; o != nullptr; o = o->parent()) {
    if (o == ancestor) return true;
  }
  return false;
}

// The part of `obj`'s visible bounds on the stage.
Rect shownBounds(const DisplayObject& obj) {
  const Rect b = Stage::visibleStageBounds(obj);
  const double l = std::max(0.0, b.x);
  const double t = std::max(0.0, b.y);
  // For an object wholly off the stage the width or height comes out negative, so callers test
  // empty() before using the rectangle.
  return {l, t, std::min(Stage::kWidth, b.right()) - l, std::min(Stage::kHeight, b.bottom()) - t};
}

// The centre comes first because it is the natural place to press, then the middles of a 12 by 12
// grid of cells for objects partly covered. In a rectangle 120 wide the columns lie at 5, 15, 25
// and so on.
std::vector<Point> probePoints(const Rect& r) {
  std::vector<Point> points{r.center()};
  constexpr int kGrid = 12;
  for (int gy = 0; gy < kGrid; ++gy) {
    for (int gx = 0; gx < kGrid; ++gx) {
      points.push_back({r.x + r.w * (gx + 0.5) / kGrid, r.y + r.h * (gy + 0.5) / kGrid});
    }
  }
  return points;
}

// A point where a press reaches `obj`: its drawing is topmost there and the
// press's target is `obj` or inside it (input settings, the lock included).
std::optional<Point> reachPoint(const Stage& stage, const DisplayObject& obj) {
  const Rect r = shownBounds(obj);
  if (r.empty()) return std::nullopt;
  for (const Point p : probePoints(r)) {
    if (isInside(stage.topmostAt(p), &obj) && isInside(stage.targetAt(p), &obj)) return p;
  }
  return std::nullopt;
}

bool pressable(const DisplayObject& o) {
  return o.buttonMode && (o.hasListeners(EventType::Press) || o.hasListeners(EventType::PressDown));
}

// A release handler waits on `obj` or above it: its press-down began
// something (a drag) that the release ends.
bool releaseAwaited(const DisplayObject& obj) {
  for (const DisplayObject* o = &obj; o != nullptr; o = o->parent()) {
    if (o->hasListeners(EventType::Release)) return true;
  }
  return false;
}

Rect inflated(const Rect& r, double by) { return {r.x - by, r.y - by, r.w + 2 * by, r.h + 2 * by}; }

}  // namespace

// A four-pointed star: eight corners 45 degrees apart, the even ones at full radius and the odd
// ones at 0.22 of it. In a 20 by 20 rectangle the first tip is 10 right of the centre and the next
// corner about 1.6 right and 1.6 up.
std::vector<Point> sparkleOutline(const Rect& rect) {
  const Point c = rect.center();
  const double rx = rect.w / 2, ry = rect.h / 2;
  std::vector<Point> out;
  for (int i = 0; i < 8; ++i) {
    const double a = i * 3.14159265358979323846 / 4;
    const double k = i % 2 == 0 ? 1.0 : 0.22;
    out.push_back({c.x + std::cos(a) * rx * k, c.y - std::sin(a) * ry * k});
  }
  return out;
}

std::vector<DrawnItem> overlayItems(const std::vector<OverlayMark>& marks, const Matrix& toOutput) {
  std::vector<DrawnItem> out;
  std::uintptr_t key = 0;
  for (const OverlayMark& m : marks) {
    // Keys of their own, apart from the display objects' addresses: odd
    // numbers no object sits at.
    key += 2;
    const Rect r = toOutput.apply(m.rect);
    // Folds kind, rectangle and alpha into one number, in steps of 1/256, so a mark that moves or
    // fades under the same key shows a different state.
    std::uint64_t state = static_cast<std::uint64_t>(m.kind) + 1;
    for (const double v : {r.x, r.y, r.w, r.h, m.alpha}) {
      state = (state ^ static_cast<std::uint64_t>(std::llround(v * 256))) * 0x9E3779B97F4A7C15ull;
    }
    // Keys run 3, 5, 7 by place in the list, so a mark keeps its key while the marks before it
    // stay the same in number.
    out.push_back({key | 1, state, {r.x - 1, r.y - 1, r.w + 2, r.h + 2}});
  }
  return out;
}

// Asks only what is drawn on top, so unlike reachPoint it also gives a point where a press would
// go to some other target.
std::optional<Point> pressPointOf(const Stage& stage, const DisplayObject& obj) {
  const Rect r = shownBounds(obj);
  if (r.empty()) return std::nullopt;
  for (const Point p : probePoints(r)) {
    if (isInside(stage.topmostAt(p), &obj)) return p;
  }
  return std::nullopt;
}

std::vector<KeyFocus::Entry> KeyFocus::collect() const {
  // Drop areas become candidates only while an item is held.
  std::unordered_set<const DisplayObject*> drops;
  if (holding_ && dropAreas) {
    for (const ObjectRef& d : dropAreas()) {
      if (d) drops.insert(d.get());
    }
  }
  std::vector<Entry> out;
  // Back to front: the order the display list draws in.
  std::vector<const DisplayObject*> walk{stage_.root().get()};
  // A stack walk in which children are pushed last to first, so the first child is popped first
  // and a parent comes before its children. A hidden object ends the walk of its whole branch.
  while (!walk.empty()) {
    const DisplayObject* o = walk.back();
    walk.pop_back();
    if (!o->visible) continue;
    if (const Clip* c = o->asClip()) {
      for (auto it = c->children().rbegin(); it != c->children().rend(); ++it) {
        walk.push_back(it->get());
      }
    }
    const bool drop = drops.contains(o);
    if (!drop && !pressable(*o)) continue;
    // Drop areas skip this test: they need not be pressable or on top, only have some part on the
    // stage.
    if (!drop && !reachPoint(stage_, *o)) continue;
    const Rect r = shownBounds(*o);
    if (r.empty()) continue;
    auto ref = std::const_pointer_cast<DisplayObject>(o->shared_from_this());
    out.push_back({std::move(ref), r, o->tabEnabled});
  }
  return out;
}

std::vector<ObjectRef> KeyFocus::candidates(bool tabOnly) const {
  std::vector<ObjectRef> out;
  for (const Entry& e : collect()) {
    if (!tabOnly || e.tab) out.push_back(e.obj);
  }
  return out;
}

// Chooses from the given list alone and changes nothing, which lets route try out moves. `now` may
// be null or absent from the list.
ObjectRef KeyFocus::pick(const std::vector<Entry>& all, const ObjectRef& now, FocusKey k) const {
  const auto at =
      std::find_if(all.begin(), all.end(), [&](const Entry& e) { return e.obj == now; });
  if (k == FocusKey::Tab || k == FocusKey::ShiftTab) {
    std::vector<const Entry*> tabs;
    for (const Entry& e : all) {
      if (e.tab) tabs.push_back(&e);
    }
    if (tabs.empty()) return nullptr;
    const bool forward = k == FocusKey::Tab;
    // Without a starting place, Tab begins at the first stop and Shift+Tab at the last.
    if (at == all.end()) return forward ? tabs.front()->obj : tabs.back()->obj;
    // The next (or previous) tab stop after the focused object's place in
    // the order, wrapping round; the focused one may itself be out of it.
    const auto pos = at - all.begin();
    // The entries' indexes are compared, so the focused object need not be a tab stop: with stops
    // A and C and the focus on B between them, Tab gives C and Shift+Tab gives A.
    if (forward) {
      for (const Entry* e : tabs) {
        if (e - all.data() > pos) return e->obj;
      }
      return tabs.front()->obj;
    }
    for (auto it = tabs.rbegin(); it != tabs.rend(); ++it) {
      if (*it - all.data() < pos) return (*it)->obj;
    }
    return tabs.back()->obj;
  }
  if (all.empty()) return nullptr;
  // Arrows: the nearest candidate whose centre lies that way, distance
  // along the way counting half as much as distance across it.
  const Rect from = at != all.end() ? at->rect : lastRect_;
  // With no focus and no remembered rectangle there is nothing to measure from, so any arrow takes
  // the first candidate. If the focused object has gone, lastRect_ lets the arrows go on from
  // where it was.
  if (!now && at == all.end() && from.empty()) return all.front().obj;
  const Point c = from.center();
  double dx = 0, dy = 0;
  switch (k) {
    case FocusKey::Left:
      dx = -1;
      break;
    case FocusKey::Right:
      dx = 1;
      break;
    // Stage y grows downwards, so up is negative.
    case FocusKey::Up:
      dy = -1;
      break;
    default:
      dy = 1;
      break;
  }
  ObjectRef best;
  double bestScore = std::numeric_limits<double>::infinity();
  for (const Entry& e : all) {
    if (e.obj == now) continue;
    const Point q = e.rect.center();
    const double along = (q.x - c.x) * dx + (q.y - c.y) * dy;
    // Candidates behind, or less than one unit ahead, do not lie that way.
    if (along < 1) continue;
    const double across = std::abs((q.x - c.x) * dy - (q.y - c.y) * dx);
    // Going right from (0, 0), a centre at (100, 0) scores 100 and one at (40, 40) scores 40 + 80
    // = 120, so the farther but straight one wins.
    const double score = along + 2 * across;
    // Strictly less, so on a tie the earlier candidate in drawing order stays.
    if (score < bestScore) {
      bestScore = score;
      best = e.obj;
    }
  }
  return best;
}

ObjectRef KeyFocus::target(FocusKey k) const {
  // Enter moves no focus, and the arrow switch in pick would take it for Down.
  if (k == FocusKey::Enter) return nullptr;
  return pick(collect(), focused_.lock(), k);
}

// Finds a shortest run of keys that brings the focus to `to`, by trying pick on one snapshot of
// the candidates without moving the real focus. Gives nothing if no run gets there.
std::optional<std::vector<FocusKey>> KeyFocus::route(const ObjectRef& to) const {
  const std::vector<Entry> all = collect();
  const ObjectRef start = focused_.lock();
  // With the ring hidden, the first key only shows it where it was.
  const bool wake = !shown_ && start && std::any_of(all.begin(), all.end(), [&](const Entry& e) {
    return e.obj == start;
  });
  std::vector<FocusKey> keys;
  // Any key but Enter would do here: key() spends it on showing the ring.
  if (wake) keys.push_back(FocusKey::Tab);
  // Already there: an empty run when the ring shows, or the single waking key when it is hidden.
  if (to == start && start && (wake || shown_)) return keys;
  // Breadth first over the focus's places; the keys in a fixed order, so the
  // same state gives the same run.
  constexpr FocusKey kKeys[] = {FocusKey::Tab,   FocusKey::ShiftTab, FocusKey::Left,
                                FocusKey::Right, FocusKey::Up,       FocusKey::Down};
  struct Step {
    ObjectRef at;
    int from;
    FocusKey key;
  };
  // A step keeps the index of the step it came from; the first has -1 and its key is never read.
  std::vector<Step> steps{{start, -1, FocusKey::Tab}};
  std::unordered_set<const DisplayObject*> seen{start.get()};
  for (std::size_t i = 0; i < steps.size(); ++i) {
    for (const FocusKey k : kKeys) {
      ObjectRef next = pick(all, steps[i].at, k);
      if (!next || seen.contains(next.get())) continue;
      seen.insert(next.get());
      steps.push_back({next, static_cast<int>(i), k});
      // Tested as soon as a place is found, and places are found in order of distance, so no
      // shorter run exists.
      if (next == to) {
        const auto head = keys.size();
        // Walking back from the target yields the keys last to first. Only the part after the
        // waking key is then reversed, so that key stays in front.
        for (int j = static_cast<int>(steps.size()) - 1; steps[j].from >= 0; j = steps[j].from) {
          keys.push_back(steps[j].key);
        }
        std::reverse(keys.begin() + static_cast<std::ptrdiff_t>(head), keys.end());
        return keys;
      }
    }
  }
  return std::nullopt;
}

// While an item is held the focus may sit on a drop area, which need not be a button.
bool KeyFocus::ringShows(const DisplayObject& o) const {
  return o.visibleOnStage() && (o.buttonMode || holding_);
}

// `obj` must not be null. The last non-empty rectangle is remembered so that arrows still have a
// starting point once the object is gone.
void KeyFocus::setFocus(const ObjectRef& obj) {
  focused_ = obj;
  shown_ = true;
  const Rect r = shownBounds(*obj);
  if (!r.empty()) lastRect_ = r;
  if (holding_) {
    // The carried item follows the focus.
    const Point p = r.empty() ? stage_.pointer() : r.center();
    stage_.post([this, p] { stage_.pointer_ = p; });
  }
}

// Refuses an object that is not a candidate at present and leaves the focus as it was.
bool KeyFocus::focus(const ObjectRef& obj) {
  for (const Entry& e : collect()) {
    if (e.obj == obj) {
      setFocus(obj);
      return true;
    }
  }
  return false;
}

void KeyFocus::key(FocusKey k) {
  if (k == FocusKey::Enter) {
    // enterQueued_ covers the time until the posted press runs, scheduled_ the time until its
    // release has been sent.
    if (enterQueued_ || !scheduled_.empty()) return;  // one press at a time
    enterQueued_ = true;
    stage_.post([this] {
      enterQueued_ = false;
      press();
    });
    return;
  }
  if (!scheduled_.empty()) return;  // an item is on its way to a drop area
  const std::vector<Entry> all = collect();
  const ObjectRef now = focused_.lock();
  if (!shown_ && now &&
      std::any_of(all.begin(), all.end(), [&](const Entry& e) { return e.obj == now; })) {
    setFocus(now);  // the ring comes back where it was before moving on
    return;
  }
  // With nothing that way the focus stays where it is.
  if (ObjectRef next = pick(all, now, k)) setFocus(next);
}

void KeyFocus::press() {
  if (holding_) {
    ObjectRef obj = focused_.lock();
    // If the focused object has vanished meanwhile, the item is let go at the pointer's present
    // place, so the hold still ends.
    const Rect r = obj && obj->visibleOnStage() ? shownBounds(*obj) : Rect{};
    carryTo(r.empty() ? stage_.pointer() : r.center());
    return;
  }
  ObjectRef obj = focused_.lock();
  if (!shown_ || !obj || !ringShows(*obj)) return;
  const std::optional<Point> p = reachPoint(stage_, *obj);
  if (!p) return;
  // The stage's pointer state is set before the event goes out, so handlers that read it see the
  // press.
  stage_.pointer_ = *p;
  stage_.pointerDown_ = true;
  stage_.dispatchPointer(EventType::PressDown, *p);
  // Looked up after the dispatch, since the press-down handler itself may add the release listener
  // or end the press.
  if (stage_.pointerDown_ && releaseAwaited(*obj)) {
    holding_ = true;
    return;
  }
  const Point at = *p;
  // The release waits for a beginStep, so press and release never fall into the same call.
  scheduled_.push_back([this, at] {
    stage_.pointer_ = at;
    stage_.pointerDown_ = false;
    stage_.dispatchPointer(EventType::Release, at);
  });
}

void KeyFocus::carryTo(Point to) {
  // As a finger would: a few steps there, a rest while the drag image
  // catches up, then the release.
  const Point from = stage_.pointer();
  // Points evenly spaced on a straight line: with four steps from x 0 to 100 they are 25, 50, 75
  // and 100. The first move happens now, the others one per beginStep.
  for (int i = 1; i <= kCarrySteps; ++i) {
    const double t = static_cast<double>(i) / kCarrySteps;
    const Point p{from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t};
    auto move = [this, p] { stage_.pointer_ = p; };
    if (i == 1) {
      move();
    } else {
      scheduled_.push_back(move);
    }
  }
  // Empty entries still use up a beginStep each, which makes the rest.
  for (int i = 0; i < kRestSteps; ++i) scheduled_.push_back([] {});
  scheduled_.push_back([this, to] {
    // Cleared only now, so the item counts as held for the whole way and pointerUsed can still let
    // it go.
    holding_ = false;
    stage_.pointer_ = to;
    stage_.pointerDown_ = false;
    stage_.dispatchPointer(EventType::Release, to);
  });
}

void KeyFocus::backOut() {
  stage_.post([this] {
    // Checked when the posted work runs, not when backOut is called, as a press may have begun in
    // between.
    if (holding_ || !scheduled_.empty()) return;
    ObjectRef obj = backOutTarget ? backOutTarget() : nullptr;
    if (!obj || !obj->visibleOnStage()) return;
    const std::optional<Point> p = reachPoint(stage_, *obj);
    if (!p) return;
    stage_.pointer_ = *p;
    stage_.pointerDown_ = true;
    stage_.dispatchPointer(EventType::PressDown, *p);
    const Point at = *p;
    // A release always follows, whether or not a handler waits for it, so backing out never leaves
    // an item held.
    scheduled_.push_back([this, at] {
      stage_.pointer_ = at;
      stage_.pointerDown_ = false;
      stage_.dispatchPointer(EventType::Release, at);
    });
  });
}

void KeyFocus::pointerUsed() {
  // Only the ring goes; focused_ stays, so the next key shows it again in the same place.
  shown_ = false;
  if (!holding_ && scheduled_.empty()) return;
  // The pointer takes over: what the keys held is let go where it is.
  scheduled_.clear();
  holding_ = false;
  // The held press still gets its release, at the pointer's present position, so a drag in
  // progress can finish. The state is cleared first, so handlers see it as over.
  if (stage_.pointerDown_) {
    stage_.pointerDown_ = false;
    stage_.dispatchPointer(EventType::Release, stage_.pointer_);
  }
}

void KeyFocus::reveal() {
  if (!revealEnabled) return;
  revealRects_.clear();
  // Rectangles are copied, so the sparkles stay where the objects were when the reveal began, even
  // if those move or vanish.
  for (const Entry& e : collect()) revealRects_.push_back(e.rect);
  revealStartUs_ = stage_.nowUs();
}

bool KeyFocus::revealing() const {
  // A negative start means no reveal has begun. The clock is in microseconds, hence the factor of
  // 1000.
  return revealStartUs_ >= 0 && stage_.nowUs() - revealStartUs_ < kRevealMs * 1000;
}

void KeyFocus::beginStep() {
  if (scheduled_.empty()) return;
  // Taken out of the queue before it runs, because a handler it reaches may clear or extend
  // scheduled_.
  auto next = std::move(scheduled_.front());
  scheduled_.pop_front();
  next();
}

std::vector<OverlayMark> KeyFocus::marks() const {
  std::vector<OverlayMark> out;
  if (revealStartUs_ >= 0) {
    const double t = static_cast<double>(stage_.nowUs() - revealStartUs_) / (kRevealMs * 1000.0);
    if (t >= 0 && t < 1) {
      // Each sparkle swells in the first fifth, then shrinks and fades.
      const double grow = t < 0.2 ? t / 0.2 : 1.0;
      // The size goes from 10 at the start to 32 at a fifth of the time, then down to about 25 at
      // the end. At t = 0.6 it is 28.48 and alpha is 0.5.
      const double size = 10 + 22 * grow * (1 - 0.4 * std::max(0.0, t - 0.2));
      const double alpha = t < 0.2 ? 1.0 : 1.0 - (t - 0.2) / 0.8;
      for (const Rect& r : revealRects_) {
        const Point c = r.center();
        out.push_back(
            {OverlayMark::Kind::Sparkle, {c.x - size / 2, c.y - size / 2, size, size}, alpha});
      }
    }
  }
  const ObjectRef obj = focused_.lock();
  if (shown_ && obj && ringShows(*obj)) {
    const Rect r = shownBounds(*obj);
    // The ring stands 3 units clear of the object on every side.
    if (!r.empty()) out.push_back({OverlayMark::Kind::Ring, inflated(r, 3), 1});
  }
  return out;
}

}  // namespace kh
