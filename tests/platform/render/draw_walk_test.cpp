/*
 * Drives a draw walk over small display trees and compares what it asks to be drawn with an
 * expected list. DrawWalk::drawTree goes through the tree and calls virtual hooks for glows,
 * leaves and clip changes; RecordingWalk overrides those hooks and turns each call into a log
 * line, so both the order and the state at the time of the call are checked. The later tests call
 * two helpers directly: planGlow with a table of glows, matrices and cull areas, and textCacheKey
 * with numbers that are awkward to print.
 */
#include "kh/platform/render/draw_walk.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kh/platform/runtime/clip.h"

namespace kh {
namespace {

// The x and y go into the shape's own bounds, not into the position of the Graphic around it.
// Tests that need an offset set the Graphic's x or y afterwards, and that is what shows up in the
// logged matrix.
std::shared_ptr<Graphic> shapeAt(double x, double y, double w, double h) {
  auto s = std::make_shared<VectorShape>();
  s->bounds = {x, y, w, h};
  s->svg = "<svg/>";
  return std::make_shared<Graphic>(s);
}

// Records each leaf and glow as "what alpha tx,ty" (and the pass's cull for
// leaves drawn inside a glow's silhouette).
class RecordingWalk : public DrawWalk {
 public:
  std::vector<std::string> log;

 protected:
  // Stands in for a real glow by asking for the silhouette in a fixed 30 by 20 area that starts 5
  // pixels left of and above the object's origin. Drawing inside the silhouette is relative to
  // that area, so an object at 50,60 is logged at 5,5. The line recorded afterwards shows whether
  // the cull area and the clip came back once the silhouette was done.
  void drawGlow(const DisplayObject& o, const Matrix& m, double alpha) override {
    record("glow " + o.name, m, alpha);
    drawSilhouette(o, m, {m.tx - 5, m.ty - 5, 30, 20});
    record("after-glow", m, alpha);
  }
  // Shapes and pictures arrive through the same hook and are told apart only by the fit: a
  // VectorShape comes with Stretch, an SvgPicture without it. The number after the name is the
  // local width, cut to a whole number.
  void drawSvg(const Graphic& g, const void*, const std::string&, const Rect& local,
               const Matrix& m, double alpha, SvgFit fit) override {
    record((fit == SvgFit::Stretch ? "shape " : "picture ") + g.name + " " +
               std::to_string(static_cast<int>(local.w)),
           m, alpha);
  }
  void drawEmoji(const EmojiGlyphs& e, const Matrix& m, double alpha) override {
    record("emoji " + e.text, m, alpha);
  }
  void drawText(const TextStyle&, const std::string& text, const Matrix& m, double alpha) override {
    record("text " + text, m, alpha);
  }
  // An empty optional means that no clip is in force any more, which is logged as "clip none".
  void applyClip(const std::optional<Rect>& pixels) override {
    char buf[96] = "clip none";
    if (pixels) {
      std::snprintf(buf, sizeof buf, "clip %g,%g %gx%g", pixels->x, pixels->y, pixels->w,
                    pixels->h);
    }
    log.emplace_back(buf);
  }

