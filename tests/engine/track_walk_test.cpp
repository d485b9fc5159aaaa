// The track walk on a fixture close-up (tests/fixtures/track_walk) with
// level 2's walk: each press moves the token along its stretch of way
// points with input locked, the seventh press alone leads on, and the
// walk's data is checked.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fixture_library.h"
#include "kh/platform/library/library_loader.h"
#include "level2/level2.h"
#include "level_harness.h"
#include "nav_fixture.h"

namespace kh::engine {
namespace {

using level2::Level2;
using test::LevelHarness;
using test::startNavGame;

constexpr std::int64_t kMs = 1000;

const Library& trackLibrary() { return test::fixtureLibrary("track_walk"); }

// The fixture close-up on top of the level clip, held at "a3" with the walk armed.
ClipRef armedTrackBox(LevelHarness& h, Level2& level) {
  auto box = std::make_shared<Clip>(trackLibrary().find("TrackBox"));
  box->name = "closeUp";
  box->gotoAndStop("a3");
  h.levelClip->addChild(box);
  level.armTrackWalk(box, *level.data().trackWalk, &level.Z_15_CLIP_NUM_COUNT);
  return box;
}

bool inputOn(const LevelHarness& h) { return h.shell.rootClip()->mouseEnabled; }

Point placeOf(const ClipRef& box, const std::string& name) {
  ObjectRef o = box->child(name);
  EXPECT_TRUE(o) << name;
  return o ? Point{o->x, o->y} : Point{};
}

// Distance from `p` to the polyline through `line`.
double distanceTo(Point p, const std::vector<Point>& line) {
  double best = 1e9;
  for (size_t i = 0; i + 1 < line.size(); ++i) {
    const Point a = line[i];
    const Point b = line[i + 1];
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double len2 = dx * dx + dy * dy;
    const double t =
        len2 == 0 ? 0 : std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0, 1.0);
    best = std::min(best, std::hypot(a.x + t * dx - p.x, a.y + t * dy - p.y));
  }
  return best;
}

// Presses the token through the pointer at the start of the next frame step;
// returns that step's time.
std::int64_t pressToken(LevelHarness& h) {
  const Rect b = h.levelClip->find("closeUp.c1")->stageBounds();
  const std::int64_t at = h.stage.nextFrameUs();
  h.stage.pointerDown(b.x + b.w / 2, b.y + b.h / 2);
  h.stage.pointerUp(b.x + b.w / 2, b.y + b.h / 2);
  h.stage.advanceTo(at);
  return at;
}

TEST(TrackWalk, EveryPressWalksItsStretchLockedAndOnlyTheLastLeadsOn) {
  LevelHarness h;
  auto level = startNavGame<Level2>(h);
  const TrackWalk& walk = *level->data().trackWalk;
  ASSERT_EQ(walk.steps.size(), 7u);
  ClipRef box = armedTrackBox(h, *level);
  ClipRef token = box->childClip("c1");
  const std::string handler = "NUM_CHANGE_FUN_15";
  EXPECT_EQ(level->Z_15_CLIP_NUM_COUNT, 0);
  EXPECT_TRUE(token->buttonMode);
  EXPECT_FALSE(token->tabEnabled);
  EXPECT_TRUE(token->hasListener(EventType::Press, handler));
  // Arming leaves the token where the art put it.
  EXPECT_EQ(placeOf(box, "c1"), (Point{40, 60}));

  for (int press = 1; press <= 7; ++press) {
    SCOPED_TRACE("press " + std::to_string(press));
    const std::vector<int>& points = walk.steps[static_cast<size_t>(press - 1)];
    // Way points count where they lie when the press comes, not when armed.
    if (press == 2) box->child("s5")->x += 12;
    if (press == 4) box->child("s8")->y -= 9;
    const Point end = placeOf(box, "s" + std::to_string(points.back()));
    const std::size_t roundEnds =
        std::count(h.hooks.begin(), h.hooks.end(), std::string(kTrackWalkRoundEnd));

    const std::int64_t pressedAt = pressToken(h);
    EXPECT_EQ(level->Z_15_CLIP_NUM_COUNT, press);
    EXPECT_FALSE(inputOn(h));
    std::vector<Point> path{placeOf(box, "c1")};
    std::int64_t landedAt = -1;
    while (h.stage.nowUs() < pressedAt + 700 * kMs && landedAt < 0) {
      if (h.stage.nowUs() < pressedAt + 250 * kMs &&
          h.stage.nextFrameUs() >= pressedAt + 250 * kMs) {
        // A press in the middle of the move does nothing: input is locked.
        pressToken(h);
        EXPECT_EQ(level->Z_15_CLIP_NUM_COUNT, press);
      } else {
        h.stage.advanceTo(h.stage.nextFrameUs());
      }
      path.push_back(placeOf(box, "c1"));
      if (inputOn(h)) landedAt = h.stage.nowUs();
    }
    // 0.5 s on the way, ending exactly on the stretch's last way point,
    // through every way point of the stretch.
    ASSERT_GE(landedAt, pressedAt + 500 * kMs);
    EXPECT_LT(landedAt, pressedAt + 520 * kMs);
    EXPECT_EQ(path.back(), end);
    for (int p : points) {
      EXPECT_LT(distanceTo(placeOf(box, "s" + std::to_string(p)), path), 3.0) << "s" << p;
    }
    EXPECT_EQ(std::count(h.hooks.begin(), h.hooks.end(), std::string(kTrackWalkRoundEnd)),
              static_cast<std::ptrdiff_t>(roundEnds + 1));

    if (press < 7) {
      h.stage.advanceBy(400);
      EXPECT_EQ(box->currentLabel(), "a3");
      EXPECT_TRUE(token->hasListener(EventType::Press, handler));
      continue;
    }
    // The seventh stretch ends the walk: the token takes no more presses and
    // the close-up plays on 300 ms after the token landed.
    EXPECT_FALSE(token->buttonMode);
    EXPECT_FALSE(token->hasListener(EventType::Press, handler));
    h.stage.advanceTo(landedAt + 300 * kMs - 1);
    EXPECT_EQ(box->currentLabel(), "a3");
    h.stage.advanceTo(landedAt + 300 * kMs);
    EXPECT_EQ(box->currentLabel(), "a4");
    EXPECT_TRUE(box->isPlaying());
  }
}

TEST(TrackWalk, ArmingAgainStartsCountingAnewAndLeavesTheTokenWhereItIs) {
  LevelHarness h;
  auto level = startNavGame<Level2>(h);
  ClipRef box = armedTrackBox(h, *level);
  pressToken(h);
  h.stage.advanceBy(600);
  pressToken(h);
  h.stage.advanceBy(600);
  ASSERT_EQ(level->Z_15_CLIP_NUM_COUNT, 2);
  const Point at = placeOf(box, "c1");
  EXPECT_EQ(at, placeOf(box, "s5"));
  box->childClip("c1")->gotoAndStop(2);

  level->armTrackWalk(box, *level->data().trackWalk, &level->Z_15_CLIP_NUM_COUNT);
  EXPECT_EQ(level->Z_15_CLIP_NUM_COUNT, 0);
  EXPECT_EQ(placeOf(box, "c1"), at);
  EXPECT_EQ(box->childClip("c1")->currentFrame(), 1);
  // The next press is press 1 again: s1, s2.
  pressToken(h);
  h.stage.advanceBy(600);
  EXPECT_EQ(level->Z_15_CLIP_NUM_COUNT, 1);
  EXPECT_EQ(placeOf(box, "c1"), placeOf(box, "s2"));
}

TEST(TrackWalk, ACloseUpLeftDuringAMoveStillGivesTheInputBack) {
  LevelHarness h;
  auto level = startNavGame<Level2>(h);
  ClipRef box = armedTrackBox(h, *level);
  pressToken(h);
  ASSERT_FALSE(inputOn(h));
  h.levelClip->removeChild(box);
  box.reset();
  h.stage.advanceBy(600);
  EXPECT_TRUE(inputOn(h));
}

TEST(TrackWalk, ItsDataNamesTheFault) {
  struct Fault {
    const char* problem;
    std::function<void(TrackWalk&)> apply;
  };
  const Fault faults[] = {
      {"track walk press 3: way point 15 is outside 1..14",
       [](TrackWalk& t) { t.steps[2].push_back(15); }},
      {"track walk press 2: no way point", [](TrackWalk& t) { t.steps[1].clear(); }},
      {"track walk: no presses", [](TrackWalk& t) { t.steps.clear(); }},
      {"track walk end label: empty label", [](TrackWalk& t) { t.endLabel.clear(); }},
  };
  for (const Fault& f : faults) {
    LevelData d = level2::levelData();
    f.apply(*d.trackWalk);
    try {
      validateLevelData(d);
      ADD_FAILURE() << "accepted: " << f.problem;
    } catch (const LevelDataError& e) {
      EXPECT_EQ(std::string(e.what()), std::string("level 2 ") + f.problem);
    }
  }
}

}  // namespace
}  // namespace kh::engine
