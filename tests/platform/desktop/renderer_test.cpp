/*
 * Builds small display trees, draws them through an OffscreenCanvas and judges the result from the
 * pixels read back. A typical test fills a Stage, draws it once or more, then samples single
 * points or counts the pixels that pass a colour predicate inside and outside the expected area.
 * Stage coordinates span 800 by 480 units, so expected positions scale by canvas size over those
 * numbers. Warnings, text measurements and the number of cached textures are read from the
 * canvas's renderer. The last tests save a PNG and read it back, and run the render tool as a
 * child process.
 */
#include "kh/platform/desktop/renderer.h"

#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "kh/platform/desktop/offscreen.h"
#include "kh/platform/render/draw_walk.h"
#include "kh/platform/runtime/clip.h"
#include "kh/platform/runtime/display_object.h"
#include "kh/platform/runtime/stage.h"
#include "solid_shape.h"

namespace kh {
namespace {

// A one-rectangle shape with its SVG document, as the clip library makes them.
std::shared_ptr<const VectorShape> rectShape(double x, double y, double w, double h,
                                             const char* fill = "#ff0000") {
  return test::solidShape(Primitive::Kind::Rect, {x, y, w, h}, {x, y, w, h}, fill);
}

std::shared_ptr<Graphic> rectGraphic(double x, double y, double w, double h,
                                     const char* fill = "#ff0000") {
  return std::make_shared<Graphic>(rectShape(x, y, w, h, fill));
}

// The colour tests use thresholds, so a partly covered edge pixel, say with alpha 100, is neither
// red nor clear. Counts of red therefore measure solid interiors and do not notice a faint fringe.
bool isRed(Color c) { return c.r > 200 && c.g < 60 && c.b < 60 && c.a > 200; }
bool isClear(Color c) { return c.a == 0; }
// The alpha condition matters: without it, transparent black background pixels would count as dark
// ink.
bool isDark(Color c) { return c.a > 128 && c.r < 100 && c.g < 100 && c.b < 100; }
// Measures the spread between the strongest and weakest channel. A grey has spread 0 and fails at
// any brightness, while (230, 180, 60) has spread 170 and passes.
bool isColourful(Color c) {
  return c.a > 128 && std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b}) > 60;
}

// Counts pixels in [x0, x1) x [y0, y1) that pass `pred`.
template <typename Pred>
int countIn(const OffscreenCanvas& canvas, int x0, int y0, int x1, int y1, Pred pred) {
  int n = 0;
  // The bounds are clamped to the canvas, so callers may pass rectangles that reach past it; a
  // range left empty simply counts 0.
  for (int y = std::max(0, y0); y < std::min(canvas.height(), y1); ++y) {
    for (int x = std::max(0, x0); x < std::min(canvas.width(), x1); ++x) {
      if (pred(canvas.pixel(x, y))) ++n;
    }
  }
  return n;
}

template <typename Pred>
int countAll(const OffscreenCanvas& canvas, Pred pred) {
  return countIn(canvas, 0, 0, canvas.width(), canvas.height(), pred);
}

TEST(Renderer, StageIsStretchedOntoTheOutput) {
  struct Case {
    int w, h;
    int inX, inY;    // inside the rectangle 100,100 200x100 once mapped
    int outX, outY;  // outside it
  };
  const Case cases[] = {
      {800, 480, 110, 110, 310, 150},  // one pixel per unit
      {400, 480, 55, 110, 155, 150},   // x halves, y stays
      {1600, 240, 220, 55, 620, 75},   // x doubles, y halves
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    Stage stage;
    stage.root()->addChild(rectGraphic(100, 100, 200, 100));
    OffscreenCanvas canvas(c.w, c.h);
    canvas.draw(stage);
    EXPECT_TRUE(isRed(canvas.pixel(c.inX, c.inY)));
    EXPECT_TRUE(isClear(canvas.pixel(c.outX, c.outY)));
    // Same column as the inside point but in the last row. The rectangle ends at stage y 200 of
    // 480, so red here would mean it was stretched too far down.
    EXPECT_TRUE(isClear(canvas.pixel(c.inX, c.h - 1)));
    // Nothing red outside the mapped rectangle.
    const double sx = c.w / 800.0, sy = c.h / 480.0;
    // Equal counts prove that no solid red lies outside the mapped rectangle. For the 1600x240
    // output the scales are 2 and 0.5, which maps it to x 200 to 600 and y 50 to 100.
    const int total = countAll(canvas, isRed);
    const int inside = countIn(canvas, static_cast<int>(100 * sx), static_cast<int>(100 * sy),
                               static_cast<int>(300 * sx), static_cast<int>(200 * sy), isRed);
    EXPECT_EQ(total, inside);
    // Equality alone would also hold for an empty canvas, so most of the area must be red: at
    // 1600x240 that is more than 0.9 * 400 * 50 = 18000 pixels. The missing tenth leaves room for
    // blended edges.
    EXPECT_GT(inside, 0.9 * 200 * sx * 100 * sy);
  }
}

