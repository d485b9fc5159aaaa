#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kh/platform/runtime/clip.h"
#include "kh/platform/runtime/key_focus.h"
#include "kh/platform/runtime/timers.h"
#include "kh/platform/runtime/tween.h"

namespace kh {

class SoundPlayer;

// The phases of one frame step, in the order `Stage::step` runs them; the
// stage's `run<Phase>` runs each.
enum class StepPhase {
  // Pointer and system events that arrived since the last step, in arrival
  // order: a press acts on the picture the player saw. A key press played
  // out over several steps (KeyFocus) takes its next part first.
  Input,
  // Delays and interval timers due by the step's time, in due order. Under
  // `advanceTo` a timer due between two steps fires there, at its own time,
  // not here; this phase fires those due at the step's own time (a timer due
  // with the frame waits for the step and comes after its input) and those
  // this step's input made with no delay. A timer made later in the step,
  // even with no delay, fires after the step.
  Timers,
  // Tweens move to the step's time; completions run once all have moved.
  Tweens,
  // Every playing clip that was on the stage when the last step ended moves
  // one frame (parents before children, in stacking order); a hook on the
  // arrival frame runs at once. A clip built since then has not been shown
  // yet: it stays on its first frame this step and moves from the next.
  Playheads,
  // Per-frame handlers of the objects on the stage.
  FrameEvents,
  // Hooks bound during the step to the frame their clip showed, in binding
  // order, if the clip is on the stage and still shows that frame. Hooks
  // bound while this phase runs are served in the same phase.
  EndOfStep,
};
// Drawing is not a phase: the backend draws after `step` returns.

// The display runtime: the display list under one root, the clock, timers,
// tweens and pointer input. It never owns the main loop; a backend calls
// `advanceTo` (real time) or a test calls `advanceBy` (virtual time).
class Stage {
 public:
  static constexpr double kWidth = 800;
  static constexpr double kHeight = 480;

  explicit Stage(int framesPerSecond = 30);
  ~Stage();
  Stage(const Stage&) = delete;
  Stage& operator=(const Stage&) = delete;

  // The top container; the game's root clip is its child.
  [[nodiscard]] const ClipRef& root() const { return root_; }
  [[nodiscard]] Timers& timers() { return timers_; }
  [[nodiscard]] Tweener& tweens() { return tweens_; }

  // --- clock --------------------------------------------------------------
  [[nodiscard]] int framesPerSecond() const { return fps_; }
  [[nodiscard]] std::int64_t nowUs() const { return nowUs_; }
  [[nodiscard]] std::int64_t nowMs() const { return nowUs_ / 1000; }
  [[nodiscard]] std::uint64_t frameCount() const { return frames_; }
  // Runs every frame step and timer due up to `timeUs`, each at its own
  // time; at most `maxSteps` frame steps (a backend that fell behind skips
  // the rest instead of spiralling). A step that would change nothing but
  // the frame count (nothing to take in, play, move or call) is only counted,
  // and not against `maxSteps`. Returns the number of steps run or counted.
  int advanceTo(std::int64_t timeUs, int maxSteps = 1 << 30);
  int advanceBy(std::int64_t ms) { return advanceTo(nowUs_ + ms * 1000); }
  // Time of the next frame step.
  [[nodiscard]] std::int64_t nextFrameUs() const;
  // When the stage next has something to do: the next frame step's time;
  // or, while a step would only count itself (see advanceTo), the next
  // timer's, -1 when none is set. A backend may sleep until then (or input).
  [[nodiscard]] std::int64_t nextBusyUs() const;
  // Input that ended a backend's rest came at `timeUs`. A resting stage (no
  // step due before its next frame would do anything) only counted its steps
  // meanwhile and would have gone on counting them until then: it does so
  // now, timers due meanwhile firing at their own time, so that the input is
  // taken by the first step after it came, not by one due up to a whole rest
  // before. A busy stage had a turn for every step and is left alone. Returns
  // the steps counted.
  int catchUpTo(std::int64_t timeUs);
  // One frame step at the present clock time (see StepPhase).
  void step();

