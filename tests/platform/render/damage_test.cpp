/*
 * Checks that repainting just the changed parts of a stage leaves the same pixels as repainting
 * all of it. The first tests feed hand-made item lists and rectangles straight to DamageTracker
 * and mergeDamage. The later ones change a Stage, call drawChanges on one offscreen canvas, draw
 * the same stage whole on a second and compare the two. The incremental canvas keeps its pixels
 * from call to call, so steps build on each other and their order matters. An empty result from
 * drawChanges means either nothing to repaint or a frame held back until its pictures are made;
 * frameWaiting tells the two apart.
 */
#include "kh/platform/render/damage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "headless_game_test.h"
#include "kh/engine/level_base.h"
#include "kh/platform/desktop/offscreen.h"
#include "kh/platform/runtime/clip.h"
#include "kh/platform/runtime/stage.h"
#include "solid_shape.h"

namespace kh {
namespace {

constexpr Rect kOutput{0, 0, 800, 480};

// Overlapping rectangles are counted twice, so the sum is never less than the area really covered.
// That makes it strict enough for an upper limit.
double covered(const std::vector<Rect>& rects) {
  double a = 0;
  for (const Rect& r : rects) a += r.w * r.h;
  return a;
}

// One rectangle has to hold all of small. An area covered only by two neighbours together counts
// as not inside.
bool inside(const Rect& small, const std::vector<Rect>& rects) {
  for (const Rect& r : rects) {
    if (small.x >= r.x && small.y >= r.y && small.right() <= r.right() &&
        small.bottom() <= r.bottom()) {
      return true;
    }
  }
  return false;
}

TEST(DamageTracker, RedrawsWhereItemsChangedCameWentOrRestackedAndNothingElse) {
  // The first number stays with an item from frame to frame, and the second changes when its look
  // does. The cases below keep 16 for b while its second number goes from 2 to 5 or 9.
  const DrawnItem a{8, 1, {10, 10, 20, 20}}, b{16, 2, {100, 100, 20, 20}},
      c{24, 3, {300, 300, 20, 20}};
  struct Case {
    const char* what;
    std::vector<DrawnItem> next;
    std::vector<Rect> mustRedraw;
    std::vector<Rect> mayNot;  // must stay out of the redrawn area
  };
  const Case cases[] = {
      {"nothing changed", {a, b, c}, {}, {a.bounds, b.bounds, c.bounds}},
      {"one moved",
       {a, {16, 5, {150, 100, 20, 20}}, c},
       {b.bounds, {150, 100, 20, 20}},
       {a.bounds, c.bounds}},
      {"one changed its look in place",
       {a, {16, 9, b.bounds}, c},
       {b.bounds},
       {a.bounds, c.bounds}},
      {"one went", {a, c}, {b.bounds}, {a.bounds, c.bounds}},
      {"one came", {a, b, c, {32, 4, {500, 50, 10, 10}}}, {{500, 50, 10, 10}}, {a.bounds}},
      {"one moved to the top", {a, c, b}, {}, {a.bounds}},
  };
  for (const Case& k : cases) {
    DamageTracker t;
    // A new tracker has no earlier frame to compare with, so it answers with the whole output.
    // This call also sets the baseline that k.next is compared with.
    EXPECT_EQ(t.update({a, b, c}, kOutput), std::vector<Rect>{kOutput}) << k.what;
    const std::vector<Rect> damage = t.update(k.next, kOutput);
    for (const Rect& r : k.mustRedraw) EXPECT_TRUE(inside(r, damage)) << k.what;
    for (const Rect& r : k.mayNot) {
      for (const Rect& d : damage) EXPECT_FALSE(d.intersects(r)) << k.what;
    }
    EXPECT_LE(damage.size(), DamageTracker::kMaxRects) << k.what;
    // Only "nothing changed" has three items next and three areas to leave alone, so only there
    // must the damage be empty. The restacking case also has three items but lists one such area,
    // so it must report some damage, even though it names no rectangle that has to be redrawn.
    EXPECT_EQ(damage.empty(), k.next.size() == 3 && k.mayNot.size() == 3) << k.what;
  }
  // Invalidated, or the output changed size: everything.
  DamageTracker t;
  (void)t.update({a, b}, kOutput);
  t.invalidate();
  EXPECT_EQ(t.update({a, b}, kOutput), std::vector<Rect>{kOutput});
  EXPECT_EQ(t.update({a, b}, {0, 0, 400, 240}), (std::vector<Rect>{{0, 0, 400, 240}}));
  // The same call again reports nothing, which shows that the new output size was remembered along
  // with the items.
  EXPECT_TRUE(t.update({a, b}, {0, 0, 400, 240}).empty());
}

TEST(DamageTracker, MergesManyRectanglesAndGoesWholeWhenMostOfTheOutputChanged) {
  std::vector<Rect> many;
  // The squares lie in three rows at y 0, 150 and 300, with x running from 0 to 750.5. Odd steps
  // fall on half pixels, such as 39.5, to exercise the rounding.
  for (int i = 0; i < 20; ++i) many.push_back({i * 39.5, (i % 3) * 150.0, 8, 8});
  const std::vector<Rect> merged = mergeDamage(many, kOutput, 2, 6);
  EXPECT_LE(merged.size(), 6u);
  for (const Rect& r : many) EXPECT_TRUE(inside(r, merged));
  for (const Rect& r : merged) {
    // Left edges must be whole numbers, yet each square must still fit inside a result. A square
    // at 39.5 therefore needs an edge at 39 or less: rounding has to go outwards.
    EXPECT_EQ(r.x, std::floor(r.x));
    EXPECT_GE(r.x, 0);
    EXPECT_LE(r.right(), 800);
  }
  EXPECT_LT(covered(merged), 0.6 * 800 * 480);
  // 700 x 400 is 280000 of the 384000 pixels, about 73 percent, and past that much the answer is
  // the whole output.
  EXPECT_EQ(mergeDamage({{0, 0, 700, 400}}, kOutput, 2, 6), std::vector<Rect>{kOutput});
  // Both rectangles lie wholly outside the output, so clipping leaves nothing to redraw.
  EXPECT_TRUE(mergeDamage({{-50, -50, 10, 10}, {900, 0, 10, 10}}, kOutput, 2, 6).empty());
}

// Two canvases follow the same stage: one draws only the changes, the other
// the whole frame every time. Every pixel must agree after every step.
class BothWays {
 public:
  // full_ needs no clearing here because compare clears it before each draw. changes_ is never
  // cleared again, so a stale pixel missed in one step stays there to be caught in later ones.
  BothWays() : changes_(800, 480), full_(800, 480) { changes_.clear({0, 0, 0, 255}); }

