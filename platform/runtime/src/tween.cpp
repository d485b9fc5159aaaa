/*
 * Moves display objects in x and y over time, straight or along a curve through given points. to()
 * records the starting position and the clock of the last update; update() turns the elapsed time
 * into eased progress, writes the coordinates and removes tweens that have ended. Targets are held
 * weakly, so a tween does not keep its object alive and is dropped once the object is gone.
 */
#include "kh/platform/runtime/tween.h"

#include <algorithm>
#include <cmath>

#include "kh/platform/runtime/display_object.h"

namespace kh {

double easeValue(TweenEase ease, double t) {
  t = std::clamp(t, 0.0, 1.0);
  switch (ease) {
    case TweenEase::SineIn:
      return 1.0 - std::cos(t * 3.14159265358979323846 / 2.0);
    case TweenEase::Linear:
      return t;
    case TweenEase::Default:
      break;
  }
  return 1.0 - (1.0 - t) * (1.0 - t);
}

namespace {

// Point on a Catmull-Rom curve through pts at overall progress u in 0..1,
// each segment taking an equal share of the time.
Point alongCurve(const std::vector<Point>& pts, double u) {
  // Needs at least two points, which update() supplies as start and end; with one, `segments - 1`
  // would wrap around.
  const size_t segments = pts.size() - 1;
  const double pos = std::clamp(u, 0.0, 1.0) * static_cast<double>(segments);
  // With 4 points, u = 0.5 gives pos 1.5: halfway along segment 1. At u = 1 the index is held at
  // the last segment, and t becomes 1.
  size_t i = std::min(static_cast<size_t>(pos), segments - 1);
  const double t = pos - static_cast<double>(i);
  // The first and last segments lack an outer neighbour, so the end point is used twice.
  const Point p0 = pts[i == 0 ? 0 : i - 1];
  const Point p1 = pts[i];
  const Point p2 = pts[i + 1];
  const Point p3 = pts[std::min(i + 2, pts.size() - 1)];
  auto cr = [t](double a, double b, double c, double d) {
    const double t2 = t * t, t3 = t2 * t;
    return 0.5 * ((2 * b) + (-a + c) * t + (2 * a - 5 * b + 4 * c - d) * t2 +
                  (-a + 3 * b - 3 * c + d) * t3);
  };
  return {cr(p0.x, p1.x, p2.x, p3.x), cr(p0.y, p1.y, p2.y, p3.y)};
}

}  // namespace

Tweener::Id Tweener::to(const std::shared_ptr<DisplayObject>& target, TweenSpec params,
                        std::function<void()> onComplete) {
  if (!target) return 0;
  // A new tween takes over the coordinates it moves from older tweens of the
  // same object; an older tween left with nothing to move is dropped unfinished.
  for (auto& t : tweens_) {
    if (t.target.lock() != target) continue;
    if (params.x) t.params.x.reset();
    if (params.y) t.params.y.reset();
  }
  tweens_.erase(std::remove_if(tweens_.begin(), tweens_.end(),
                               [](const Tween& t) { return !t.params.x && !t.params.y; }),
                tweens_.end());
  const Id id = nextId_++;
  tweens_.push_back(
      {id, target, std::move(params), {target->x, target->y}, nowUs_, std::move(onComplete)});
  return id;
}

void Tweener::kill(Id id) {
  tweens_.erase(
      std::remove_if(tweens_.begin(), tweens_.end(), [id](const Tween& t) { return t.id == id; }),
      tweens_.end());
}

void Tweener::killTweensOf(const DisplayObject& target) {
  tweens_.erase(std::remove_if(tweens_.begin(), tweens_.end(),
                               [&](const Tween& t) { return t.target.lock().get() == &target; }),
                tweens_.end());
}

bool Tweener::running(const DisplayObject& target) const {
  return std::any_of(tweens_.begin(), tweens_.end(),
                     [&](const Tween& t) { return t.target.lock().get() == &target; });
}

void Tweener::update(std::int64_t nowUs) {
  nowUs_ = std::max(nowUs_, nowUs);
  // Completion functions wait until the loop is over, because one that calls to() or kill() would
  // change `tweens_` and invalidate `it`.
  std::vector<std::function<void()>> finished;
  for (auto it = tweens_.begin(); it != tweens_.end();) {
    auto target = it->target.lock();
    if (!target) {
      it = tweens_.erase(it);
      continue;
    }
    const double durUs = std::max(0.0, it->params.seconds * 1e6);
    // A zero or negative duration counts as complete, which avoids the division and ends the tween
    // at its first update.
    const double linear = durUs <= 0 ? 1.0 : static_cast<double>(nowUs_ - it->startUs) / durUs;
    const double e = easeValue(it->params.ease, linear);
    const Point end{it->params.x.value_or(it->start.x), it->params.y.value_or(it->start.y)};
    Point at;
    if (!it->params.through.empty()) {
      std::vector<Point> pts{it->start};
      pts.insert(pts.end(), it->params.through.begin(), it->params.through.end());
      pts.push_back(end);
      at = alongCurve(pts, e);
    } else {
      at = {it->start.x + (end.x - it->start.x) * e, it->start.y + (end.y - it->start.y) * e};
    }
    if (linear >= 1.0) at = end;  // land exactly on the target
    const bool curved = !it->params.through.empty();
    // A curve can bend along an axis that has no end value, so both coordinates are written; such
    // an axis ends back at its start value.
    if (it->params.x || curved) target->x = at.x;
    if (it->params.y || curved) target->y = at.y;
    if (linear >= 1.0) {
      if (it->onComplete) finished.push_back(std::move(it->onComplete));
      it = tweens_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& fn : finished) fn();
}

}  // namespace kh
