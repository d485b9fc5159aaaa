#include "kh/platform/runtime/stage.h"

#include <algorithm>
#include <cmath>

#include "kh/platform/runtime/sound_player.h"

namespace kh {

namespace {

// The stage's top container: the one object that knows the stage showing it,
// which every object on the stage finds through its ancestors.
class StageRoot final : public Clip {
 public:
  explicit StageRoot(Stage* stage) { stageOwner_ = stage; }
  void leaveStage() { stageOwner_ = nullptr; }
};

}  // namespace

Stage::Stage(int framesPerSecond)
    : fps_(std::clamp(framesPerSecond, 1, 1000)), root_(std::make_shared<StageRoot>(this)) {}

Stage::~Stage() {
  pendingHooks_.clear();
  // Hooks and listeners often hold references into the tree; dropping them
  // breaks those cycles so the whole display list is freed with the stage.
  root_->dispose();
  static_cast<StageRoot&>(*root_).leaveStage();
}

// --- clock -------------------------------------------------------------------------

std::int64_t Stage::nextFrameUs() const {
  return frameOriginUs_ + static_cast<std::int64_t>((framesSinceOrigin_ + 1) * 1000000ULL /
                                                    static_cast<unsigned>(fps_));
}

// Frame steps a catch-up may run, as one turn of a backend's loop allows;
// they are only counted when the stage was resting.
constexpr int kMaxCatchUpSteps = 4;

int Stage::catchUpTo(std::int64_t timeUs) {
  if (timeUs <= nowUs_) return 0;
  const std::int64_t busy = nextBusyUs();
  if (busy >= 0 && busy <= nextFrameUs()) return 0;
  return advanceTo(timeUs, kMaxCatchUpSteps);
}

int Stage::advanceTo(std::int64_t timeUs, int maxSteps) {
  int steps = 0;
  int counted = 0;  // steps that had nothing to do
  int timerRounds = 0;
  // Whether a step would only count itself, as found since anything last ran.
  enum class Idle { Unknown, Yes, No } idle = Idle::Unknown;
  for (;;) {
    const std::int64_t frameAt = nextFrameUs();
    const std::int64_t timerAt = timers_.nextDueUs();
    const bool timerDue = timerAt >= 0 && timerAt <= timeUs;
    // A step with nothing to take in, play, move or call is counted without
    // running its phases (nor counting against maxSteps: it costs nothing),
    // recording the clips it would record. Not when a timer is due at its
    // very time: its Timers phase would fire it, and the later phases act
    // on what the timer did.
    if (frameAt <= timeUs && (!timerDue || frameAt < timerAt) && idle != Idle::No) {
      if (idle == Idle::Unknown) {
        idle = stepWouldOnlyCount(&shownClips_) ? Idle::Yes : Idle::No;
        if (idle == Idle::Yes) shownClipsAt_ = DisplayObject::treeGeneration();
      }
      if (idle == Idle::Yes) {
        nowUs_ = std::max(nowUs_, frameAt);
        ++framesSinceOrigin_;
        ++frames_;
        ++counted;
        timerRounds = 0;
        continue;
      }
    }
    const bool frameDue = frameAt <= timeUs && steps < maxSteps;
    if (frameDue && (!timerDue || frameAt <= timerAt)) {
      nowUs_ = std::max(nowUs_, frameAt);
      ++framesSinceOrigin_;
      step();
      ++steps;
      timerRounds = 0;
      idle = Idle::Unknown;
    } else if (timerDue && (!frameDue || timerAt < frameAt) &&
               timerRounds < kMaxTimerRoundsBetweenSteps) {
      // Timers fire between frame steps at their own time.
      nowUs_ = std::max(nowUs_, timerAt);
      timers_.advanceTo(nowUs_);
      ++timerRounds;
      idle = Idle::Unknown;
    } else {
      break;
    }
  }
  nowUs_ = std::max(nowUs_, timeUs);
  if (nextFrameUs() <= nowUs_) {
    // Fell behind (too many steps due): pick up the frame rhythm from now.
    frameOriginUs_ = nowUs_;
    framesSinceOrigin_ = 0;
  }
  timers_.advanceTo(nowUs_);
  tweens_.setClock(nowUs_);
  return steps + counted;
}

std::int64_t Stage::nextBusyUs() const {
  return stepWouldOnlyCount(nullptr) ? timers_.nextDueUs() : nextFrameUs();
}

// Whether a frame step now would change nothing but the frame count: no input
// or key press to play out, no tween, swing or end-of-step hook waiting, no
// sparkles fading, and nothing on the stage a step moves (a playing clip of
// more than one frame) or calls (a per-frame handler). `shown`, when given,
// gets the clips the step would record for the next one's Playheads.
bool Stage::stepWouldOnlyCount(std::vector<std::weak_ptr<Clip>>* shown) const {
  if (!inputQueue_.empty() || !pendingHooks_.empty() || tweens_.size() > 0 || !swings_.empty() ||
      focus_.busy() || focus_.revealing()) {
    return false;
  }
  // What listened or moved at the last step mostly still does: a quick no.
  for (const auto& weak : frameListeners_) {
    const auto o = weak.lock();
    if (o && o->stage() == this && o->hasListeners(EventType::EnterFrame)) return false;
  }
  for (const auto& weak : shownClips_) {
    const auto c = weak.lock();
    if (c && c->isPlaying() && c->stage() == this) return false;
  }
  // Nothing moved in the tree since the walks that found those listeners
  // and clips: the walk below would find the same.
  const std::uint64_t tree = DisplayObject::treeGeneration();
  if (frameListenersAt_ == tree && shownClipsAt_ == tree) {
    if (shown && shown != &shownClips_) *shown = shownClips_;
    return true;
  }
  // The same walk as collectShownClips, over every object.
  std::vector<std::weak_ptr<Clip>> clips;
  std::vector<const DisplayObject*> walk{root_.get()};
  while (!walk.empty()) {
    const DisplayObject* o = walk.back();
    walk.pop_back();
    if (o->hasListeners(EventType::EnterFrame)) return false;
    const Clip* c = o->asClip();
    if (!c) continue;
    const auto& kids = c->children();
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) walk.push_back(it->get());
    if (c != root_.get() && c->totalFrames() > 1) {
      if (c->isPlaying()) return false;
      if (shown) {
        clips.push_back(std::static_pointer_cast<Clip>(
            std::const_pointer_cast<DisplayObject>(c->shared_from_this())));
      }
    }
  }
  if (shown) *shown = std::move(clips);
  return true;
}