  // Returns how many pixels differ, and says where the first one is.
  int compare(const Stage& stage, const std::string& step) {
    (void)changes_.renderer().drawChanges(stage, {0, 0, 0, 255});
    full_.clear({0, 0, 0, 255});
    full_.draw(stage);
    int differ = 0, worst = 0;
    Rect where;
    for (int y = 0; y < 480; ++y) {
      for (int x = 0; x < 800; ++x) {
        const Color p = changes_.pixel(x, y), q = full_.pixel(x, y);
        // The largest difference over the four channels. There is no tolerance: being off by one
        // in a single channel counts as a differing pixel.
        const int d = std::max(
            {std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b), std::abs(p.a - q.a)});
        if (d == 0) continue;
        ++differ;
        worst = std::max(worst, d);
        where = where.united({static_cast<double>(x), static_cast<double>(y), 1, 1});
      }
    }
    if (differ > 0) {
      ADD_FAILURE() << step << ": " << differ << " pixels differ, by up to " << worst << ", within "
                    << where.x << "," << where.y << " " << where.w << "x" << where.h;
      // The variable's value is used as a path prefix: "out/x" gives out/x-changes.png and
      // out/x-full.png. Only the first failing step is saved, since later failures would overwrite
      // the pictures that show where it began.
      if (const char* dump = std::getenv("KH_DAMAGE_DUMP"); dump && !dumped_) {
        dumped_ = true;
        changes_.savePng(std::string(dump) + "-changes.png");
        full_.savePng(std::string(dump) + "-full.png");
      }
    }
    return differ;
  }