TEST(Renderer, TransformsPutPixelsWhereTheMatrixSays) {
  struct Case {
    const char* name;
    double parentScaleX, parentScaleY, parentRotation;
    double x, y, scaleX, scaleY, rotation;
  };
  const Case cases[] = {
      {"translate", 1, 1, 0, 300, 200, 1, 1, 0},
      {"rotate 90", 1, 1, 0, 400, 100, 1, 1, 90},
      {"rotate -30", 1, 1, 0, 300, 250, 1, 1, -30},
      {"scale", 1, 1, 0, 100, 100, 2.5, 0.75, 0},
      {"mirror x", 1, 1, 0, 500, 100, -1, 1, 0},
      {"mirror y rotated", 1, 1, 0, 400, 300, 1, -1.5, 20},
      {"parent rotates and scales", 1.5, 1.5, 45, 150, 0, 1, 1, 0},
      {"sheared by parent", 3, 1, 0, 100, 150, 1, 1, 60},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Stage stage;
    auto parent = std::make_shared<Clip>();
    parent->x = 100;
    parent->y = 40;
    parent->scaleX = c.parentScaleX;
    parent->scaleY = c.parentScaleY;
    parent->rotation = c.parentRotation;
    stage.root()->addChild(parent);
    auto g = rectGraphic(0, 0, 100, 40);
    g->x = c.x;
    g->y = c.y;
    g->scaleX = c.scaleX;
    g->scaleY = c.scaleY;
    g->rotation = c.rotation;
    parent->addChild(g);
    OffscreenCanvas canvas(800, 480);
    canvas.draw(stage);
    // The expected positions come from the object's own stageMatrix, so this checks that the
    // pixels agree with that matrix, not that the matrix itself is right. The canvas has one pixel
    // per stage unit, so mapped points serve directly as pixel coordinates.
    const Matrix m = g->stageMatrix();
    // These points lie at least 8 units inside the 100 by 40 rectangle, and the outside ones below
    // lie 15 units beyond an edge. Even at the smallest scale, 0.75, that leaves 6 pixels, enough
    // to stay off blended edges and to absorb the truncation to int.
    for (Point in : {Point{8, 32}, Point{92, 8}, Point{50, 20}, Point{90, 30}}) {
      const Point p = m.apply(in);
      EXPECT_TRUE(isRed(canvas.pixel(static_cast<int>(p.x), static_cast<int>(p.y))))
          << "inside point " << in.x << "," << in.y << " at " << p.x << "," << p.y;
    }
    for (Point out : {Point{-15, 20}, Point{115, 20}, Point{50, -15}, Point{50, 55}}) {
      const Point p = m.apply(out);
      EXPECT_TRUE(isClear(canvas.pixel(static_cast<int>(p.x), static_cast<int>(p.y))))
          << "outside point " << out.x << "," << out.y << " at " << p.x << "," << p.y;
    }
  }
}