// --- the frame step ----------------------------------------------------------------

void Stage::step() {
  ++frames_;
  runInput();
  runTimers();
  runTweens();
  runPlayheads();
  runFrameEvents();
  runEndOfStepHooks();
  collectShownClips();
}

void Stage::runInput() {
  // Timers and tweens made by input handlers count from this step's time.
  timers_.syncClock(nowUs_);
  tweens_.setClock(nowUs_);
  focus_.beginStep();
  std::deque<std::function<void()>> events;
  events.swap(inputQueue_);
  for (auto& e : events) e();
}

void Stage::runTimers() { timers_.advanceTo(nowUs_); }

void Stage::runTweens() {
  tweens_.update(nowUs_);
  moveSwings();
}

void Stage::runPlayheads() {
  // Only clips that were on the stage when the last step ended move: a clip
  // built since then has not been shown yet, so it shows its first frame
  // first (and a hook bound to that frame still finds it there at the end of
  // this step).
  for (const auto& weak : shownClips_) {
    auto c = weak.lock();
    if (c && c->isPlaying() && c->stage() == this) c->advancePlayhead();
  }
}

void Stage::runFrameEvents() {
  // Who hears the event is fixed before any handler runs, in display-list
  // order; an object a handler takes off the stage hears nothing after.
  // The last step's list stands while the tree is as it was then.
  const std::uint64_t tree = DisplayObject::treeGeneration();
  if (frameListenersAt_ != tree) {
    frameListeners_.clear();
    walk_.assign(1, root_.get());
    while (!walk_.empty()) {
      const DisplayObject* o = walk_.back();
      walk_.pop_back();
      if (const Clip* c = o->asClip()) {
        const auto& kids = c->children();
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) walk_.push_back(it->get());
      }
      if (o->hasListeners(EventType::EnterFrame)) {
        frameListeners_.push_back(std::const_pointer_cast<DisplayObject>(o->shared_from_this()));
      }
    }
    frameListenersAt_ = tree;
  }
  for (const auto& weak : frameListeners_) {
    auto o = weak.lock();
    if (o && o->stage() == this) {
      Event e;
      e.type = EventType::EnterFrame;
      e.target = o.get();
      e.stagePos = pointer_;
      o->dispatch(e);
    }
  }
}

