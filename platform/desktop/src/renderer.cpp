/*
 * Draws the display list in two ways: draw paints everything onto the current target, while
 * drawChanges repaints just the rectangles its plan finds changed. Both run between beginFrame and
 * endFrame, and beginFrame supplies the output size, the raster limit and the matrix from stage
 * units to output pixels. A frame still lacking rasters goes back to the plan, and a later
 * drawChanges call draws it. The view, caches, warnings and plan live in Impl and last from frame
 * to frame.
 */
#include "kh/platform/desktop/renderer.h"

// The desktop renderer: frames, the parts of the output that changed, and
// the public interface. Its other parts are listed in renderer_impl.h.

#include "renderer_impl.h"

namespace kh {

using namespace renderer_detail;

Renderer::Impl::Impl(SDL_Renderer* r) : sdl(r) {
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(sdl, &info) == 0) {
    targets = (info.flags & SDL_RENDERER_TARGETTEXTURE) != 0;
    software = (info.flags & SDL_RENDERER_SOFTWARE) != 0;
  }
  // Not fatal: the renderer still works, and the message shows up in warnings().
  if (!media.ok()) warn(media.error());
}

void Renderer::Impl::warn(const std::string& message) {
  // Repeats stay out of the log too, so a problem met on every frame does not flood it.
  if (std::find(warningList.begin(), warningList.end(), message) != warningList.end()) return;
  warningList.push_back(message);
  SDL_LogWarn(SDL_LOG_CATEGORY_APPLICATION, "%s", message.c_str());
}

Matrix Renderer::Impl::beginFrame() {
  ++frame;
  int ow = 0, oh = 0;
  if (SDL_Texture* target = SDL_GetRenderTarget(sdl)) {
    SDL_QueryTexture(target, nullptr, nullptr, &ow, &oh);
  } else {
    SDL_GetRendererOutputSize(sdl, &ow, &oh);
  }
  setOutput({0, 0, static_cast<double>(ow), static_cast<double>(oh)});
  // Rasters beyond twice the output's size would mostly lie off screen.
  maxRaster = std::clamp(2 * std::max(ow, oh), 512, kMaxTextureSide);
  // An empty view would mean dividing by zero; the zero matrix shrinks everything to a point
  // instead.
  if (viewRect.empty()) return {0, 0, 0, 0, 0, 0};
  // The axes scale separately. A view 800 wide starting at x = 100, on an output 1600 wide, has sx
  // = 2 and a shift of -200, so stage x 150 lands on pixel 100.
  const double sx = ow / viewRect.w, sy = oh / viewRect.h;
  return {sx, 0, 0, sy, -viewRect.x * sx, -viewRect.y * sy};
}

void Renderer::Impl::drawMarks(const std::vector<OverlayMark>& marks, const Matrix& toOutput) {
  if (marks.empty()) return;
  SDL_BlendMode previous;
  SDL_GetRenderDrawBlendMode(sdl, &previous);
  SDL_SetRenderDrawBlendMode(sdl, SDL_BLENDMODE_BLEND);
  for (const OverlayMark& m : marks) {
    const Rect r = toOutput.apply(m.rect);
    const auto a = static_cast<Uint8>(std::lround(255 * std::clamp(m.alpha, 0.0, 1.0)));
    if (m.kind == OverlayMark::Kind::Ring) {
      band(r, kRingDarkPx, kRingDark, a);
      // The light band starts kRingDarkPx further in on all sides, so it touches the dark one
      // without covering it.
      band({r.x + kRingDarkPx, r.y + kRingDarkPx, r.w - 2 * kRingDarkPx, r.h - 2 * kRingDarkPx},
           kRingLightPx, kRingLight, a);
      continue;
    }
    const std::vector<Point> outline = sparkleOutline(r);
    const Point c = r.center();
    std::vector<SDL_Vertex> verts;
    const SDL_Color col{kSparkle.r, kSparkle.g, kSparkle.b, a};
    for (std::size_t i = 0; i < outline.size(); ++i) {
      // One triangle per outline edge, fanned out from the centre. The modulo joins the last point
      // to the first, so 8 points give 8 triangles and 24 vertices.
      for (const Point& p : {c, outline[i], outline[(i + 1) % outline.size()]}) {
        verts.push_back({{static_cast<float>(p.x), static_cast<float>(p.y)}, col, {0, 0}});
      }
    }
    SDL_RenderGeometry(sdl, nullptr, verts.data(), static_cast<int>(verts.size()), nullptr, 0);
  }
  SDL_SetRenderDrawBlendMode(sdl, previous);
}

