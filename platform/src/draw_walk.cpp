/*
 * Walks the display tree from parent to child, multiplying matrices and alphas on the way down,
 * and hands each leaf to the renderer's drawSvg, drawEmoji or drawText. A glowing object first
 * goes to drawGlow, where the renderer can size the effect with planGlow and come back through
 * drawSilhouette for the shape to tint. That second trip shares `cull_` with the main walk, so it
 * has to put the old value back.
 */
#include "kh/platform/draw_walk.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "kh/platform/clip.h"

namespace kh {

namespace {

// Glows wider than this look the same and only cost time.
constexpr double kMaxGlowPixels = 64;

Rect outward(const Rect& r) {
  const double l = std::floor(r.x), t = std::floor(r.y);
  return {l, t, std::ceil(r.right()) - l, std::ceil(r.bottom()) - t};
}

// Rectangles that don't meet give a negative width or height, so the result needs an empty() test
// before use.
Rect intersect(const Rect& a, const Rect& b) {
  const double l = std::max(a.x, b.x), t = std::max(a.y, b.y);
  const double r = std::min(a.right(), b.right()), bt = std::min(a.bottom(), b.bottom());
  return {l, t, r - l, bt - t};
}

}  // namespace

void DrawWalk::drawTree(const DisplayObject& o, const Matrix& parent, double parentAlpha,
                        Pass pass) {
  if (!o.visible) return;
  const double alpha = parentAlpha * std::clamp(o.alpha, 0.0, 1.0);
  if (!(alpha > 0)) return;  // also NaN
  const Matrix m = parent * o.localMatrix();
  // The glow goes first to lie beneath its object. The silhouette pass skips it, so glows inside a
  // glowing clip add nothing to the clip's silhouette.
  if (pass == Pass::Normal && o.glow) drawGlow(o, m, alpha);
  drawContent(o, m, alpha, pass);
}

// `m` and `alpha` already include the object's own; only children go back through drawTree to have
// theirs applied.
void DrawWalk::drawContent(const DisplayObject& o, const Matrix& m, double alpha, Pass pass) {
  switch (o.kind()) {
    case DisplayObject::Kind::Clip:
      for (const auto& child : static_cast<const Clip&>(o).children()) {
        if (child) drawTree(*child, m, alpha, pass);
      }
      break;
    case DisplayObject::Kind::Graphic: {
      const auto& g = static_cast<const Graphic&>(o);
      if (const VectorShape* shape = g.shape()) {
        drawSvg(g, shape, shape->svg, shape->bounds, m, alpha, SvgFit::Stretch);
      } else if (const SvgPicture* pic = g.svg()) {
        drawSvg(g, pic, pic->svg, {0, 0, pic->width, pic->height}, m, alpha, SvgFit::AsDocument);
      } else if (const EmojiGlyphs* emoji = g.emoji()) {
        drawEmoji(*emoji, m, alpha);
      }
      break;
    }
    case DisplayObject::Kind::Text: {
      const auto& field = static_cast<const TextField&>(o);
      drawText(field.style, field.text(), m, alpha);
      break;
    }
  }
}

void DrawWalk::drawSilhouette(const DisplayObject& o, const Matrix& m, const Rect& area) {
  const Rect saved = cull_;
  cull_ = {0, 0, area.w, area.h};
  // The shift is applied after `m`, in device pixels: with area.x = 100, a point at 120 lands at
  // 20. Alpha 1.0 leaves out the object's own fade, while its children's still count.
  drawContent(o, Matrix{1, 0, 0, 1, -area.x, -area.y} * m, 1.0, Pass::Silhouette);
  cull_ = saved;
}

std::optional<MatrixAxes> matrixAxes(const Matrix& m) {
  for (double v : {m.a, m.b, m.c, m.d, m.tx, m.ty}) {
    if (!std::isfinite(v)) return std::nullopt;
  }
  const double sx = std::hypot(m.a, m.b);
  if (sx < 1e-9 || std::hypot(m.c, m.d) < 1e-9) return std::nullopt;
  // Determinant over x length gives the height across the x axis, negative when mirrored: a = 2, d
  // = -3 without skew gives 2 and -3.
  return MatrixAxes{sx, (m.a * m.d - m.b * m.c) / sx};
}

std::optional<GlowPlan> planGlow(const DisplayObject& o, const Matrix& m, const Rect& cull,
                                 int maxSide) {
  if (!o.glow) return std::nullopt;
  const Glow& g = *o.glow;
  if (!(g.strength > 0) || g.color.a == 0 || !matrixAxes(m)) return std::nullopt;
  GlowPlan plan;
  // Geometric mean of the scaling: 2 by 8 counts as 4, so a blur of 3 becomes 12 pixels.
  const double scale = std::sqrt(std::abs(m.a * m.d - m.b * m.c));
  plan.blur = std::min(g.blur > 0 ? g.blur * scale : 0.0, kMaxGlowPixels);
  // Text bounds are estimates; leave room for wider glyphs.
  Rect local = o.localBounds();
  local = {local.x - local.h * 0.25, local.y - local.h * 0.1, local.w + local.h * 0.5,
           local.h * 1.2};
  const double blur = plan.blur;
  // Widened by the blur because an object just outside the cull area can still glow into it.
  const Rect reach{cull.x - blur - 1, cull.y - blur - 1, cull.w + 2 * blur + 2,
                   cull.h + 2 * blur + 2};
  Rect b = outward(intersect(m.apply(local), reach));
  if (!std::isfinite(b.x + b.y + b.w + b.h) || b.empty()) return std::nullopt;
  b.w = std::min<double>(b.w, maxSide);
  b.h = std::min<double>(b.h, maxSide);
  plan.area = b;
  // Copies about as opaque together as the strength asks near the edge,
  // fading out towards `blur`.
  plan.rings = blur < 0.5 ? 0 : std::clamp(static_cast<int>(std::ceil(blur / 2)), 1, 4);
  const int copies = 1 + plan.rings * kGlowDirections;
  const double edge = std::clamp(0.45 * g.strength, 0.0, 0.95) * (g.color.a / 255.0);
  // Half the copies stacked reach `edge`. With no rings, strength 1 and an opaque colour, edge is
  // 0.45 and the single copy gets 1 - 0.55^2, about 0.70.
  plan.each = 1.0 - std::pow(1.0 - edge, 2.0 / copies);
  return plan;
}

std::string describeGraphic(const Graphic& g) {
  if (g.svg() && !g.svg()->source.empty()) return g.svg()->source;
  return std::string(g.shape() ? "vector shape" : "SVG picture") + " at " + g.path();
}

// Colour alpha is left out, so texts differing only in it share an entry and the caller must apply
// it when drawing.
std::string textCacheKey(const TextStyle& s, const std::string& text, int px) {
  const auto number = [](double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.6g", v);
    return std::string{buf};
  };
  std::string key = text;
  key += '\x1f';
  key += std::to_string(static_cast<int>(s.face)) + ',' + std::to_string(px) + ',' +
         std::to_string(s.color.r) + ',' + std::to_string(s.color.g) + ',' +
         std::to_string(s.color.b) + ',' + std::to_string(static_cast<int>(s.align)) + ',' +
         number(s.size) + ',' + number(s.width) + ',' + (s.wrap ? "w" : "n");
  return key;
}

}  // namespace kh