TEST(Renderer, AlphaMultipliesDownTheTreeAndInvisibleDrawsNothing) {
  Stage stage;
  auto outer = std::make_shared<Clip>();
  outer->alpha = 0.5;
  stage.root()->addChild(outer);
  auto half = rectGraphic(0, 0, 100, 100);
  outer->addChild(half);
  auto quarter = rectGraphic(200, 0, 100, 100);
  quarter->alpha = 0.5;
  outer->addChild(quarter);
  auto hidden = rectGraphic(400, 0, 100, 100);
  hidden->visible = false;
  stage.root()->addChild(hidden);
  auto hiddenParent = std::make_shared<Clip>();
  hiddenParent->visible = false;
  hiddenParent->addChild(rectGraphic(600, 0, 100, 100));
  stage.root()->addChild(hiddenParent);

  OffscreenCanvas canvas(800, 480);
  // An opaque white background makes opacity readable from green and blue: red over white keeps r
  // at 255 and lowers the other two in proportion to the alpha.
  canvas.clear({255, 255, 255, 255});
  canvas.draw(stage);
  const Color h = canvas.pixel(50, 50);
  EXPECT_EQ(h.r, 255);
  // Alpha 0.5 is inherited from the parent alone: 255 * (1 - 0.5) = 127.5.
  EXPECT_NEAR(h.g, 128, 3);
  EXPECT_NEAR(h.b, 128, 3);
  const Color q = canvas.pixel(250, 50);
  EXPECT_EQ(q.r, 255);
  // Parent and child alphas multiply to 0.25, so green is 255 * 0.75 = 191.25. Had the parent's
  // alpha been ignored, it would be about 128.
  EXPECT_NEAR(q.g, 191, 3);
  const auto white = [](Color c) { return c.r == 255 && c.g == 255 && c.b == 255; };
  // Both hidden rectangles, one invisible itself and one under an invisible parent, would fall in
  // the right half, so that half must stay purely white.
  EXPECT_EQ(countIn(canvas, 400, 0, 800, 480, white), 400 * 480);
}

TEST(Renderer, SvgPictureFillsItsBox) {
  auto pic = std::make_shared<SvgPicture>();
  pic->svg =
      "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 10 10\">"
      "<rect width=\"10\" height=\"10\" fill=\"#0000ff\"/></svg>";
  pic->width = 120;
  pic->height = 60;
  // Its document has no size of its own: it is still drawn into 120 x 60,
  // filling the box, and then stretched by the object.
  Stage stage;
  auto g = std::make_shared<Graphic>(std::shared_ptr<const SvgPicture>(pic));
  g->x = 40;
  g->y = 20;
  g->scaleY = 2;
  stage.root()->addChild(g);
  OffscreenCanvas canvas(800, 480);
  canvas.draw(stage);
  const auto blue = [](Color c) { return c.b > 200 && c.r < 50 && c.a > 200; };
  // With scaleY 2 the 120 by 60 box covers 120 by 120 pixels from (40, 20). Keeping the square
  // viewBox's proportions would give only 60 by 120 = 7200 blue pixels, well below the 14112
  // required here.
  EXPECT_GT(countAll(canvas, blue), 0.98 * 120 * 120);
  EXPECT_EQ(countAll(canvas, blue), countIn(canvas, 40, 20, 160, 140, blue));
}

TEST(Renderer, BadSvgIsReportedOnceAndDrawsNothing) {
  auto shape = std::make_shared<VectorShape>();
  shape->bounds = {0, 0, 50, 50};
  shape->svg = "not a drawing";
  Stage stage;
  stage.root()->addChild(std::make_shared<Graphic>(std::shared_ptr<const VectorShape>(shape)));
  OffscreenCanvas canvas(200, 120);
  // Drawn twice on purpose: the second frame meets the same bad document again and must not add a
  // second warning.
  canvas.draw(stage);
  canvas.draw(stage);
  EXPECT_EQ(countAll(canvas, [](Color c) { return c.a != 0; }), 0);
  // An ASSERT, because the next check indexes the first warning and must not run on an empty list.
  ASSERT_EQ(canvas.renderer().warnings().size(), 1u);
  EXPECT_NE(canvas.renderer().warnings()[0].find("not an SVG document"), std::string::npos);
}

TEST(Renderer, EmojiAreDrawnInColourInsideTheirBox) {
  Stage stage;
  auto e = std::make_shared<Graphic>(std::make_shared<const EmojiGlyphs>(EmojiGlyphs{"🔑", 64}));
  e->x = 100;
  e->y = 100;
  stage.root()->addChild(e);
  OffscreenCanvas canvas(800, 480);
  canvas.draw(stage);
  // A glyph drawn in black or grey would give 0 here, so this count tells a colour glyph from a
  // plain one.
  const int colourful = countAll(canvas, isColourful);
  EXPECT_GT(colourful, 500);
  // Bounds of the glyph: 64 units high, about as wide.
  EXPECT_EQ(countIn(canvas, 96, 96, 176, 168, [](Color c) { return c.a > 0; }),
            countAll(canvas, [](Color c) { return c.a > 0; }));
}

