#pragma once

// The browser build's renderer: draws the display list on the page's canvas
// with the Canvas 2D API, the way Renderer draws it in a window. Vector
// shapes and SVG pictures are handed to the browser as SVG images (decoded
// once, drawn at whatever size and transform they appear with), texts with
// the DejaVu faces (laid out as the desktop lays them out), emoji with the
// colour emoji font, the glow as tinted copies of the glowing object's
// silhouette spread around it.
//
// Pictures decode asynchronously, a few each turn: a frame that would keep
// an older one on the canvas waits for its pictures; the first frame, and
// one after invalidate(), leaves out those still decoding, and wantsRedraw()
// turns true once they are ready.
//
// Pictures, texts and emoji the shown stage no longer uses are let go after
// a while by the draws' count or the page's clock, whichever comes first
// (the loop draws seldom while it rests), and unused pictures beyond a
// count, the longest unused first.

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

  // Draws the stage's 800 x 480 over the canvas's whole backing store,
  // stretched in both directions, on black: only what changed since the last
  // draw (see Renderer::drawChanges), the canvas keeping the rest; all of it
  // the first time and after invalidate(). Returns whether it drew anything.
  bool draw(const Stage& stage);
  // The canvas lost its pixels (resized) or a picture left out has decoded:
  // the next draw draws everything.
  void invalidate();
  // Sizes the canvas's backing store to its size on the page times the
  // device pixel ratio. Returns whether it changed (the next draw then draws
  // everything).
  bool fitCanvas();
  // New pictures and texts are made a part each draw (each has a budget for
  // them); a frame needing more waits, the canvas keeping the last one, and
  // is drawn once they are all made. Whether one waits: draw again soon.
  [[nodiscard]] bool frameWaiting() const;
  // A turn of the main loop starts: the time a draw spends on new pictures
  // and texts, and the decoding it starts, shrink as the turn grows long.
  void turnStarted();
  // Starts decoding the next pictures, as many as fit this turn (draw() does
  // too); call it every turn. Returns whether any are still to decode: the
  // loop keeps turning while they are.
  bool loadPictures();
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