  // --- input ----------------------------------------------------------------
  // Queued for the next step's Input phase; coordinates are stage units.
  void pointerDown(double x, double y);
  void pointerMove(double x, double y);
  void pointerUp(double x, double y);
  // Any other event to run in the Input phase, in order with the pointer.
  void post(std::function<void()> event);
  [[nodiscard]] Point pointer() const { return pointer_; }
  [[nodiscard]] bool pointerIsDown() const { return pointerDown_; }
  // The object a press at `p` would land on, or null.
  [[nodiscard]] DisplayObject* targetAt(Point p) const;
  // The object holding the topmost drawing at `p`, whatever its input
  // settings; null over empty stage.
  [[nodiscard]] DisplayObject* topmostAt(Point p) const;
  // The hand cursor is wanted over the target at the pointer.
  [[nodiscard]] bool wantsHandCursor() const;
  // Keyboard and controller play over the same input path.
  [[nodiscard]] KeyFocus& focus() { return focus_; }
  [[nodiscard]] const KeyFocus& focus() const { return focus_; }

  // --- press feedback -------------------------------------------------------
  // A press taken by an instance of a symbol with press feedback (the
  // nearest such clip from the target up) that has a press handler of its
  // own plays the feedback's sound here, before the handlers run, and swings
  // the clip about its origin for kSwingSeconds (its rotation is back where
  // it was at the end). Null plays nothing.
  SoundPlayer* sound{nullptr};
  static constexpr double kSwingSeconds = 0.8;

  // --- hooks ----------------------------------------------------------------
  // Each hook run is reported here with its name, when set.
  std::function<void(const std::string&)> trace;
  void reportHook(const std::string& name) const {
    if (trace && !name.empty()) trace(name);
  }

  // A clip whose hook was bound to the frame it shows queues it here; at the
  // end of the step the stage asks the clip to run it (`Clip::runBoundHook`)
  // if the clip is still on this stage.
  void queueEndOfStepHook(const std::shared_ptr<Clip>& clip, int frame, std::uint64_t generation);

  // Stage bounds of an object (only its visible parts).
  [[nodiscard]] static Rect visibleStageBounds(const DisplayObject& obj);

 private:
  friend class KeyFocus;

  // Timer rounds `advanceTo` runs between two frame steps. A timer that
  // makes a new zero delay each time it fires would otherwise hold the clock
  // at one time forever. Past the cap the call jumps to the time it was
  // given, fires one last round there and skips the frame steps still due,
  // as for a backend that fell behind. The game's few timers need a handful
  // of rounds between two steps.
  static constexpr int kMaxTimerRoundsBetweenSteps = 10000;
  // Queued hooks one step's EndOfStep phase takes. A hook that binds itself
  // again to the frame its clip shows queues itself anew each time it runs;
  // the cap ends such a loop, and what is left waits for the next step.
  static constexpr int kMaxEndOfStepHooks = 100000;

  // The phases of `step`, in order (see StepPhase).
  void runInput();
  void runTimers();
  void runTweens();
  void runPlayheads();
  void runFrameEvents();
  void runEndOfStepHooks();
  // The clips the next step's Playheads phase moves.
  void collectShownClips();
  [[nodiscard]] bool stepWouldOnlyCount(std::vector<std::weak_ptr<Clip>>* shown) const;

  void dispatchPointer(EventType type, Point p);
  void pressFeedback(Clip& clip);
  void moveSwings();

  int fps_;
  ClipRef root_;
  Timers timers_;
  Tweener tweens_;
  std::int64_t nowUs_{0};
  std::uint64_t frames_{0};
  std::deque<std::function<void()>> inputQueue_;
  Point pointer_{};
  bool pointerDown_{false};
  std::weak_ptr<DisplayObject> downTarget_;
  struct PendingHook {
    std::weak_ptr<Clip> clip;
    int frame;
    std::uint64_t generation;
  };
  std::deque<PendingHook> pendingHooks_;
  std::int64_t frameOriginUs_{0};  // frame k of this run is due at origin + k / fps
  std::uint64_t framesSinceOrigin_{0};
  std::vector<std::weak_ptr<Clip>> shownClips_;  // on the stage when the last step ended
  std::vector<std::weak_ptr<DisplayObject>> frameListeners_;
  // The tree generations (DisplayObject::treeGeneration) the two lists were
  // found at; a list found at the present one needs no new walk.
  std::uint64_t shownClipsAt_{~std::uint64_t{0}};
  std::uint64_t frameListenersAt_{~std::uint64_t{0}};
  std::vector<const DisplayObject*> walk_;  // kept between walks for its storage
  struct Swing {
    std::weak_ptr<DisplayObject> object;
    double rest;     // its rotation before the swing
    double degrees;  // amplitude at the start
    std::int64_t startUs;
  };
  std::vector<Swing> swings_;
  KeyFocus focus_{*this};
};

}  // namespace kh