 private:
  OffscreenCanvas changes_;
  OffscreenCanvas full_;
  bool dumped_{false};
};

// The ellipse is centred on the origin, so the x and y of a Graphic holding it are its centre, not
// its top left corner.
std::shared_ptr<VectorShape> roundShape(double w, double h, const char* fill) {
  return test::solidShape(Primitive::Kind::Ellipse, {0, 0, w / 2, h / 2}, {-w / 2, -h / 2, w, h},
                          fill, 204);
}

TEST(DamageTracking, DrawsTheSamePixelsAsAWholeRedrawThroughEveryKindOfChange) {
  Stage stage;
  const ClipRef& root = stage.root();
  // At 900 x 600 around the stage's centre, the ellipse runs past all four sides but leaves the
  // corners bare, so both clipped edges and plain background are compared.
  auto wall = std::make_shared<Graphic>(roundShape(900, 600, "#506070"));
  wall->x = 400;
  wall->y = 240;
  root->addChild(wall);
  auto group = std::make_shared<Clip>();
  root->addChild(group);
  std::vector<std::shared_ptr<Graphic>> spots;
  for (int i = 0; i < 6; ++i) {
    auto g = std::make_shared<Graphic>(
        roundShape(60 + 7 * i, 40 + 5 * i, i % 2 ? "#c04020" : "#30a050"));
    // The fractional steps put most spots between whole pixels, where a wrongly rounded damage
    // edge would show.
    g->x = 80 + i * 120.3;
    g->y = 120 + (i % 3) * 90.7;
    group->addChild(g);
    spots.push_back(g);
  }
  TextStyle style;
  style.size = 22;
  style.color = {250, 240, 200, 255};
  style.width = 200;
  style.align = TextAlign::Center;
  auto label = std::make_shared<TextField>(style, "Score 0");
  label->x = 300;
  label->y = 20;
  root->addChild(label);
  auto emoji = std::make_shared<Graphic>(std::make_shared<EmojiGlyphs>(EmojiGlyphs{"🔑", 40}));
  emoji->x = 600;
  emoji->y = 400;
  root->addChild(emoji);

  BothWays both;
  // The steps are cumulative: each one starts from the stage the earlier ones left. Moving or
  // removing a step changes what the later ones test, for example "it shows again" depends on the
  // hide before it.
  const std::vector<std::pair<const char*, std::function<void()>>> steps = {
      {"first frame", [] {}},
      {"nothing changed", [] {}},
      {"a spot moves by a fraction", [&] { spots[0]->x += 13.37; }},
      {"a spot moves partly off the stage",
       [&] {
         spots[1]->x = -10.6;
         spots[1]->y = -7.2;
       }},
      {"a spot scales and turns",
       [&] {
         spots[2]->scaleX = 1.43;
         spots[2]->rotation = 27;
       }},
      {"a spot mirrors", [&] { spots[2]->scaleY = -0.8; }},
      {"a spot fades", [&] { spots[3]->alpha = 0.35; }},
      {"a spot hides", [&] { spots[4]->visible = false; }},
      {"it shows again", [&] { spots[4]->visible = true; }},
      {"one goes to the top", [&] { group->moveToTop(spots[0]); }},
      {"one is removed", [&] { group->removeChild(spots[5]); }},
      {"one is added",
       [&] {
         auto g = std::make_shared<Graphic>(roundShape(50, 50, "#2020e0"));
         g->x = 410.5;
         g->y = 250.25;
         group->addChildAt(g, 0);
       }},
      {"a glow comes on",
       [&] {
         spots[3]->glow = Glow{{255, 230, 120, 255}, 9, 2};
       }},
      {"something moves under the glow",
       [&] {
         // Spot 1 comes before spot 3 in the group, so it is drawn beneath. Repainting it has to
         // bring back the glow on top of it as well, though spot 3 itself did not change.
         spots[1]->x = spots[3]->x - 20;
         spots[1]->y = spots[3]->y;
       }},
      {"the glowing one moves", [&] { spots[3]->x += 31.5; }},
      {"the glow goes", [&] { spots[3]->glow.reset(); }},
      {"the text changes", [&] { label->setText("Score 12345"); }},
      {"the emoji moves", [&] { emoji->x -= 100.5; }},
      {"the group moves",
       [&] {
         // No child's own fields change here, yet all of them land elsewhere on the stage. Damage
         // must therefore follow the final placement, not the local values.
         group->x = 17.25;
         group->y = -3.5;
       }},
      {"the group fades", [&] { group->alpha = 0.5; }},
      {"the wall changes", [&] { wall->alpha = 0.9; }},
      {"the group is clipped",
       [&] {
         // The fractional edges cut through pixels. In the next step spot 0, 60 wide, goes from x
         // 93.37 to 100 within the group and straddles the left edge both before and after.
         group->clip = Rect{100.4, 90.6, 420, 200};
       }},
      {"a spot moves across the clip's edge", [&] { spots[0]->x = 100; }},
      {"a glowing spot inside the clip",
       [&] {
         spots[2]->glow = Glow{{80, 200, 255, 255}, 12, 2};
       }},
      {"the clipped group moves (its clip stays)", [&] { group->x = 40.5; }},
      {"the clip moves",
       [&] {
         group->clip = Rect{60, 150, 500, 180};
       }},
      {"the clip goes", [&] { group->clip.reset(); }},
  };
  for (const auto& [what, change] : steps) {
    change();
    EXPECT_EQ(both.compare(stage, what), 0) << what;
  }
}

// Pictures kept on the output stay cached though only a small part is drawn
// again each frame; those of objects that left go a few seconds later, even
// while nothing is drawn; two drawings of one document share one raster.
TEST(DamageTracking, RastersStayWhileShownGoAfterTheirObjectLeftAndAreNotMadeTwice) {
  Stage stage;
  std::vector<std::shared_ptr<Graphic>> still;
  for (int i = 0; i < 5; ++i) {
    // Each width differs, from 100 to 104, so these five cannot share a raster.
    auto g = std::make_shared<Graphic>(roundShape(100 + i, 80, "#a05030"));
    g->x = 80 + i * 150;
    g->y = 150;
    stage.root()->addChild(g);
    still.push_back(g);
  }
  auto twin = std::make_shared<Graphic>(roundShape(100, 80, "#a05030"));  // same as the first
  twin->x = 80;
  twin->y = 350;
  stage.root()->addChild(twin);
  auto mover = std::make_shared<Graphic>(roundShape(30, 30, "#30c030"));
  mover->y = 420;
  stage.root()->addChild(mover);
  OffscreenCanvas canvas(800, 480);
  Renderer& r = canvas.renderer();
  for (int i = 0; i < 200; ++i) {
    // The mover stays around y 420, clear of the rows at 150 and 350, so the other pictures are
    // not repainted in these frames and must stay cached all the same.
    mover->x = 100 + i % 50;
    (void)r.drawChanges(stage, {0, 0, 0, 255});
  }
  // Five still drawings and the mover make six; the twin adds none because it shares the first
  // one's raster.
  EXPECT_EQ(r.cachedTextures(), 6u);
  for (const auto& g : still) stage.root()->removeChild(g);
  stage.root()->removeChild(twin);
  // still and twin keep the removed objects alive, so the cache has to let go because they left
  // the stage, not because they were destroyed. Just the mover's raster remains.
  for (int i = 0; i < 150; ++i) (void)r.drawChanges(stage, {0, 0, 0, 255});
  EXPECT_EQ(r.cachedTextures(), 1u);
}

TEST(DamageTracking, NewPicturesAreMadeOverSeveralCallsWithinABudget) {
  Stage stage;
  OffscreenCanvas canvas(800, 480), full(800, 480);
  canvas.clear({0, 0, 0, 255});
  Renderer& r = canvas.renderer();
  // A budget no raster fits in: one raster a call. The first frame does not
  // wait (there is nothing to keep showing).
  r.setPrepareBudget(1e-6);
  auto first = std::make_shared<Graphic>(roundShape(40, 40, "#c0c0c0"));
  auto second = std::make_shared<Graphic>(roundShape(30, 30, "#c0c0c0"));
  stage.root()->addChild(first);
  stage.root()->addChild(second);
  EXPECT_FALSE(r.drawChanges(stage, {0, 0, 0, 255}).empty());
  EXPECT_FALSE(r.frameWaiting());
  for (int i = 0; i < 12; ++i) {
    auto g = std::make_shared<Graphic>(roundShape(120 + i, 90 + i, i % 2 ? "#a03020" : "#2050a0"));
    g->x = 70 + (i % 6) * 130;
    g->y = 120 + (i / 6) * 200;
    stage.root()->addChild(g);
  }
  int calls = 0;
  std::vector<Rect> drawn;
  // The limit of 50 calls ends the loop if a frame is never released.
  while (drawn.empty() && calls < 50) {
    drawn = r.drawChanges(stage, {0, 0, 0, 255});
    ++calls;
    if (drawn.empty()) {
      EXPECT_TRUE(r.frameWaiting());
    }
  }
  EXPECT_EQ(calls, 12);  // one raster a call; the last call draws
  EXPECT_FALSE(r.frameWaiting());
  // The centre of the first of the twelve drawings, whose fill is mostly blue. Black background
  // would give 0.
  EXPECT_GT(canvas.pixel(70, 120).b, 100);  // drawn, not left black
  // A change while a frame waits is drawn with it.
  stage.root()->childAt(0)->x += 40;
  stage.root()->addChild(std::make_shared<Graphic>(roundShape(50, 50, "#20c020")));
  // An empty answer alone does not end the wait; the loop stops once something was drawn or no
  // frame is waiting.
  while (r.drawChanges(stage, {0, 0, 0, 255}).empty() && r.frameWaiting()) {
  }
  full.clear({0, 0, 0, 255});
  full.draw(stage);
  int differ = 0;
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 800; ++x) {
      const Color p = canvas.pixel(x, y), q = full.pixel(x, y);
      differ += p.r != q.r || p.g != q.g || p.b != q.b ? 1 : 0;
    }
  }
  EXPECT_EQ(differ, 0);
}

