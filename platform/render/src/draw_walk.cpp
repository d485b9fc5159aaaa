/*
 * Walks a display tree in two matching ways: one lists what will reach the output, the other draws
 * it. The survey gives items pixel bounds and a digest of their state, so that two lists can be
 * compared. The drawing walk passes matrix, alpha and pass down the tree and hands the leaves to
 * drawSvg, drawEmoji and drawText. Both walks narrow an area member at a clip and put it back on
 * the way out, so a return in between must restore it too. The free functions turn matrices, glows
 * and text styles into pixel measures and cache keys.
 */
#include "kh/platform/render/draw_walk.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "kh/platform/render/digest_mix.h"
#include "kh/platform/runtime/clip.h"
#include "kh/platform/runtime/key_focus.h"

namespace kh {

namespace {

// Glows wider than this look the same and only cost time.
constexpr double kMaxGlowPixels = 64;

Rect outward(const Rect& r) {
  const double l = std::floor(r.x), t = std::floor(r.y);
  return {l, t, std::ceil(r.right()) - l, std::ceil(r.bottom()) - t};
}

Rect intersect(const Rect& a, const Rect& b) {
  const double l = std::max(a.x, b.x), t = std::max(a.y, b.y);
  const double r = std::min(a.right(), b.right()), bt = std::min(a.bottom(), b.bottom());
  return {l, t, r - l, bt - t};
}

// Objects are at least pointer-aligned: the low bit tells a glow from its object.
std::uintptr_t itemKey(const DisplayObject& o, bool glow) {
  return reinterpret_cast<std::uintptr_t>(&o) | (glow ? 1u : 0u);
}

}  // namespace

std::vector<DrawnItem> DrawWalk::survey(const DisplayObject& root, const Matrix& parent,
                                        double parentAlpha) {
  std::vector<DrawnItem> items;
  items.reserve(surveyed_);  // about as many as last time
  // Must start as the whole output: surveyTree narrows it and compares it with output_ to tell
  // whether a clip is at work.
  surveyArea_ = output_;
  surveyTree(root, parent, parentAlpha, items);
  surveyed_ = items.size();
  surveyArea_ = output_;
  return items;
}

std::vector<DrawnItem> DrawWalk::surveyFrame(const DisplayObject* root,
                                             const std::vector<OverlayMark>& marks,
                                             const Matrix& toOutput) {
  std::vector<DrawnItem> items;
  if (root) items = survey(*root, toOutput, 1.0);
  for (DrawnItem& item : overlayItems(marks, toOutput)) items.push_back(item);
  return items;
}

// Follows drawTree and drawContent: what they skip is left out here too.
// Returns the digest of the subtree (for a glow around it, which changes with
// everything inside); items reaching the output go into `out`.
std::uint64_t DrawWalk::surveyTree(const DisplayObject& o, const Matrix& parent, double parentAlpha,
                                   std::vector<DrawnItem>& out) {
  if (!o.visible) return 0;
  const double alpha = parentAlpha * std::clamp(o.alpha, 0.0, 1.0);
  if (!(alpha > 0)) return 0;
  const Matrix m = parent * o.localMatrix();
  // Inside a clip, items count only what it keeps.
  const Rect savedArea = surveyArea_;
  std::uint64_t clipMark = 0;
  if (o.clip) {
    // The clip is in the parent's coordinates, so the object's own matrix `m` doesn't move it.
    // drawTree does the same.
    const Rect keep = clipPixels(*o.clip, parent);
    surveyArea_ = intersect(surveyArea_, keep);
    if (surveyArea_.empty()) {
      surveyArea_ = savedArea;
      return 0;
    }
    clipMark = DigestMix{}.add(keep.x).add(keep.y).add(keep.w).add(keep.h).value();
  }
  const Rect area = surveyArea_;
  const bool clipped = !(area == output_);
  const auto leaf = [&](const Rect& local, std::uint64_t look) {
    const Rect b = intersect(m.apply(local), area);
    std::uint64_t state = DigestMix{}.add(look).add(m).add(alpha).value();
    // The kept area belongs to the state because a clip can move over a leaf that itself stays
    // put, and then other pixels of it show.
    if (clipped) {
      state = DigestMix{}.add(state).add(area.x).add(area.y).add(area.w).add(area.h).value();
    }
    if (!local.empty() && !b.empty()) {
      // The state changes with position, opacity and clip, while the look leaves out tx, ty and
      // alpha: a leaf that only moved has a new state but the same look.
      out.push_back({itemKey(o, false), state, b,
                     DigestMix{}.add(look).add(m.a).add(m.b).add(m.c).add(m.d).value()});
    }
    // Returned even for a leaf outside the area, so a glow around it still notices the change.
    return state;
  };
  // An index, not a reference: children push into `out` and may move its storage. The glow's entry
  // goes in ahead of the content, as drawTree draws it underneath, and its state stays 0 until the
  // content's digest is known.
  std::size_t glowAt = SIZE_MAX;
  std::optional<GlowPlan> plan;
  if (o.glow) {
    plan = planGlow(o, m, area, 1 << 16);
    if (plan) {
      glowAt = out.size();
      const double reach = plan->blur + 1;
      const Rect& a = plan->area;
      out.push_back(
          {itemKey(o, true), 0,
           intersect({a.x - reach, a.y - reach, a.w + 2 * reach, a.h + 2 * reach}, area)});
    }
  }
  std::uint64_t digest = 0;
  switch (o.kind()) {
    case DisplayObject::Kind::Clip: {
      DigestMix mix;
      mix.add(static_cast<std::uint64_t>(7));
      for (const auto& child : static_cast<const Clip&>(o).children()) {
        // Hidden children still add their 0, so showing or hiding one changes the digest.
        if (child) mix.add(surveyTree(*child, m, alpha, out));
      }
      digest = mix.value();
      break;
    }
    case DisplayObject::Kind::Graphic: {
      const auto& g = static_cast<const Graphic&>(o);
      if (const VectorShape* shape = g.shape()) {
        digest = leaf(shape->bounds, DigestMix{}.add(std::uint64_t{1}).add(shape).value());
      } else if (const SvgPicture* pic = g.svg()) {
        digest = leaf({0, 0, pic->width, pic->height},
                      DigestMix{}.add(std::uint64_t{2}).add(pic).value());
      } else if (const EmojiGlyphs* emoji = g.emoji()) {
        // The glyphs' real width is known only once drawn: a little wider.
        const Rect b = g.localBounds();
        digest = leaf({b.x, b.y, b.w * 1.25 + 1, b.h * 1.1},
                      DigestMix{}.add(std::uint64_t{3}).add(emoji).value());
      }
      break;
    }
    case DisplayObject::Kind::Text: {
      const auto& t = static_cast<const TextField&>(o);
      const TextStyle& s = t.style;
      const std::uint64_t look =
          DigestMix{}
              .add(std::uint64_t{4})
              .add(static_cast<std::uint64_t>(s.face) | static_cast<std::uint64_t>(s.align) << 8 |
                   static_cast<std::uint64_t>(s.wrap) << 16)
              .add(s.size)
              .add(s.color)
              .add(s.width)
              .add(s.height)
              .add(t.text())
              .value();
      digest = t.text().empty() ? 0 : leaf(textBounds(s, t.text(), m), look);
      break;
    }
  }
  if (glowAt != SIZE_MAX) {
    const Glow& g = *o.glow;
    out[glowAt].state =
        DigestMix{}.add(g.color).add(g.blur).add(g.strength).add(m).add(alpha).add(digest).value();
    if (clipped) {
      out[glowAt].state = DigestMix{}
                              .add(out[glowAt].state)
                              .add(area.x)
                              .add(area.y)
                              .add(area.w)
                              .add(area.h)
                              .value();
    }
    out[glowAt].look = out[glowAt].state;  // a glow is drawn anew wherever it goes
    // Folding the glow in lets a glow further up change with this one.
    digest = DigestMix{}.add(digest).add(out[glowAt].state).value();
  }
  if (o.clip) digest = DigestMix{}.add(digest).add(clipMark).value();
  surveyArea_ = savedArea;
  return digest;
}

Rect DrawWalk::textBounds(const TextStyle& style, const std::string& text, const Matrix&) {
  // The display list's estimate, widened for centred or right-aligned
  // overflow and for lines that wrap.
  TextField field(style, text);
  Rect b = field.localBounds();
  if (style.wrap && style.width > 0 && !(style.height > 0)) {
    // Size 20, 50 bytes and width 200 give 560 / 200, rounded up to 3 lines, so 72 is added to the
    // height. text.size() counts bytes, so multi-byte characters only make the room larger.
    const double natural = 0.56 * style.size * static_cast<double>(text.size());
    b.h += 1.2 * style.size * std::ceil(natural / style.width);
  }
  return {b.x - b.w - style.size, b.y - b.h, 3 * b.w + 2 * style.size, 3 * b.h};
}

void DrawWalk::drawTree(const DisplayObject& o, const Matrix& parent, double parentAlpha,
                        Pass pass) {
  if (!o.visible) return;
  const double alpha = parentAlpha * std::clamp(o.alpha, 0.0, 1.0);
  if (!(alpha > 0)) return;  // also NaN
  const Matrix m = parent * o.localMatrix();
  if (!o.clip) {
    // The glow comes first so that it lies under its object; the silhouette pass draws none.
    if (pass == Pass::Normal && o.glow) drawGlow(o, m, alpha);
    drawContent(o, m, alpha, pass);
    return;
  }
  const Rect keep = intersect(clipPixels(*o.clip, parent), output_);
  // Tested against output_, not cull_: a pass over a small area must still visit the leaves that
  // show elsewhere.
  if (keep.empty()) return;  // nothing of it can ever show
  const std::optional<Rect> savedClip = clip_;
  const Rect savedCull = cull_;
  cull_ = intersect(cull_, keep);
  // A pass whose area misses the clip draws nothing of it, yet its leaves
  // still hear of it (a renderer marks what stays in use).
  const bool draws = !cull_.empty();
  if (!draws) cull_ = {};
  if (draws) {
    // cull_ already lies within the enclosing clips, so a nested clip can't widen them.
    clip_ = cull_;
    applyClip(clip_);
  }
  if (pass == Pass::Normal && o.glow) drawGlow(o, m, alpha);
  drawContent(o, m, alpha, pass);
  cull_ = savedCull;
  if (draws) {
    clip_ = savedClip;
    applyClip(clip_);
  }
}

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

// Draws the object alone into a target of the area's size, whose corner becomes the origin: with
// area.x at 100, a point at 130 lands at 30. Entering at drawContent leaves out the object's own
// alpha, clip and glow; its children go through drawTree and keep their alpha and clips, but not
// their glows. The swapped members must all be put back, or the rest of the walk would cull
// against this small target.
void DrawWalk::drawSilhouette(const DisplayObject& o, const Matrix& m, const Rect& area) {
  const Rect savedOutput = output_, savedCull = cull_;
  const std::optional<Rect> savedClip = clip_;
  output_ = cull_ = {0, 0, area.w, area.h};
  // With no clip saved, a clip inside the object ends by applying none, not the outer one, which
  // is in other coordinates.
  clip_.reset();
  drawContent(o, Matrix{1, 0, 0, 1, -area.x, -area.y} * m, 1.0, Pass::Silhouette);
  output_ = savedOutput;
  cull_ = savedCull;
  clip_ = savedClip;
}

Rect clipPixels(const Rect& clip, const Matrix& m) {
  const Rect r = m.apply(clip);
  if (!std::isfinite(r.x + r.y + r.w + r.h)) return {};
  const double l = std::round(r.x), t = std::round(r.y);
  return {l, t, std::round(r.right()) - l, std::round(r.bottom()) - t};
}

// The first value is the length of the x axis; the second is the determinant divided by it, which
// leaves out skew and is negative under mirroring: a = 2, d = -3 gives 2 and -3. Parallel axes
// still pass, with 0 as the second.
std::optional<MatrixAxes> matrixAxes(const Matrix& m) {
  for (double v : {m.a, m.b, m.c, m.d, m.tx, m.ty}) {
    if (!std::isfinite(v)) return std::nullopt;
  }
  const double sx = std::hypot(m.a, m.b);
  if (sx < 1e-9 || std::hypot(m.c, m.d) < 1e-9) return std::nullopt;
  return MatrixAxes{sx, (m.a * m.d - m.b * m.c) / sx};
}

std::optional<GlowPlan> planGlow(const DisplayObject& o, const Matrix& m, const Rect& cull,
                                 int maxSide) {
  if (!o.glow) return std::nullopt;
  const Glow& g = *o.glow;
  if (!(g.strength > 0) || g.color.a == 0 || !matrixAxes(m)) return std::nullopt;
  GlowPlan plan;
  // One factor for an uneven matrix: scales 2 and 8 give 4, so a blur of 5 becomes 20 pixels.
  const double scale = std::sqrt(std::abs(m.a * m.d - m.b * m.c));
  plan.blur = std::min(g.blur > 0 ? g.blur * scale : 0.0, kMaxGlowPixels);
  // Text bounds are estimates; leave room for wider glyphs.
  Rect local = o.localBounds();
  local = {local.x - local.h * 0.25, local.y - local.h * 0.1, local.w + local.h * 0.5,
           local.h * 1.2};
  const double blur = plan.blur;
  // Parts up to `blur` outside the cull area still cast glow into it, so they must stay in the
  // plan.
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
  // Solved so that half the copies stacked reach `edge`: 1 - (1 - each)^(copies / 2) = edge.
  // Strength 1 in an opaque colour gives an edge of 0.45, and a single copy then has 1 - 0.55^2,
  // about 0.70.
  plan.each = 1.0 - std::pow(1.0 - edge, 2.0 / copies);
  return plan;
}

std::string describeGraphic(const Graphic& g) {
  if (g.svg() && !g.svg()->source.empty()) return g.svg()->source;
  return std::string(g.shape() ? "vector shape" : "SVG picture") + " at " + g.path();
}

// The fields after the separator never contain it, so text ending in digits or commas can't be
// confused with them. The style's height isn't in the key, so what is stored under it must not
// depend on that.
std::string textCacheKey(const TextStyle& s, const std::string& text, int px) {
  const auto number = [](double v) {
    // Whole numbers below a million print as %.6g prints them, without
    // its cost (a key is made for every text of every frame drawn).
    if (v == std::trunc(v) && std::abs(v) < 1e6 && !(v == 0 && std::signbit(v))) {
      return std::to_string(static_cast<long>(v));
    }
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