void Renderer::Impl::band(const Rect& r, double px, Color c, Uint8 alpha) {
  SDL_SetRenderDrawColor(sdl, c.r, c.g, c.b, alpha);
  const auto f = [](double v) { return static_cast<float>(v); };
  // The left and right strips leave out the corners, which the top and bottom ones already cover;
  // overlaps would look stronger when alpha is below 255. With r.h = 40 and px = 3 they are 34
  // high.
  const SDL_FRect sides[4] = {{f(r.x), f(r.y), f(r.w), f(px)},
                              {f(r.x), f(r.bottom() - px), f(r.w), f(px)},
                              {f(r.x), f(r.y + px), f(px), f(r.h - 2 * px)},
                              {f(r.right() - px), f(r.y + px), f(px), f(r.h - 2 * px)}};
  SDL_RenderFillRectsF(sdl, sides, 4);
}

std::vector<Rect> Renderer::Impl::drawChanges(const DisplayObject* root,
                                              const std::vector<OverlayMark>& marks,
                                              const Matrix& toOutput, Color ground) {
  takeRasters();
  ChangePlan::Frame f = plan.next(surveyFrame(root, marks, toOutput), output());
  std::vector<Rect>& rects = f.rects;
  // A frame that may not wait skips this and is drawn at once, whatever it costs.
  if ((budgetMs > 0 || workers) && f.mayWait && f.newLooks && root && !rects.empty()) {
    // Rasters first, within the budget or on the raster threads; the frame
    // waits for the rest. A frame whose items all look as before (moved,
    // faded, restacked, or unchanged and drawn again) needs none.
    plan.beginPreparing(budgetMs);
    // Cleared before the walk, so a wait noted for an earlier frame cannot hold up this one.
    awaitingRasters = false;
    for (const Rect& r : rects) {
      setCull(r);
      drawTree(*root, toOutput, 1.0, Pass::Normal);
      if (plan.ranOut()) break;
    }
    plan.endPreparing();
    setCull(output());
    if (plan.ranOut() || awaitingRasters) {
      // No rectangle has been cleared yet, so the target still shows the last frame whole. The
      // plan keeps the rectangles, and the empty result tells the caller that nothing was drawn.
      plan.wait(std::move(rects));
      return {};
    }
  }
  // The caller's draw colour and blend mode are saved here and put back after the last rectangle.
  Uint8 dr = 0, dg = 0, db = 0, da = 0;
  SDL_BlendMode drawMode = SDL_BLENDMODE_NONE;
  SDL_GetRenderDrawColor(sdl, &dr, &dg, &db, &da);
  SDL_GetRenderDrawBlendMode(sdl, &drawMode);
  for (const Rect& r : rects) {
    const SDL_Rect clip{static_cast<int>(r.x), static_cast<int>(r.y), static_cast<int>(r.w),
                        static_cast<int>(r.h)};
    SDL_RenderSetClipRect(sdl, &clip);
    passClip = clip;
    // The background must replace the old pixels, alpha included; blended in, a translucent one
    // would let the last frame show through.
    SDL_SetRenderDrawBlendMode(sdl, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(sdl, ground.r, ground.g, ground.b, ground.a);
    SDL_RenderFillRect(sdl, &clip);
    setCull(r);
    if (root) drawTree(*root, toOutput, 1.0, Pass::Normal);
    SDL_RenderSetClipRect(sdl, &clip);  // the pass's own area, whatever clips did
    drawMarks(marks, toOutput);
  }
  SDL_RenderSetClipRect(sdl, nullptr);
  passClip.reset();
  SDL_SetRenderDrawColor(sdl, dr, dg, db, da);
  SDL_SetRenderDrawBlendMode(sdl, drawMode);
  // What stays on the output without being drawn again is still in use:
  // a walk that draws nothing marks it before the cache is swept.
  const bool wholeDrawn = rects.size() == 1 && rects.front() == output();
  // A single rectangle equal to the output has already walked all that is in view. With no
  // rectangles the walk still runs, since an unchanged picture goes on using its textures.
  if (root && sweepDue() && !wholeDrawn) {
    setCull({});
    markingWalk = true;
    drawTree(*root, toOutput, 1.0, Pass::Normal);
    markingWalk = false;
  }
  setCull(output());
  return rects;
}

Renderer::Renderer(SDL_Renderer* sdl) : impl_(std::make_unique<Impl>(sdl)) {}
Renderer::~Renderer() = default;

void Renderer::setView(const Rect& stageRect) { impl_->viewRect = stageRect; }
const Rect& Renderer::view() const { return impl_->viewRect; }

void Renderer::draw(const Stage& stage) {
  const Matrix toOutput = impl_->beginFrame();
  if (stage.root()) impl_->drawTree(*stage.root(), toOutput, 1.0, DrawWalk::Pass::Normal);
  // Marks come after the tree so that they lie on top of it.
  impl_->drawMarks(stage.focus().marks(), toOutput);
  impl_->endFrame();
}

void Renderer::draw(const DisplayObject& object) {
  Matrix m = impl_->beginFrame();
  double alpha = 1.0;
  if (const Clip* parent = object.parent()) {
    m = m * parent->stageMatrix();
    // Starts at the parent, leaving the object's own alpha to drawTree. Parents at 0.5 and 0.8
    // give 0.4, and an alpha of 1.5 counts as 1.
    for (const DisplayObject* a = parent; a != nullptr; a = a->parent()) {
      alpha *= std::clamp(a->alpha, 0.0, 1.0);
    }
  }
  impl_->drawTree(object, m, alpha, DrawWalk::Pass::Normal);
  impl_->endFrame();
}

std::vector<Rect> Renderer::drawChanges(const Stage& stage, Color background) {
  const Matrix toOutput = impl_->beginFrame();
  std::vector<Rect> rects =
      impl_->drawChanges(stage.root().get(), stage.focus().marks(), toOutput, background);
  impl_->endFrame();
  return rects;
}

void Renderer::invalidate() { impl_->plan.invalidate(); }

// A negative budget becomes 0, which means no limit.
void Renderer::setPrepareBudget(double ms) { impl_->budgetMs = std::max(0.0, ms); }

bool Renderer::frameWaiting() const { return impl_->plan.waiting(); }

void Renderer::rasteriseInBackground(int threads, std::function<void()> wake) {
  // The old workers are destroyed before new ones are made, and a count of 0 or less leaves none.
  impl_->workers.reset();
  if (threads > 0) impl_->workers = std::make_unique<RasterWorkers>(threads, std::move(wake));
}

bool Renderer::frameWaitsForWorkers() const {
  // After the budget ran out, another call makes progress by itself, so the caller should not
  // sleep until a wake.
  return impl_->plan.waiting() && !impl_->plan.ranOut() && impl_->workers && impl_->workers->busy();
}

Rect Renderer::measureText(const TextStyle& style, const std::string& text) {
  // Written as a negation so that a NaN size is turned away along with zero and negative ones.
  if (!(style.size > 0)) return {};
  const int px =
      std::max(1, static_cast<int>(std::lround(std::min<double>(kMaxTextPixels, style.size))));
  const Cached c = impl_->renderText(style, text, px, false);
  if (c.w == 0) {
    // No font: the same estimate the display list uses.
    TextField estimate(style, text);
    return estimate.localBounds();
  }
  return c.local;
}

std::size_t Renderer::cachedTextures() const { return impl_->count(); }

void Renderer::clearCache() {
  if (impl_->workers) impl_->workers->forget();
  impl_->sweepStretched(true);
  impl_->svgCache.clear();
  impl_->contentOf.clear();
  impl_->emojiCache.clear();
  impl_->textCache.clear();
  impl_->textLocal.clear();
}

const std::vector<std::string>& Renderer::warnings() const { return impl_->warningList; }

}  // namespace kh