TEST(DamageTracking, PicturesMadeOnRasterThreadsHoldTheFrameUntilTheyAreDone) {
  Stage stage;
  OffscreenCanvas canvas(800, 480), full(800, 480);
  canvas.clear({0, 0, 0, 255});
  Renderer& r = canvas.renderer();
  std::mutex m;
  std::condition_variable woken;
  int wakes = 0;
  r.rasteriseInBackground(2, [&] {
    // The lock guards the counter, which the callback raises while the test thread waits on it.
    const std::lock_guard<std::mutex> lock(m);
    ++wakes;
    woken.notify_all();
  });
  const auto waitForWakes = [&](int n) {
    std::unique_lock<std::mutex> lock(m);
    // The count is a running total and is checked before sleeping, so wakes that came early are
    // not lost. After 20 seconds it gives up and returns false.
    return woken.wait_for(lock, std::chrono::seconds(20), [&] { return wakes >= n; });
  };
  const auto differing = [&] {
    full.clear({0, 0, 0, 255});
    full.draw(stage);
    int differ = 0;
    for (int y = 0; y < 480; ++y) {
      for (int x = 0; x < 800; ++x) {
        const Color p = canvas.pixel(x, y), q = full.pixel(x, y);
        differ += p.r != q.r || p.g != q.g || p.b != q.b ? 1 : 0;
      }
    }
    return differ;
  };
  // The first frame is drawn at once, here: there is nothing to keep showing.
  stage.root()->addChild(std::make_shared<Graphic>(roundShape(40, 40, "#c0c0c0")));
  EXPECT_FALSE(r.drawChanges(stage, {0, 0, 0, 255}).empty());
  EXPECT_FALSE(r.frameWaiting());
  // No wake means that the first picture was made within the call itself, not by the threads.
  EXPECT_EQ(wakes, 0);

  // Twelve new drawings (two of them alike): the frame waits for the threads
  // and is drawn whole once they are done.
  for (int i = 0; i < 12; ++i) {
    // Steps 10 and 11 both give 130 x 100 in the same colour, so twelve objects need eleven
    // rasters.
    auto g = std::make_shared<Graphic>(roundShape(120 + std::min(i, 10), 90 + std::min(i, 10),
                                                  std::min(i, 10) % 2 ? "#a03020" : "#2050a0"));
    g->x = 70 + (i % 6) * 130;
    g->y = 120 + (i / 6) * 200;
    stage.root()->addChild(g);
  }
  EXPECT_TRUE(r.drawChanges(stage, {0, 0, 0, 255}).empty());
  EXPECT_TRUE(r.frameWaitsForWorkers());
  ASSERT_TRUE(waitForWakes(11));
  EXPECT_FALSE(r.drawChanges(stage, {0, 0, 0, 255}).empty());
  EXPECT_FALSE(r.frameWaiting());
  EXPECT_EQ(wakes, 11) << "a drawing was rasterised twice";
  EXPECT_EQ(differing(), 0);

  // A drawing gone before its raster is done: the frame draws without it.
  auto passing = std::make_shared<Graphic>(roundShape(60, 60, "#20c020"));
  stage.root()->addChild(passing);
  EXPECT_TRUE(r.drawChanges(stage, {0, 0, 0, 255}).empty());
  stage.root()->removeChild(passing);
  // Moves a drawing whose raster is already there. With the new one gone again, the frame would
  // otherwise have nothing to draw and the result would be empty.
  stage.root()->childAt(1)->x += 40;
  EXPECT_FALSE(r.drawChanges(stage, {0, 0, 0, 255}).empty());
  EXPECT_FALSE(r.frameWaiting());
  EXPECT_EQ(differing(), 0);
  // The abandoned raster still finishes and wakes. It must be waited for, because canvas is
  // declared before the mutex and counter and so outlives them: a later callback would use locals
  // already destroyed.
  ASSERT_TRUE(waitForWakes(12));
}

}  // namespace

