#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kh/platform/runtime/display_object.h"
#include "kh/platform/runtime/geometry.h"
#include "kh/platform/runtime/symbol.h"

struct SDL_Renderer;

namespace kh {

class Stage;

// Draws the display list with an SDL renderer it is given (a window's
// accelerated renderer or a software renderer on a surface).
//
// The view (by default the whole 800 x 480 stage) is stretched onto the
// renderer's output in both directions, top-left aligned. Vector shapes and
// SVG pictures are rasterised at the pixel size they are drawn at, text and
// emoji are rendered with the system fonts; every result is kept as a texture
// and reused until it has not been drawn for a while, so a frame where nothing
// changed only issues copies.
//
// Emoji inside a text field are drawn with the emoji font wherever the text
// font lacks the glyph.
class Renderer {
 public:
  explicit Renderer(SDL_Renderer* sdl);
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // The stage rectangle shown on the output.
  void setView(const Rect& stageRect);
  [[nodiscard]] const Rect& view() const;

  // Draws the stage onto the renderer's current target. Neither clears nor
  // presents; each call counts as one frame for the texture cache.
  void draw(const Stage& stage);
  // Draws one subtree where it sits: its ancestors' transforms and alphas
  // apply, their visibility does not.
  void draw(const DisplayObject& object);

  // Draws only what changed since the last drawChanges, onto a target that
  // keeps its pixels from one call to the next (a window surface, a texture):
  // the rectangles covering every object that moved, changed its drawing,
  // alpha, glow or text, came, went or changed places in the stacking order,
  // where it was and where it is, each cleared to `background` and drawn
  // again clipped to itself. The first call, and the first after invalidate(),
  // draws the whole output. Returns the rectangles drawn, in output pixels;
  // none when nothing changed. Counts as one frame for the texture cache.
  std::vector<Rect> drawChanges(const Stage& stage, Color background);
  // The target lost its pixels (or another picture was drawn on it): the
  // next drawChanges draws everything.
  void invalidate();
  // At most about `ms` of a drawChanges call goes to making new rasters
  // (shapes, pictures, texts, emoji); a frame that needs more is not drawn,
  // and later calls make the rest and draw it, the target keeping the last
  // frame meanwhile. So a scene full of new pictures costs several short
  // turns of the main loop rather than one long one. 0, the default: no limit.
  void setPrepareBudget(double ms);
  // A frame waits for its rasters: call drawChanges again soon.
  [[nodiscard]] bool frameWaiting() const;
  // New SVG rasters of a drawChanges call that would keep a frame on the
  // output are made on `threads` worker threads instead (0: on this one,
  // the default): the frame waits for them, as for the budget, and `wake` is
  // called on a worker thread each time one is done. So no single large
  // drawing holds up a turn of the main loop. Texts and emoji are still made
  // here, within the budget.
  void rasteriseInBackground(int threads, std::function<void()> wake);
  // The waiting frame waits only for the worker threads: nothing is gained
  // by calling drawChanges again before `wake` is called.
  [[nodiscard]] bool frameWaitsForWorkers() const;

  // Size of a text laid out in `style`, in stage units, as drawn at scale 1.
  // x may be negative when centred or right-aligned text overflows its box.
  [[nodiscard]] Rect measureText(const TextStyle& style, const std::string& text);

  // Textures held in the cache (shapes, pictures, emoji, texts).
  [[nodiscard]] std::size_t cachedTextures() const;
  // Drops every cached texture, e.g. after the output changed size a lot.
  void clearCache();

  // Problems met so far (a missing font, an SVG that did not parse), each once.
  [[nodiscard]] const std::vector<std::string>& warnings() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kh
