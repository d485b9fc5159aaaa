// The track walk: a token walked along a fixed path of way points, one
// stretch per press, with no wrong move; the last stretch ends the puzzle.

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "kh/engine/level_base.h"

namespace kh::engine {

namespace {

using WeakClip = std::weak_ptr<Clip>;

bool samePlace(Point a, Point b) { return std::abs(a.x - b.x) < 0.5 && std::abs(a.y - b.y) < 0.5; }

// The curve of one stretch from `from` through the positions of way points
// `points` of `closeUp`, as they lie now: way points the art lacks are left
// out, and so is a point on the place just before it (a curve segment of no
// length would hold the token still for its share of the move). The last
// point found is always the end.
std::vector<Point> stretch(const Clip& closeUp, Point from, const std::vector<int>& points) {
  std::vector<Point> path;
  for (int p : points) {
    ObjectRef wayPoint = closeUp.child("s" + std::to_string(p));
    if (!wayPoint) continue;
    const Point at{wayPoint->x, wayPoint->y};
    const Point before = path.empty() ? from : path.back();
    if (!samePlace(at, before)) {
      path.push_back(at);
    } else if (!path.empty()) {
      path.back() = at;
    }
  }
  if (path.empty() && !points.empty()) {
    // Every way point on the token's place: the end is still the last one.
    if (ObjectRef last = closeUp.child("s" + std::to_string(points.back()))) {
      path.push_back({last->x, last->y});
    }
  }
  return path;
}

}  // namespace

std::string trackWalkHandler(int zoomView) { return "NUM_CHANGE_FUN_" + std::to_string(zoomView); }

void LevelBase::armTrackWalk(const ClipRef& closeUp, const TrackWalk& walk, int* presses) {
  if (!closeUp) return;
  std::shared_ptr<int> own;
  if (!presses) {
    own = std::make_shared<int>(0);
    presses = own.get();
  }
  *presses = 0;
  ClipRef token = closeUp->childClip("c1");
  if (!token) return;
  token->tabEnabled = false;
  token->gotoAndStop(1);
  token->buttonMode = true;
  const std::string handler = trackWalkHandler(walk.zoomView);
  const int last = static_cast<int>(walk.steps.size());
  wire(*token, EventType::Press, handler,
       [this, weakCloseUp = WeakClip(closeUp), weakToken = WeakClip(token), walk, presses, own,
        handler, last](const Event&) {
         ClipRef c = weakCloseUp.lock();
         ClipRef t = weakToken.lock();
         if (!c || !t || *presses >= last) return;
         const std::vector<Point> path =
             stretch(*c, {t->x, t->y}, walk.steps[static_cast<size_t>(*presses)]);
         ++*presses;
         DisabledFunc();
         TweenSpec move;
         move.seconds = kTrackStepSeconds;
         if (!path.empty()) {
           move.x = path.back().x;
           move.y = path.back().y;
           move.through.assign(path.begin(), path.end() - 1);
         } else {
           move.x = t->x;  // no way point in the art: the token waits out the move
         }
         // RoundendFun. The token is held until its move ends, so the move
         // always ends and the input lock is always released, even when the
         // close-up leaves the screen meanwhile.
         tweenTo(t, std::move(move), [this, t, weakCloseUp, walk, presses, own, handler, last] {
           context_.stage->reportHook(kTrackWalkRoundEnd);
           EnabledFunc();
           if (*presses != last) return;
           t->buttonMode = false;
           unwire(*t, EventType::Press, handler);
           after(kTrackWalkEndMs, [weakCloseUp, label = walk.endLabel] {
             if (ClipRef done = weakCloseUp.lock()) done->gotoAndPlay(label);
           });
         });
       });
}

void LevelBase::registerTrackWalkPresses(int zoomView, int* presses) {
  trackWalkPresses_[zoomView] = presses;
}

}  // namespace kh::engine
