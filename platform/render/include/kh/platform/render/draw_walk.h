#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kh/platform/render/damage.h"
#include "kh/platform/render/svg_document.h"
#include "kh/platform/runtime/display_object.h"
#include "kh/platform/runtime/geometry.h"
#include "kh/platform/runtime/symbol.h"

namespace kh {

struct OverlayMark;

// The order in which a display list is drawn, written once for every
// renderer: invisible objects and those whose alpha (multiplied down the tree
// and clamped to 0..1) is not above zero are skipped with what they hold,
// matrices compose down the tree, a glow is drawn below its object, and each
// leaf goes to the renderer by kind. A renderer derives from it and draws the
// leaves; `output()` is the whole area drawn on, `cull()` the part of it the
// current pass draws (all of it, or a rectangle that changed).
//
// `survey()` walks the same way without drawing and lists what each leaf and
// glow would cover and a digest of how it would look, for a DamageTracker.
//
// An object's clip rectangle becomes an output rectangle of whole pixels (the
// upright bounds of the mapped rectangle, edges rounded to the nearest pixel),
// inside the cull area: the cull area shrinks to it and the renderer is told
// through applyClip() each time the active one changes. The survey counts
// only what the clips keep.
class DrawWalk {
 public:
  // A silhouette pass draws an object's content for its glow: no glows inside.
  enum class Pass { Normal, Silhouette };

  DrawWalk() = default;
  virtual ~DrawWalk() = default;
  DrawWalk(const DrawWalk&) = delete;
  DrawWalk& operator=(const DrawWalk&) = delete;

  // Draws `o` and everything in it; `parent` maps its parent's coordinates to
  // output pixels and `parentAlpha` is the parent's alpha.
  void drawTree(const DisplayObject& o, const Matrix& parent, double parentAlpha, Pass pass);
  // Draws what `o` holds, `m` and `alpha` being its own already.
  void drawContent(const DisplayObject& o, const Matrix& m, double alpha, Pass pass);

  // What a frame of `root` draws, item by item in drawing order: every leaf
  // and glow that reaches the output. `parent` and `parentAlpha` are as for
  // drawTree.
  [[nodiscard]] std::vector<DrawnItem> survey(const DisplayObject& root, const Matrix& parent,
                                              double parentAlpha);
  // What a whole frame draws: the tree under `root` (none when null), then
  // the marks above it.
  [[nodiscard]] std::vector<DrawnItem> surveyFrame(const DisplayObject* root,
                                                   const std::vector<OverlayMark>& marks,
                                                   const Matrix& toOutput);

  [[nodiscard]] const Rect& output() const { return output_; }
  [[nodiscard]] const Rect& cull() const { return cull_; }
  // The whole output; the cull area becomes all of it.
  void setOutput(const Rect& area) { output_ = cull_ = area; }
  // The part of the output the next passes draw.
  // The output pixels an object's clip keeps drawing to, or nothing when no
  // clip is active (the pass draws its whole cull area).
  [[nodiscard]] const std::optional<Rect>& activeClip() const { return clip_; }
  void setCull(const Rect& area) { cull_ = area; }
  // Whether `local` drawn with `m` reaches the cull area (give or take the
  // pixel that rounding and filtering add around a drawing).
  [[nodiscard]] bool visibleOnOutput(const Rect& local, const Matrix& m) const {
    const Rect r = m.apply(local);
    return Rect{r.x - kSlack, r.y - kSlack, r.w + 2 * kSlack, r.h + 2 * kSlack}.intersects(cull_);
  }

 protected:
  // Draws `o`'s content as a silhouette pass into a surface of its own
  // covering the output pixels `area`: its origin there is the area's corner.
  // The surface starts unclipped; clips inside the content are applied to it
  // and undone before this returns, and the clip active outside is not
  // re-applied: the renderer restores it on its own output.
  void drawSilhouette(const DisplayObject& o, const Matrix& m, const Rect& area);

  // Keeps drawing to `pixels` (whole output pixels, inside the pass's cull
  // area) from now on; nothing means back to the pass's own area.
  virtual void applyClip(const std::optional<Rect>& pixels) = 0;

  // The leaves. `key` identifies the drawing for caches (the shape or picture
  // it comes from), `local` is the rectangle the document fills.
  virtual void drawGlow(const DisplayObject& o, const Matrix& m, double alpha) = 0;
  virtual void drawSvg(const Graphic& g, const void* key, const std::string& doc, const Rect& local,
                       const Matrix& m, double alpha, SvgFit fit) = 0;
  virtual void drawEmoji(const EmojiGlyphs& e, const Matrix& m, double alpha) = 0;
  virtual void drawText(const TextStyle& style, const std::string& text, const Matrix& m,
                        double alpha) = 0;
  // The local rectangle a text can cover when drawn with `m`. By default a
  // generous estimate; a renderer that has laid the text out knows better.
  [[nodiscard]] virtual Rect textBounds(const TextStyle& style, const std::string& text,
                                        const Matrix& m);

 private:
  static constexpr double kSlack = 1;
  std::uint64_t surveyTree(const DisplayObject& o, const Matrix& parent, double parentAlpha,
                           std::vector<DrawnItem>& out);

  Rect output_;
  Rect cull_;
  Rect surveyArea_;          // what the clips around the surveyed object keep
  std::size_t surveyed_{0};  // items the last survey found
  std::optional<Rect> clip_;
};

// The whole output pixels a clip rectangle keeps when drawn with `m`: the
// upright bounds of the mapped rectangle, edges rounded to the nearest pixel;
// empty for a matrix with a non-finite entry.
[[nodiscard]] Rect clipPixels(const Rect& clip, const Matrix& m);

// What a matrix does to lengths: the x axis's length and the y axis's signed
// length (negative when the matrix mirrors). Nothing for a matrix with a
// non-finite entry or a collapsed axis, which draws nothing.
struct MatrixAxes {
  double x{0};
  double y{0};
};
[[nodiscard]] std::optional<MatrixAxes> matrixAxes(const Matrix& m);

// How a glow is laid out on the output: the object's silhouette in `area`,
// drawn once in place and then on `rings` rings of kGlowDirections copies
// each, evenly out to `blur` pixels, every copy `each` opaque (times the
// object's alpha).
inline constexpr int kGlowDirections = 12;
struct GlowPlan {
  Rect area;  // whole output pixels, at most `maxSide` a side
  double blur{0};
  int rings{0};
  double each{0};
};
// Nothing when `o` has no glow that shows: none, no strength, a transparent
// colour, a matrix that draws nothing, or no part within reach of `cull`.
[[nodiscard]] std::optional<GlowPlan> planGlow(const DisplayObject& o, const Matrix& m,
                                               const Rect& cull, int maxSide);

// What a warning about a graphic names: its SVG file, or its place in the tree.
[[nodiscard]] std::string describeGraphic(const Graphic& g);

// The key a rendered text is cached under: the text and everything of its
// style that changes its picture, at `px` pixels a line.
[[nodiscard]] std::string textCacheKey(const TextStyle& style, const std::string& text, int px);

}  // namespace kh