TEST(Renderer, TextIsDrawnInsideItsBoxByAlignment) {
  struct Case {
    TextAlign align;
    int expectedCentreX;  // of the ink, in pixels
  };
  // The box runs from x 100 to 500 and the word is taken to be about 120 pixels wide, so its
  // centre lies 60 in from the aligned edge: 160, 300 or 440. The tolerance of 15 below allows for
  // differences in glyph widths.
  const Case cases[] = {
      {TextAlign::Left, 100 + 60}, {TextAlign::Center, 100 + 200}, {TextAlign::Right, 500 - 60}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.align));
    TextStyle style;
    style.size = 40;
    style.width = 400;
    style.align = c.align;
    style.face = FontFace::SansBold;
    Stage stage;
    auto t = std::make_shared<TextField>(style, "Hello");
    t->x = 100;
    t->y = 100;
    stage.root()->addChild(t);
    OffscreenCanvas canvas(800, 480);
    canvas.draw(stage);
    const int dark = countAll(canvas, isDark);
    EXPECT_GT(dark, 300);
    EXPECT_EQ(dark, countIn(canvas, 100, 100, 500, 150, isDark));
    // Averages the x of the dark pixels to find the centre of the ink. With no ink the division
    // gives NaN, which fails the comparison too.
    long sumX = 0;
    for (int y = 0; y < 480; ++y) {
      for (int x = 0; x < 800; ++x) {
        if (isDark(canvas.pixel(x, y))) sumX += x;
      }
    }
    EXPECT_NEAR(static_cast<double>(sumX) / dark, c.expectedCentreX, 15);
  }
}

// A size-10 text scaled by 2 and a size-20 text come out at the same pixel
// size; each must keep its own raster, whichever is drawn first.
TEST(Renderer, TextsOfOnePixelSizeButDifferentSizesKeepTheirOwnLook) {
  // Width between the leftmost and rightmost dark pixels in rows y0 to y1. An empty band keeps the
  // starting values and returns -801, which fails the checks below instead of passing as a narrow
  // text.
  const auto inkWidth = [](const OffscreenCanvas& canvas, int y0, int y1) {
    int left = 800, right = -1;
    for (int y = y0; y < y1; ++y) {
      for (int x = 0; x < 800; ++x) {
        if (isDark(canvas.pixel(x, y))) {
          left = std::min(left, x);
          right = std::max(right, x);
        }
      }
    }
    return right - left;
  };
  // Both orders are needed: if the two texts shared a cache entry, the one drawn first would
  // decide the raster, and a single order could hide that.
  for (const bool scaledFirst : {true, false}) {
    SCOPED_TRACE(scaledFirst);
    Stage stage;
    TextStyle small;
    small.size = 10;
    small.width = 300;
    auto scaled = std::make_shared<TextField>(small, "Keyhole");
    scaled->x = 20;
    scaled->y = 40;
    scaled->scaleX = scaled->scaleY = 2;
    TextStyle big = small;
    big.size = 20;  // same box width: only the size tells the two apart
    auto plain = std::make_shared<TextField>(big, "Keyhole");
    plain->x = 20;
    plain->y = 240;
    stage.root()->addChild(scaledFirst ? scaled : plain);
    stage.root()->addChild(scaledFirst ? plain : scaled);
    OffscreenCanvas canvas(800, 480);
    canvas.draw(stage);
    // The texts start at y 40 and y 240, so splitting the canvas at row 200 measures each on its
    // own. Both should come out about equally wide, as 10 * 2 = 20.
    const int top = inkWidth(canvas, 0, 200), bottom = inkWidth(canvas, 200, 480);
    EXPECT_GT(top, 50);
    EXPECT_NEAR(top, bottom, 6);
  }
}

