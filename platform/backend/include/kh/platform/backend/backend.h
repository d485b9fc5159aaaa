#pragma once

// What shows the stage and feeds it input. The runtime never owns the main
// loop: a backend's loop (or the browser, on the web) calls `runFrame` once
// per display refresh, and the stage runs whatever frame steps and timers
// are due by the backend's clock.

#include <cstdint>
#include <memory>
#include <string>

#include "kh/platform/runtime/stage.h"

namespace kh {

class OffscreenCanvas;

class Backend {
 public:
  virtual ~Backend() = default;
  // Microseconds on the backend's clock: real time in a window, virtual
  // time headless.
  [[nodiscard]] virtual std::int64_t nowUs() const = 0;
  // Hands pending input (pointer, keys, window and lifecycle events) to the
  // stage and the application object.
  virtual void pumpEvents(Stage& stage) = 0;
  // Shows the stage as it is now.
  virtual void present(const Stage& stage) = 0;
  // Sleeps until `timeUs` on the backend's clock or until input arrives.
  virtual void waitUntil(std::int64_t timeUs) = 0;
  // Draws the stage to a PNG; returns an error text, empty on success.
  virtual std::string screenshot(const Stage& stage, const std::string& path) = 0;
};

// One turn of a main loop: input, the frame steps due, drawing. Real time
// that jumped (a stopped process, a slow machine) runs at most a few frame
// steps; the rest is skipped rather than replayed.
void runFrame(Stage& stage, Backend& backend);

// No window and no real time: the clock moves only when the driver (a play
// script, a test) advances it. Screenshots are drawn offscreen at the
// stage's size.
class HeadlessBackend : public Backend {
 public:
  HeadlessBackend();
  ~HeadlessBackend() override;
  [[nodiscard]] std::int64_t nowUs() const override { return nowUs_; }
  void setNowUs(std::int64_t us) { nowUs_ = us; }
  void pumpEvents(Stage&) override {}
  void present(const Stage&) override {}
  void waitUntil(std::int64_t timeUs) override;
  std::string screenshot(const Stage& stage, const std::string& path) override;

 private:
  std::int64_t nowUs_{0};
  std::unique_ptr<OffscreenCanvas> canvas_;  // made at the first screenshot
};

}  // namespace kh
