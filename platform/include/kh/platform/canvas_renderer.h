#pragma once

// The browser build's renderer: draws the display list on the page's canvas
// with the Canvas 2D API, the way Renderer draws it in a window. Vector
// shapes and SVG pictures are handed to the browser as SVG images (decoded
// once, drawn at whatever size and transform they appear with), texts with
// the DejaVu faces (laid out as the desktop lays them out), emoji with the
// colour emoji font, the glow as tinted copies of the glowing object's
// silhouette spread around it.
//
// Pictures decode asynchronously: a draw that meets one still decoding
// leaves it out and wantsRedraw() turns true once it is ready.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace kh {

class Stage;

class CanvasRenderer {
 public:
  // Draws on the canvas element with id `canvasId`.
  explicit CanvasRenderer(std::string canvasId = "stage");
  ~CanvasRenderer();
  CanvasRenderer(const CanvasRenderer&) = delete;
  CanvasRenderer& operator=(const CanvasRenderer&) = delete;

  // Clears the canvas to black and draws the stage's 800 x 480 over its
  // whole backing store, stretched in both directions.
  void draw(const Stage& stage);
  // A picture left out of an earlier draw has finished decoding.
  [[nodiscard]] bool wantsRedraw() const;
  // Pictures held by the page (decoded or decoding).
  [[nodiscard]] std::size_t cachedPictures() const;
  // Problems met so far (an SVG the browser could not decode...), each once.
  [[nodiscard]] const std::vector<std::string>& warnings() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kh