TEST(Renderer, TextWrapsAndBreaksLinesAndMixesInEmoji) {
  TextStyle style;
  style.size = 20;
  style.color = {0, 0, 160, 255};
  style.width = 150;
  style.wrap = true;
  Stage stage;
  auto t = std::make_shared<TextField>(style, "one two three four five six\nseven 🔑 key");
  stage.root()->addChild(t);
  OffscreenCanvas canvas(800, 480);
  canvas.draw(stage);
  // Matches the blue text colour. The limit on red keeps the yellow key out of the count, so the
  // line checks below see only letters.
  const auto ink = [](Color c) { return c.a > 128 && c.b > 100 && c.r < 80; };
  // Wrapped inside 150 units, several lines down.
  EXPECT_EQ(countIn(canvas, 150, 0, 800, 480, ink), 0);
  int linesWithInk = 0;
  // Cuts the text into bands 24 pixels high, a little more than the size of 20, and counts those
  // holding more than 10 ink pixels. At least 3 must, which unwrapped text with its single line
  // break would not reach.
  for (int line = 0; line < 8; ++line) {
    if (countIn(canvas, 0, line * 24, 150, line * 24 + 24, ink) > 10) ++linesWithInk;
  }
  EXPECT_GE(linesWithInk, 3);
  // The key comes from the emoji font: yellow-ish pixels.
  EXPECT_GT(
      countAll(canvas, [](Color c) { return c.a > 128 && c.r > 180 && c.g > 120 && c.b < 90; }),
      20);
  EXPECT_TRUE(canvas.renderer().warnings().empty());

  // Measuring uses the same style, and so the same wrap width of 150: one word stays on one line,
  // while the longer text must be at least two lines high and no wider than the box.
  const Rect one = canvas.renderer().measureText(style, "one");
  const Rect wrapped = canvas.renderer().measureText(style, "one two three four five six");
  EXPECT_GT(one.w, 20);
  EXPECT_GE(wrapped.h, 2 * one.h);
  EXPECT_LE(wrapped.w, 150);
}

TEST(Renderer, GlowTintsPixelsAroundTheObject) {
  Stage stage;
  auto g = rectGraphic(300, 200, 100, 60, "#202020");
  stage.root()->addChild(g);
  OffscreenCanvas plain(800, 480);
  // Both canvases start opaque black, so a pixel's green value shows directly how strong the glow
  // is there, and the plain canvas serves as the reference.
  plain.clear({0, 0, 0, 255});
  plain.draw(stage);
  g->glow = Glow{{0, 255, 0, 255}, 10, 2};
  OffscreenCanvas glowing(800, 480);
  glowing.clear({0, 0, 0, 255});
  glowing.draw(stage);
  const auto green = [](Color c) { return c.g > 120 && c.r < 30 && c.b < 30; };
  const auto black = [](Color c) { return c.r == 0 && c.g == 0 && c.b == 0; };
  // Just outside each edge: green with the glow, black without.
  for (auto [x, y] : {std::pair{296, 230}, {404, 230}, {350, 196}, {350, 264}}) {
    EXPECT_TRUE(green(glowing.pixel(x, y))) << x << "," << y;
    EXPECT_TRUE(black(plain.pixel(x, y))) << x << "," << y;
  }
  // Fading with distance; nothing far away; the object itself stays on top.
  EXPECT_LT(glowing.pixel(292, 230).g, glowing.pixel(297, 230).g);
  // 50 pixels left of the object, where the glow must have ended completely.
  EXPECT_TRUE(black(glowing.pixel(250, 230)));
  // The fill is #202020, so green must still be exactly 0x20 in the middle. A glow painted over
  // the object instead of behind it would raise it.
  EXPECT_EQ(glowing.pixel(350, 230).g, 0x20);
}