namespace app {
namespace {

class DamageTrackingInTheGame : public HeadlessGameTest {};

// Level 1 as a player meets it: the play page, walls turned, a close-up opened
// and closed, items flying into the panel and one dragged over the scene.
TEST_F(DamageTrackingInTheGame, DrawsTheSamePixelsAsAWholeRedrawThroughLevelOne) {
  start(AdsChoice::Absent);
  run("wait 4000\npress play_btn\npress next_btns\npress L1\nwait 3000\n");
  BothWays both;
  int frame = 0;
  // Advances one frame at a time and compares after each, so that a passing error in mid-animation
  // is seen. The frame number runs on across calls, which keeps each failure message distinct.
  const auto frames = [&](int n, const std::string& what) {
    for (int i = 0; i < n; ++i) {
      run("frames 1");
      EXPECT_EQ(both.compare(host_->stage(), what + ", frame " + std::to_string(++frame)), 0);
    }
  };
  frames(2, "the play page");
  // Each number is how many frames to compare after the command, while its animation plays.
  const std::vector<std::pair<std::string, int>> steps = {
      {"press level.Play_level", 20},    {"press level.RightBtn", 12}, {"press level.RightBtn", 12},
      {"press level.Clip3.obj18_0", 25}, {"press level.LeftBtn", 12},  {"press level.Clip2.m9", 20},
  };
  for (const auto& [line, n] : steps) {
    run(line);
    frames(n, line);
  }
  // The parcel dragged from the panel across the scene, let go over nothing.
  engine::LevelBase* level = shell().liveLevel();
  ASSERT_NE(level, nullptr);
  // The drag starts at the middle of what is visible of slot 18, so it relies on the earlier steps
  // having put the item there.
  const Point from = Stage::visibleStageBounds(*level->slotClip(18)).center();
  std::ostringstream down;
  down << "down " << from.x << " " << from.y;
  run(down.str());
  for (int i = 0; i <= 10; ++i) {
    std::ostringstream move;
    // Goes in a straight line to 300,330. From x 700, step 5 gives 500 and step 10 exactly 300;
    // step 0 stays at the starting point.
    move << "move " << from.x + (300 - from.x) * i / 10.0 << " "
         << from.y + (330 - from.y) * i / 10.0;
    run(move.str());
    frames(1, move.str());
  }
  run("up");
  frames(20, "the item flies back");
}

}  // namespace
}  // namespace app
}  // namespace kh