 private:
  // Reads cull() and activeClip() at the moment of the call, so each line shows the state the walk
  // had set up for that one draw.
  void record(const std::string& what, const Matrix& m, double alpha) {
    char buf[96];
    std::snprintf(buf, sizeof buf, " %.3g %g,%g cull %gx%g", alpha, m.tx, m.ty, cull().w, cull().h);
    log.push_back(what + buf + (activeClip() ? " clipped" : ""));
  }
};

// Alpha multiplies down the tree and starts from the 0.8 given to drawTree: "a" gets 0.8 * 0.5 *
// 0.5 = 0.2. Its x is 100 + 3 = 103, and its y of 1 comes from the starting matrix.
TEST(DrawWalk, VisitsLeavesInOrderWithAlphaAndMatricesAndSkipsWhatCannotShow) {
  auto root = std::make_shared<Clip>();
  root->alpha = 0.5;
  root->x = 100;
  auto a = shapeAt(0, 0, 10, 10);
  a->name = "a";
  a->alpha = 0.5;
  a->x = 3;
  root->addChild(a);
  auto hidden = shapeAt(0, 0, 10, 10);
  hidden->visible = false;
  root->addChild(hidden);
  auto nan = shapeAt(0, 0, 10, 10);
  // NaN compares false with everything, so a plain "alpha <= 0" check would let this shape
  // through.
  nan->alpha = std::numeric_limits<double>::quiet_NaN();
  root->addChild(nan);
  auto negative = shapeAt(0, 0, 10, 10);
  negative->alpha = -1;
  root->addChild(negative);
  // A clip with zero alpha takes its whole subtree with it: the child has full alpha of its own
  // and still must not be logged.
  auto clear = std::make_shared<Clip>();
  clear->alpha = 0;
  clear->addChild(shapeAt(0, 0, 10, 10));
  root->addChild(clear);
  // With its alpha clamped, this clip passes on 0.8 * 0.5 * 1 = 0.4. Its scale applies to the
  // offsets of its children, so "p" at x 5 lands at 100 + 2 * 5 = 110, and y is 20 + 1 = 21.
  auto inner = std::make_shared<Clip>();
  inner->alpha = 4;  // clamped to 1
  inner->y = 20;
  inner->scaleX = 2;
  root->addChild(inner);
  auto pic = std::make_shared<SvgPicture>();
  pic->width = 40;
  pic->height = 30;
  auto p = std::make_shared<Graphic>(pic);
  p->name = "p";
  p->x = 5;
  inner->addChild(p);
  inner->addChild(std::make_shared<Graphic>(std::make_shared<EmojiGlyphs>(EmojiGlyphs{"E", 9})));
  inner->addChild(std::make_shared<TextField>(TextStyle{}, "hi"));

  RecordingWalk walk;
  walk.setCull({0, 0, 800, 480});
  walk.drawTree(*root, {1, 0, 0, 1, 0, 1}, 0.8, DrawWalk::Pass::Normal);
  EXPECT_EQ(walk.log, (std::vector<std::string>{
                          "shape a 10 0.2 103,1 cull 800x480",
                          "picture p 40 0.4 110,21 cull 800x480",
                          "emoji E 0.4 100,21 cull 800x480",
                          "text hi 0.4 100,21 cull 800x480",
                      }));
}

// The clip's glow is drawn before its content. In the silhouette "k" has alpha 1 instead of 0.5,
// because the clip's alpha is already handed to drawGlow. Only in the normal pass that follows
// does "k" get its own glow, again ahead of the shape itself.
TEST(DrawWalk, GlowComesFirstAndItsSilhouetteIsOpaqueShiftedAndWithoutGlows) {
  auto clip = std::make_shared<Clip>();
  clip->name = "c";
  clip->alpha = 0.5;
  clip->x = 50;
  clip->y = 60;
  clip->glow = Glow{};
  auto child = shapeAt(0, 0, 10, 10);
  child->name = "k";
  child->glow = Glow{};  // not drawn inside the silhouette
  clip->addChild(child);

  RecordingWalk walk;
  walk.setCull({0, 0, 800, 480});
  walk.drawTree(*clip, {}, 1.0, DrawWalk::Pass::Normal);
  EXPECT_EQ(walk.log, (std::vector<std::string>{
                          "glow c 0.5 50,60 cull 800x480",
                          "shape k 10 1 5,5 cull 30x20",
                          "after-glow 0.5 50,60 cull 800x480",
                          "glow k 0.5 50,60 cull 800x480",
                          "shape k 10 1 5,5 cull 30x20",
                          "after-glow 0.5 50,60 cull 800x480",
                          "shape k 10 0.5 50,60 cull 800x480",
                      }));
}

// Clips nest as the overlap of the output pixels each maps to, shrink the cull
// area, are undone on the way out and are lifted inside a glow's silhouette;
// what lies wholly outside them gets an empty cull area.
TEST(DrawWalk, ClipsNestShrinkTheCullAndAreLiftedForASilhouette) {
  auto outer = std::make_shared<Clip>();
  outer->x = 100;
  outer->scaleX = 2;
  // The clip's own x and scaleX don't apply to its clip rectangle. Edges are rounded to whole
  // pixels: 10.2..110.2 becomes 10..110 and 20.7..70.7 becomes 21..71, hence "10,21 100x50".
  outer->clip = Rect{10.2, 20.7, 100, 50};  // in the root's coordinates
  auto inner = std::make_shared<Clip>();
  // Overlapping 80..140 by 0..30 with the outer 10..110 by 21..71 leaves 80..110 by 21..30, hence
  // "80,21 30x9".
  inner->clip = Rect{-10, 0, 30, 30};  // in outer's: 80..140 x 0..30 on the output
  auto a = shapeAt(0, 0, 5, 5);
  a->name = "a";
  a->glow = Glow{};
  inner->addChild(a);
  outer->addChild(inner);
  auto gone = std::make_shared<Clip>();
  // Maps to x 700..720, well past the outer clip's right edge at 110. The child is still visited,
  // but with an empty cull area and without an applyClip call on the way in or out, so no clip
  // line surrounds it in the log.
  gone->clip = Rect{300, 300, 10, 10};
  gone->addChild(shapeAt(0, 0, 5, 5));
  outer->addChild(gone);
  auto b = shapeAt(0, 0, 5, 5);
  b->name = "b";
  outer->addChild(b);

  RecordingWalk walk;
  walk.setOutput({0, 0, 800, 480});
  walk.drawTree(*outer, {}, 1.0, DrawWalk::Pass::Normal);
  EXPECT_EQ(walk.log, (std::vector<std::string>{
                          "clip 10,21 100x50",
                          "clip 80,21 30x9",
                          "glow a 1 100,0 cull 30x9 clipped",
                          "shape a 5 1 5,5 cull 30x20",
                          "after-glow 1 100,0 cull 30x9 clipped",
                          "shape a 5 1 100,0 cull 30x9 clipped",
                          "clip 10,21 100x50",
                          "shape  5 1 100,0 cull 0x0 clipped",  // wholly cut: drawn nowhere
                          "shape b 5 1 100,0 cull 100x50 clipped",
                          "clip none",
                      }));
  // The walk has to end as it began, with no clip in force and the full output as its cull area,
  // or the next tree drawn with it would be cut.
  EXPECT_FALSE(walk.activeClip());
  EXPECT_EQ(walk.cull(), (Rect{0, 0, 800, 480}));
}

TEST(DrawWalk, GlowPlanClipsToReachAndSpreadsByBlur) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    std::optional<Glow> glow;
    Matrix m;
    Rect bounds;
    Rect cull;
    std::optional<GlowPlan> want;
  };
  const Rect screen{0, 0, 800, 480};
  // In the planned rows, "each" is 1 - 0.1^(2/n) with n = 1 + 12 * rings, so n is 1, 37 or 49 and
  // n layers together leave 0.1^2 = 0.01 uncovered. In the "scaled blur" row the matrix doubles
  // the blur to 6 and the quarter-height margin of 2.5 to 5, so the area starts at 805 - 5 = 800
  // and ends at 800 + 1 + 6 = 807, 7 wide. In the "capped" row the blur stops at 64 and the left
  // edge is -(64 + 1).
  const Case cases[] = {
      {"no glow", std::nullopt, {}, {0, 0, 100, 40}, screen, std::nullopt},
      {"no strength", Glow{{0, 255, 0, 255}, 8, 0}, {}, {0, 0, 100, 40}, screen, std::nullopt},
      {"transparent", Glow{{0, 255, 0, 0}, 8, 2}, {}, {0, 0, 100, 40}, screen, std::nullopt},
      {"NaN matrix", Glow{}, {1, 0, 0, 1, nan, 0}, {0, 0, 100, 40}, screen, std::nullopt},
      {"collapsed", Glow{}, {1, 0, 0, 0, 0, 0}, {0, 0, 100, 40}, screen, std::nullopt},
      {"far off", Glow{}, {1, 0, 0, 1, 2000, 0}, {0, 0, 100, 40}, screen, std::nullopt},
      // Widened by a quarter of the height each side, clipped one pixel past the output.
      {"no blur",
       Glow{{0, 255, 0, 255}, 0, 2},
       {},
       {0, 0, 100, 40},
       screen,
       GlowPlan{{-1, -1, 111, 45}, 0, 0, 0.99}},
      // Blur scales with the matrix; just off the output, still within the blur's reach.
      {"scaled blur",
       Glow{{0, 255, 0, 255}, 3, 2},
       {2, 0, 0, 2, 805, 0},
       {0, 0, 10, 10},
       screen,
       GlowPlan{{800, -2, 7, 24}, 6, 3, 1 - std::pow(0.1, 2.0 / 37)}},
      {"capped",
       Glow{{0, 255, 0, 255}, 500, 2},
       {1, 0, 0, 1, 0, 0},
       {0, 0, 10000, 10000},
       {0, 0, 8000, 8000},
       GlowPlan{{-65, -65, 4096, 4096}, 64, 4, 1 - std::pow(0.1, 2.0 / 49)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto g = shapeAt(c.bounds.x, c.bounds.y, c.bounds.w, c.bounds.h);
    g->glow = c.glow;
    // The last argument limits the sides of the planned area: the "capped" row would otherwise
    // fill its 8000 pixel cull area, and comes out as 4096 by 4096.
    const auto plan = planGlow(*g, c.m, c.cull, 4096);
    ASSERT_EQ(plan.has_value(), c.want.has_value());
    // Rows that expect no plan end here, since there is nothing to dereference.
    if (!plan) continue;
    EXPECT_EQ(plan->area, c.want->area);
    EXPECT_DOUBLE_EQ(plan->blur, c.want->blur);
    EXPECT_EQ(plan->rings, c.want->rings);
    EXPECT_NEAR(plan->each, c.want->each, 1e-12);
  }
}

// A text's cache key spells its size and width as %.6g does, whatever the
// number: whole ones, fractions, signed zero, the large and the not finite.
TEST(TextCacheKey, SpellsNumbersAsPrintfDoes) {
  const double inf = std::numeric_limits<double>::infinity();
  // The values sit on both sides of the points where %.6g changes its form: 999999 stays whole,
  // 1e6 becomes 1e+06, and 1234567 is rounded to 1.23457e+06. Negative zero must keep its sign.
  for (double v : {0.0, -0.0, 22.0, -5.0, 22.5, 0.1, 999999.0, 1e6, -1e6, 1234567.0, 3e-7, inf,
                   -inf, std::numeric_limits<double>::quiet_NaN()}) {
    TextStyle style;
    style.size = v;
    // The negated value in the second field tries each number with both signs.
    style.width = -v;
    const std::string key = textCacheKey(style, "x", 12);
    char size[32], width[32];
    std::snprintf(size, sizeof size, "%.6g", v);
    std::snprintf(width, sizeof width, "%.6g", -v);
    const std::string tail = "," + std::string(size) + "," + width + ",n";
    // Without this check, a key shorter than the tail would make the unsigned subtraction below
    // wrap round, and substr would throw.
    ASSERT_GE(key.size(), tail.size());
    EXPECT_EQ(key.substr(key.size() - tail.size()), tail) << v;
  }
}

}  // namespace
}  // namespace kh