// A clip rectangle keeps everything of a subtree inside the output pixels it
// maps to (the upright bounds, rounded): shapes, a glow, text, emoji, and a
// nested clip, which keeps to the overlap of both.
TEST(Renderer, NothingIsDrawnOutsideAClipRectangle) {
  struct Case {
    const char* name;
    int w, h;  // output size
    double scale, rotation;
  };
  const Case cases[] = {
      {"one pixel per unit", 800, 480, 1, 0},
      {"stretched output", 1280, 768, 1, 0},
      {"shrunk output", 400, 240, 1, 0},
      {"scaled holder", 800, 480, 1.37, 0},
      {"rotated holder clips to upright bounds", 800, 480, 1, 30},
  };
  const auto blue = [](Color c) { return c.b > 200 && c.r < 60 && c.a > 200; };
  // The canvas is cleared to opaque black, so anything that is not pure black was drawn. Even a
  // faintly blended pixel counts, which makes the check for stray pixels strict.
  const auto drawn = [](Color c) { return !(c.r == 0 && c.g == 0 && c.b == 0); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Stage stage;
    auto holder = std::make_shared<Clip>();
    holder->x = 201.3;
    holder->y = 90.6;
    holder->scaleX = holder->scaleY = c.scale;
    holder->rotation = c.rotation;
    stage.root()->addChild(holder);
    auto content = std::make_shared<Clip>();
    // The fractions make rounding matter: in the first case the clip spans x 201.3 + 20.4 = 221.7
    // to 461.7, so neither side falls on a pixel boundary.
    content->clip = Rect{20.4, 10.2, 240, 150};
    holder->addChild(content);
    // Reaches far past the clip on each side, so the whole clip rectangle must be filled. The
    // items added after it each cross an edge of the clip, to test their own way of being drawn.
    auto big = rectGraphic(-300, -300, 1200, 900);
    content->addChild(big);
    auto glowing = rectGraphic(200, 120, 120, 80, "#00ff00");
    glowing->glow = Glow{{255, 255, 0, 255}, 16, 2};
    content->addChild(glowing);
    TextStyle style;
    style.size = 40;
    style.color = {255, 255, 255, 255};
    auto text = std::make_shared<TextField>(style, "clipped text runs on");
    text->x = 150;
    text->y = 40;
    content->addChild(text);
    // Small and turned: a rotated blit rather than triangles.
    auto tilted = rectGraphic(-136, -30, 272, 60, "#00ff00");
    tilted->x = 200;
    tilted->y = 10;
    tilted->rotation = 18;
    content->addChild(tilted);
    auto key = std::make_shared<Graphic>(std::make_shared<const EmojiGlyphs>(EmojiGlyphs{"🔑", 90}));
    key->x = -30;
    key->y = 100;
    content->addChild(key);
    // The nested clip spans -40 to 80 by -40 to 50 and so sticks out of the outer one at the left
    // and top. It is added last, so its blue lies on top of the rest.
    auto inner = std::make_shared<Clip>();
    inner->clip = Rect{-40, -40, 120, 90};
    inner->addChild(rectGraphic(-300, -300, 1200, 900, "#0000ff"));
    content->addChild(inner);

    OffscreenCanvas canvas(c.w, c.h);
    canvas.clear({0, 0, 0, 255});
    canvas.draw(stage);
    // The content and inner clips have no position, scale or rotation of their own, so the
    // holder's matrix is right for both clip rectangles. The left factor then scales stage units
    // to output pixels.
    const Matrix toOutput = Matrix{c.w / 800.0, 0, 0, c.h / 480.0, 0, 0} * holder->stageMatrix();
    const Rect keep = clipPixels(*content->clip, toOutput);
    const Rect keepBlue = keep.intersected(clipPixels(*inner->clip, toOutput));
    const int x0 = static_cast<int>(keep.x), y0 = static_cast<int>(keep.y);
    const int x1 = static_cast<int>(keep.right()), y1 = static_cast<int>(keep.bottom());
    // Guards the comparisons below against a degenerate rectangle. The shrunk output gives the
    // narrowest case, 240 * 0.5 = 120 pixels.
    ASSERT_GT(x1 - x0, 100);
    // The two counts work together: this one shows that nothing was drawn outside the rectangle,
    // the next that no pixel inside it was left black.
    EXPECT_EQ(countAll(canvas, drawn), countIn(canvas, x0, y0, x1, y1, drawn));
    // The whole rectangle is covered, to its last row and column.
    EXPECT_EQ(countIn(canvas, x0, y0, x1, y1, drawn), (x1 - x0) * (y1 - y0));
    EXPECT_EQ(
        countAll(canvas, blue),
        countIn(canvas, static_cast<int>(keepBlue.x), static_cast<int>(keepBlue.y),
                static_cast<int>(keepBlue.right()), static_cast<int>(keepBlue.bottom()), blue));
    // Without this, the equality above would also hold if the nested clip had drawn nothing at
    // all.
    EXPECT_GT(countAll(canvas, blue), 0);
  }
}

