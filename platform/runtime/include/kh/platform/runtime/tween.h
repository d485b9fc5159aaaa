#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "kh/platform/runtime/geometry.h"

namespace kh {

class DisplayObject;

enum class TweenEase {
  Default,  // quadratic ease-out
  SineIn,
  Linear
};

struct TweenSpec {
  std::optional<double> x;  // target x; unset leaves x alone
  std::optional<double> y;  // target y
  double seconds{0.5};
  TweenEase ease{TweenEase::Default};
  // Way points the object passes through before reaching (x, y), on a
  // smooth curve. The end point must be given in x and y when used.
  std::vector<Point> through;
};

// Animates display objects' positions over time. A new tween on an object
// replaces a running tween of the same object that moves the same
// coordinate; the replaced tween's callback never runs.
class Tweener {
 public:
  using Id = std::uint64_t;
  Id to(const std::shared_ptr<DisplayObject>& target, TweenSpec params,
        std::function<void()> onComplete = {});
  void kill(Id id);
  void killTweensOf(const DisplayObject& target);
  [[nodiscard]] bool running(const DisplayObject& target) const;
  [[nodiscard]] size_t size() const { return tweens_.size(); }

  // Moves every tween to clock time `nowUs`; completions run after all
  // positions of this update are set, in the order the tweens began.
  void update(std::int64_t nowUs);
  void setClock(std::int64_t nowUs) { nowUs_ = nowUs; }

 private:
  struct Tween {
    Id id;
    std::weak_ptr<DisplayObject> target;
    TweenSpec params;
    Point start;
    std::int64_t startUs;
    std::function<void()> onComplete;
  };
  std::vector<Tween> tweens_;
  Id nextId_{1};
  std::int64_t nowUs_{0};
};

// Eased progress 0..1 for a linear progress t in 0..1.
double easeValue(TweenEase ease, double t);

}  // namespace kh
