#pragma once

// The desktop (and phone) window: shows the stage stretched over the whole
// window, turns SDL input and window events into stage input and application
// events, and paces the main loop without spinning.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "kh/platform/backend/backend.h"
#include "kh/platform/runtime/geometry.h"
#include "kh/platform/services/application.h"

struct SDL_Window;
struct SDL_Renderer;

namespace kh {

enum class WindowMode { Windowed, Fullscreen };
// Accelerated falls back to software when no accelerated renderer can be made.
enum class RenderPath { Accelerated, Software };

struct WindowConfig {
  int width{800};
  int height{480};
  WindowMode mode{WindowMode::Windowed};
  RenderPath render{RenderPath::Accelerated};
};

// Input mapping:
//   left mouse button, one touch finger    pointer down / move / up, in stage units
//   Escape, AC_Back                        Back key
//   F1, Menu, Application                  Menu key
//   Ctrl+F, AC_Search                      Search key
//   F11                                    full screen on / off
//   minimized, focus lost, background      deactivate (once per change)
//   the first pumpEvents                   activate (the app starts active)
//   restored, focus gained, foreground     activate (once per change)
//   window closed, SDL_QUIT (SIGTERM too)  onCloseRequested
// Keys, lifecycle, network and close events run in the stage's Input phase,
// in order with the pointer input.
//
// The clock is real time, starting at 0 at the first pumpEvents; a gap of more
// than a quarter second between two loop turns counts as a quarter second.
class SdlWindowBackend : public Backend {
 public:
  // Starts SDL video and opens the window titled "Keyhole". Throws
  // std::runtime_error saying why when either fails. `application` must
  // outlive the backend.
  explicit SdlWindowBackend(Application& application, WindowConfig config = {});
  ~SdlWindowBackend() override;
  SdlWindowBackend(const SdlWindowBackend&) = delete;
  SdlWindowBackend& operator=(const SdlWindowBackend&) = delete;

  [[nodiscard]] std::int64_t nowUs() const override;
  void pumpEvents(Stage& stage) override;
  // Draws what a frame step changed (see Renderer::drawChanges), or all when the
  // window needs repainting; draws nothing while the window is minimized.
  void present(const Stage& stage) override;
  // Sleeps in SDL's event wait: wakes for the deadline or the next event.
  void waitUntil(std::int64_t timeUs) override;
  // Sleeps until `timeUs` without waking for input: for a loop whose next
  // frame step comes no later, since input is taken only by frame steps and
  // whatever arrives meanwhile is pumped then all the same (a drag's moves
  // then cost one wake a frame, not one each). While a frame waits for new
  // pictures it waits as waitUntil does.
  void sleepUntil(std::int64_t timeUs);
  std::string screenshot(const Stage& stage, const std::string& path) override;

  // Runs (in the Input phase) when the window is closed or the process is
  // asked to end. Defaults to application.quit().
  std::function<void()> onCloseRequested;

  void setFullscreen(WindowMode mode);
  [[nodiscard]] WindowMode windowMode() const;

  // A position in window coordinates (as SDL reports the mouse) in stage units.
  [[nodiscard]] Point toStage(double windowX, double windowY) const;

  [[nodiscard]] SDL_Window* window() const;
  [[nodiscard]] SDL_Renderer* sdlRenderer() const;
  // The SDL renderer's name ("opengl", "software", ...).
  [[nodiscard]] std::string rendererName() const;
  // Times the stage was drawn to the window.
  [[nodiscard]] std::uint64_t framesDrawn() const;
  // A frame waits for new pictures, made a part each turn (a turn has a
  // budget for them): it shows once they are all made.
  [[nodiscard]] bool frameWaiting() const;
  [[nodiscard]] bool handCursorShown() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kh