TEST(Renderer, OddValuesDrawNothingWrongAndDoNotCrash) {
  const double nan = std::nan("");
  Stage stage;
  // Adds the object to the root and returns it, so that a bad value can be set on it in the same
  // statement.
  const auto add = [&](std::shared_ptr<DisplayObject> o) {
    stage.root()->addChild(o);
    return o;
  };
  add(rectGraphic(0, 0, 10, 10))->scaleX = nan;
  add(rectGraphic(0, 0, 10, 10))->scaleY = 0;
  add(rectGraphic(0, 0, 10, 10))->alpha = nan;
  add(rectGraphic(0, 0, 10, 10))->x = 1e300;
  add(rectGraphic(0, 0, nan, 10));
  TextStyle big;
  big.size = 1e7;
  big.width = 1e300;
  big.wrap = true;
  add(std::make_shared<TextField>(big, "a b c d\n\n\n"));
  TextStyle bad;
  bad.size = nan;
  add(std::make_shared<TextField>(bad, "x"));
  // Malformed UTF-8 of three kinds: bytes that never occur in it, a three-byte sequence cut short
  // by a space, and a four-byte one cut off by the end of the string.
  add(std::make_shared<TextField>(TextStyle{}, "\xff\xfe broken \xe2\x82 utf-8 \xf0\x9f"));
  add(std::make_shared<TextField>(TextStyle{}, std::string(20000, '\n')));
  add(std::make_shared<Graphic>(std::make_shared<const EmojiGlyphs>(EmojiGlyphs{"", 30})));
  add(std::make_shared<Graphic>(std::make_shared<const EmojiGlyphs>(EmojiGlyphs{"plain", nan})));
  add(std::make_shared<Graphic>(std::make_shared<const EmojiGlyphs>(EmojiGlyphs{"\xff", 30})));
  // Far larger than the picture, straight and turned, with glows.
  auto turned = add(rectGraphic(-5, -5, 10, 10, "#0000ff"));
  turned->scaleX = turned->scaleY = 1e4;
  turned->rotation = 30;
  turned->glow = Glow{{255, 0, 0, 255}, 1e9, 1e9};
  OffscreenCanvas canvas(300, 200);
  canvas.draw(stage);
  // The canvas centre is stage point (400, 240), well inside the turned square, which spans 100000
  // units around the origin. Blue shows that the object is drawn despite its size and lies above
  // its enormous red glow.
  EXPECT_EQ(canvas.pixel(150, 100).b, 255);
  auto huge = add(rectGraphic(0, 0, 10, 10));
  huge->scaleX = huge->scaleY = 1e6;
  huge->glow = Glow{{0, 255, 0, 255}, 10, 2};
  canvas.draw(stage);
  // The second square is added last and covers the whole stage, so red must now hide the blue one,
  // with its green glow staying behind it.
  EXPECT_TRUE(isRed(canvas.pixel(150, 100)));
}

TEST(Renderer, CacheDoesNotGrowForARepeatedFrameAndStaysBoundedForChangingText) {
  Stage stage;
  stage.root()->addChild(rectGraphic(0, 0, 50, 50));
  stage.root()->addChild(
      std::make_shared<Graphic>(std::make_shared<const EmojiGlyphs>(EmojiGlyphs{"🍎", 30})));
  auto score = std::make_shared<TextField>(TextStyle{}, "0");
  score->y = 100;
  stage.root()->addChild(score);
  OffscreenCanvas canvas(400, 240);
  canvas.draw(stage);
  const std::size_t first = canvas.renderer().cachedTextures();
  // One texture each for the rectangle, the emoji and the text.
  EXPECT_EQ(first, 3u);
  canvas.draw(stage);
  EXPECT_EQ(canvas.renderer().cachedTextures(), first);

  std::size_t most = 0;
  // Each string is drawn for one frame only. Keeping them all would end at over 1000 textures, so
  // the limit of 300 shows that stale ones are dropped while the text is still changing.
  for (int i = 1; i <= 1000; ++i) {
    score->setText(std::to_string(i));
    canvas.draw(stage);
    most = std::max(most, canvas.renderer().cachedTextures());
  }
  EXPECT_LT(most, 300u);
  // Once the text settles the stale ones go.
  for (int i = 0; i < 200; ++i) canvas.draw(stage);
  // Back to three: the rectangle, the emoji and the final text "1000". Unused entries thus have to
  // go within 200 frames.
  EXPECT_EQ(canvas.renderer().cachedTextures(), first);
}