void Stage::runEndOfStepHooks() {
  // Served in binding order; hooks bound meanwhile join the queue.
  int budget = kMaxEndOfStepHooks;
  while (!pendingHooks_.empty() && budget-- > 0) {
    PendingHook p = pendingHooks_.front();
    pendingHooks_.pop_front();
    auto clip = p.clip.lock();
    if (clip && clip->stage() == this) clip->runBoundHook(p.frame, p.generation);
  }
}

void Stage::collectShownClips() {
  // Parents before children, in stacking order: the order the next step
  // moves them in. The tree as it was at the last collection gives the same.
  const std::uint64_t tree = DisplayObject::treeGeneration();
  if (shownClipsAt_ == tree) return;
  shownClips_.clear();
  walk_.assign(1, root_.get());
  while (!walk_.empty()) {
    const auto* c = static_cast<const Clip*>(walk_.back());
    walk_.pop_back();
    const auto& kids = c->children();
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
      if (const Clip* child = (*it)->asClip()) walk_.push_back(child);
    }
    if (c != root_.get() && c->totalFrames() > 1) {
      shownClips_.push_back(std::static_pointer_cast<Clip>(
          std::const_pointer_cast<DisplayObject>(c->shared_from_this())));
    }
  }
  shownClipsAt_ = tree;
}

void Stage::queueEndOfStepHook(const std::shared_ptr<Clip>& clip, int frame,
                               std::uint64_t generation) {
  pendingHooks_.push_back({clip, frame, generation});
}

// --- input -------------------------------------------------------------------------

void Stage::post(std::function<void()> event) { inputQueue_.push_back(std::move(event)); }

void Stage::pointerDown(double px, double py) {
  post([this, px, py] {
    focus_.pointerUsed();
    pointer_ = {px, py};
    pointerDown_ = true;
    dispatchPointer(EventType::PressDown, pointer_);
  });
}

void Stage::pointerMove(double px, double py) {
  post([this, px, py] {
    if (Point{px, py} != pointer_) focus_.pointerUsed();
    pointer_ = {px, py};
  });
}

void Stage::pointerUp(double px, double py) {
  post([this, px, py] {
    focus_.pointerUsed();
    pointer_ = {px, py};
    pointerDown_ = false;
    dispatchPointer(EventType::Release, pointer_);
  });
}

namespace {

void bubble(DisplayObject* target, EventType type, Point p) {
  // The chain is fixed before any handler runs, so handlers that move
  // objects around do not change who hears this event.
  std::vector<std::shared_ptr<DisplayObject>> chain;
  for (DisplayObject* o = target; o != nullptr; o = o->parent())
    chain.push_back(o->shared_from_this());
  for (auto& o : chain) {
    Event e;
    e.type = type;
    e.target = target;
    e.stagePos = p;
    o->dispatch(e);
  }
}

}  // namespace

void Stage::dispatchPointer(EventType type, Point p) {
  DisplayObject* target = targetAt(p);
  std::shared_ptr<DisplayObject> held = target ? target->shared_from_this() : nullptr;
  if (type == EventType::PressDown) {
    downTarget_ = held;
    if (target) bubble(target, EventType::PressDown, p);
    return;
  }
  auto down = downTarget_.lock();
  downTarget_.reset();
  if (target) bubble(target, EventType::Release, p);
  if (target && down.get() == target && target->stage() == this) {
    Clip* answering = nullptr;
    for (DisplayObject* o = target; o != nullptr; o = o->parent()) {
      Clip* c = o->asClip();
      if (c && c->symbol() && c->symbol()->press) {
        if (c->hasListeners(EventType::Press)) answering = c;
        break;
      }
    }
    if (answering) pressFeedback(*answering);
    bubble(target, EventType::Press, p);
  }
}

void Stage::pressFeedback(Clip& clip) {
  const PressFeedback& f = *clip.symbol()->press;
  if (sound && !f.sound.empty()) sound->play(f.sound);
  if (!(f.swing > 0)) return;
  double rest = clip.rotation;
  std::erase_if(swings_, [&](const Swing& s) {
    const auto o = s.object.lock();
    if (o.get() != &clip) return !o;
    rest = s.rest;  // pressed again while swinging: from its place at rest
    return true;
  });
  swings_.push_back({clip.shared_from_this(), rest, f.swing, nowUs_});
}

