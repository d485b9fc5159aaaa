#pragma once

#include <memory>
#include <string>

#include "kh/platform/desktop/media_init.h"
#include "kh/platform/desktop/renderer.h"
#include "kh/platform/runtime/symbol.h"

struct SDL_Surface;
struct SDL_Renderer;

namespace kh {

class DisplayObject;
class Stage;

// A picture in memory that the display list can be drawn onto: a surface with
// a software renderer. Needs no display and no video subsystem, so tests and
// tools can take screenshots anywhere.
class OffscreenCanvas {
 public:
  // Throws std::runtime_error when the surface cannot be made.
  OffscreenCanvas(int width, int height);
  ~OffscreenCanvas();
  OffscreenCanvas(const OffscreenCanvas&) = delete;
  OffscreenCanvas& operator=(const OffscreenCanvas&) = delete;

  [[nodiscard]] int width() const { return width_; }
  [[nodiscard]] int height() const { return height_; }
  [[nodiscard]] Renderer& renderer() { return *renderer_; }

  // Fills the whole picture (transparent by default).
  void clear(Color color = {0, 0, 0, 0});
  // Draws on top of what is there; the stage (or the renderer's view) is
  // stretched onto the whole picture.
  void draw(const Stage& stage);
  void draw(const DisplayObject& object);

  // Throws std::runtime_error naming the file when it cannot be written.
  void savePng(const std::string& path) const;
  // The pixel at x, y; transparent black outside the picture.
  [[nodiscard]] Color pixel(int x, int y) const;
  [[nodiscard]] SDL_Surface* surface() const { return surface_; }

 private:
  MediaInit media_;
  int width_;
  int height_;
  SDL_Surface* surface_{nullptr};
  SDL_Renderer* sdl_{nullptr};
  std::unique_ptr<Renderer> renderer_;
};

}  // namespace kh