TEST(Renderer, SmallScaleChangesReuseTheRaster) {
  Stage stage;
  auto g = rectGraphic(0, 0, 100, 100);
  stage.root()->addChild(g);
  OffscreenCanvas canvas(800, 480);
  canvas.draw(stage);
  // A change of one percent must reuse the existing raster, so the count stays at 1. Doubling the
  // scale below needs a new raster, and the old one is still cached right afterwards, which makes
  // 2.
  g->scaleX = g->scaleY = 1.01;
  canvas.draw(stage);
  EXPECT_EQ(canvas.renderer().cachedTextures(), 1u);
  g->scaleX = g->scaleY = 2;
  canvas.draw(stage);
  EXPECT_EQ(canvas.renderer().cachedTextures(), 2u);
  // Still right after re-rasterising at the new size.
  EXPECT_TRUE(isRed(canvas.pixel(195, 195)));
}

TEST(OffscreenCanvas, SavesAPngThatReadsBack) {
  Stage stage;
  stage.root()->addChild(rectGraphic(0, 0, 400, 480));
  OffscreenCanvas canvas(80, 48);
  canvas.draw(stage);
  const std::string path = ::testing::TempDir() + "renderer_test_out.png";
  canvas.savePng(path);
  SDL_Surface* back = IMG_Load(path.c_str());
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->w, 80);
  EXPECT_EQ(back->h, 48);
  SDL_FreeSurface(back);
  std::filesystem::remove(path);

  // Written as try and catch rather than EXPECT_THROW because the message is checked too: it must
  // name the path that could not be written.
  try {
    canvas.savePng("/nonexistent-dir/x.png");
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("/nonexistent-dir/x.png"), std::string::npos);
  }
  EXPECT_THROW(OffscreenCanvas(0, 10), std::runtime_error);
}

// Runs a command and returns its exit code, with its output in `output`.
int runCommand(const std::string& command, std::string& output) {
  output.clear();
  // The command goes through the shell, so paths containing spaces would be split. Joining stderr
  // to stdout lets callers search error messages in the same string.
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (p == nullptr) return -1;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p) != nullptr) output += buf;
  const int status = pclose(p);
  // The result of pclose is a wait status, not an exit code, and has to be unpacked. If the shell
  // did not exit normally, the result is -1, the same as when it could not be started.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(RenderTool, DrawsAFrameOfTheFixtureLibraryAndFailsClearly) {
  const std::string tool = std::string(KH_BUILD_DIR) + "/tools/render";
  // The tool is a separate program, so a build without it skips this test instead of failing it.
  if (!std::filesystem::exists(tool)) GTEST_SKIP() << "render tool not built";
  const std::string lib = std::string(" --library ") + KH_FIXTURES + "/lib ";
  const std::string png = ::testing::TempDir() + "render_tool_test.png";
  std::string out;

  ASSERT_EQ(runCommand(tool + lib + "--size 400x240 Room start " + png, out), 0) << out;
  SDL_Surface* back = IMG_Load(png.c_str());
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->w, 400);
  EXPECT_EQ(back->h, 240);
  SDL_FreeSurface(back);
  // Removing the picture here is what gives the last check its meaning: if the file exists again
  // at the end, one of the failing runs wrote it.
  std::filesystem::remove(png);

  struct Bad {
    std::string args;
    std::string message;
  };
  // Each entry breaks one part of the command line: symbol, frame label, frame number, size,
  // library path or missing output file. All must exit with 2 and print a message that points to
  // the faulty part.
  const Bad bad[] = {
      {lib + "NoSuchSymbol 1 " + png, "no symbol \"NoSuchSymbol\""},
      {lib + "Room nolabel " + png, "has no frame label \"nolabel\""},
      {lib + "Room 999 " + png, "has frames 1..20"},
      {lib + "--size 0x5 Room 1 " + png, "--size"},
      {" --library /nonexistent-library Room 1 " + png, "/nonexistent-library"},
      {lib + "Room 1", "expected SYMBOL FRAME FILE.png"},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b.args);
    EXPECT_EQ(runCommand(tool + b.args, out), 2);
    EXPECT_NE(out.find(b.message), std::string::npos) << out;
  }
  EXPECT_FALSE(std::filesystem::exists(png));
}

}  // namespace
}  // namespace kh
