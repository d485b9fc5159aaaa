#pragma once

// The browser build's backend: the page's canvas shows the stage stretched
// over the whole window, at the device pixel ratio; Pointer Events, keys and
// the page's visibility become stage input and application events. The
// backend runs the page's loop (see run): a turn on each animation frame
// while the stage has something to do, none while it rests; the stage steps
// at its own frame rate on the page's clock.
//
// Input mapping:
//   the primary pointer (mouse, pen, first finger)   pointer down / move / up
//   further fingers while one is down                ignored (one press a touch)
//   the first touch                                  also asks for full screen in
//                                                    landscape (phones; refusals ignored)
//   Escape                                           Back key
//   the browser's Back (a phone's back gesture)      Back key, once per press made
//   ContextMenu key                                  Menu key
//   the first loop turn, the page shown              activate (the app starts active)
//   page hidden (tab switched, phone app left)       deactivate, at once
//   page visible again                               activate
//   online / offline                                 network change
// Deactivation runs at once, outside any frame step, because a hidden page
// gets no more animation frames: it is the game's last chance to save.
//
// Resting: a turn that ends with waitUntil(t), t later than the next
// animation frame, is followed by no turn until t, or until the page has
// something for the game (any of the input above, a resize, a network
// change, a picture decoded: whatever calls the page's Module.khWeb.wake()),
// whichever comes first; the turn then comes on the next animation frame, as
// it would have without the rest. Input that ends a rest is taken at the
// time it came: the steps the stage had only to count until then are
// counted first (Stage::advanceTo's rule), so frame counts, timers and
// playheads come out as if a turn had run every frame. Game time runs on
// through a rest (GameClock::restUntil): only a gap longer than the rest,
// the page hidden or stopped, is a jump.
//
// The browser's Back becomes the game's Back through a history entry the
// page adds at a press (browsers skip entries added without one): going back
// over it sends Back, and the next press adds it again. A second Back before
// any press leaves the page, as Back leaves an app; hiding it saves first.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "kh/platform/backend/backend.h"
#include "kh/platform/services/application.h"

namespace kh {

class WebBackend : public Backend {
 public:
  // Listens on the canvas with id `canvasId` and on the page. `application`
  // must outlive the backend. One backend a page.
  explicit WebBackend(Application& application, std::string canvasId = "stage");
  ~WebBackend() override;
  WebBackend(const WebBackend&) = delete;
  WebBackend& operator=(const WebBackend&) = delete;

  [[nodiscard]] std::int64_t nowUs() const override;
  void pumpEvents(Stage& stage) override;
  // Sizes the canvas backing store to its shown size times the device pixel
  // ratio, and draws when a frame step changed the picture, the canvas
  // changed size or a picture finished decoding. Nothing while hidden.
  void present(const Stage& stage) override;
  // The turn after this one comes at `timeUs` (game time) or with the
  // page's next input, not on the next animation frame (see Resting above);
  // not while pictures decode, a frame waits for them or a decoded one is
  // to be drawn. Called at the end of one of run's turns.
  void waitUntil(std::int64_t timeUs) override;
  std::string screenshot(const Stage& stage, const std::string& path) override;

  // Runs the page's loop: `turn` on the next animation frame, and again on
  // each one after, or later after a waitUntil. Returns at once; the
  // browser calls the turns. `turn` must outlive the loop.
  void run(std::function<void()> turn);
  // No more turns.
  void stop();
  // Turns that ended in a rest.
  [[nodiscard]] std::uint64_t rests() const;

  [[nodiscard]] std::uint64_t framesDrawn() const;
  // The page is being hidden: deactivates the game now (once per hiding).
  // The page's own listener calls it; exposed for that and for tests.
  void pageHidden();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kh