void Stage::moveSwings() {
  constexpr double kPeriod = 0.4;  // seconds, there and back
  std::erase_if(swings_, [&](const Swing& s) {
    const auto o = s.object.lock();
    if (!o) return true;
    const double t = static_cast<double>(nowUs_ - s.startUs) / 1e6;
    if (t >= kSwingSeconds) {
      o->rotation = s.rest;
      return true;
    }
    const double fade = 1 - t / kSwingSeconds;
    o->rotation =
        s.rest + s.degrees * fade * fade * std::sin(2 * 3.14159265358979323846 * t / kPeriod);
    return false;
  });
}

namespace {

// The object that takes a press whose topmost drawing belongs to `holder`:
// the lowest object from the holder up whose own input is on and whose
// ancestors all let their children take presses. The stage's top container
// never takes one.
DisplayObject* resolveTarget(DisplayObject* holder) {
  std::vector<DisplayObject*> chain;
  for (DisplayObject* o = holder; o != nullptr && o->parent() != nullptr; o = o->parent()) {
    chain.push_back(o);
  }
  // childrenAllowed[i]: every strict ancestor of chain[i] lets children take presses.
  std::vector<bool> childrenAllowed(chain.size(), true);
  bool allowed = true;
  for (size_t k = chain.size(); k-- > 0;) {
    childrenAllowed[k] = allowed && chain[k]->parent()->mouseChildren;
    allowed = childrenAllowed[k];
  }
  // The top container's mouseChildren gates everything below it.
  for (size_t i = 0; i < chain.size(); ++i) {
    if (childrenAllowed[i] && chain[i]->mouseEnabled) return chain[i];
  }
  return nullptr;
}

// `p` is the point in `clip`'s own coordinates: each level maps it down by
// its child's inverted matrix (cheaper than composing matrices down the tree
// and inverting each). Once a matrix on the way collapses the plane (nothing
// inverts it) every test below it is at the origin, as a collapsed composed
// matrix gives.
bool searchTarget(const Clip& clip, Point p, bool collapsed, DisplayObject*& out, bool resolve) {
  const auto& kids = clip.children();
  for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
    DisplayObject& child = **it;
    if (!child.visible) continue;
    if (child.clip && !child.clip->contains(p)) continue;
    const Matrix m = child.localMatrix();
    const bool flat = collapsed || m.a * m.d - m.b * m.c == 0;
    const Point local = flat ? Point{} : m.inverted().apply(p);
    if (const Clip* c = child.asClip()) {
      if (searchTarget(*c, local, flat, out, resolve)) return true;
      continue;
    }
    bool hit = false;
    if (child.kind() == DisplayObject::Kind::Graphic) {
      hit = static_cast<const Graphic&>(child).hitLocal(local);
    } else {
      hit = child.localBounds().contains(local);
    }
    if (hit) {
      // The first drawing under the point decides, even when nothing takes it.
      out = resolve ? resolveTarget(const_cast<Clip*>(&clip)) : const_cast<Clip*>(&clip);
      return true;
    }
  }
  return false;
}

// The search from the top container, `p` in stage coordinates.
void searchFrom(const Clip& root, Point p, DisplayObject*& out, bool resolve) {
  const Matrix m = root.localMatrix();
  const bool flat = m.a * m.d - m.b * m.c == 0;
  searchTarget(root, flat ? Point{} : m.inverted().apply(p), flat, out, resolve);
}

}  // namespace

DisplayObject* Stage::targetAt(Point p) const {
  DisplayObject* out = nullptr;
  searchFrom(*root_, p, out, true);
  return out;
}

DisplayObject* Stage::topmostAt(Point p) const {
  DisplayObject* out = nullptr;
  searchFrom(*root_, p, out, false);
  return out == root_.get() ? nullptr : out;
}

bool Stage::wantsHandCursor() const {
  for (DisplayObject* o = targetAt(pointer_); o != nullptr; o = o->parent()) {
    if (o->buttonMode) return true;
  }
  return false;
}

Rect Stage::visibleStageBounds(const DisplayObject& obj) {
  if (!obj.visibleOnStage()) return {};
  return obj.stageBounds();
}

}  // namespace kh
