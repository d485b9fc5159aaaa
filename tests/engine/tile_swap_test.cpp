// The tile-swap puzzle in a lock box on a fixture close-up of fifteen tiles:
// selection, neighbour swaps that exchange pictures, rejected presses, the
// solution check and a fresh start on every entry.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "level3/level3.h"
#include "level_harness.h"
#include "nav_fixture.h"

namespace kh::engine {
namespace {

using level3::Level3;
using test::LevelHarness;
using test::startNavGame;

constexpr std::int64_t kMs = 1000;

struct TileBox {
  LevelHarness h;
  std::shared_ptr<Level3> level;
  ClipRef box;
  const TileSwap* puzzle{nullptr};

  TileBox() {
    level = startNavGame<Level3>(h);
    puzzle = &*level->data().tileSwap;
    box = std::make_shared<Clip>(test::navLibrary().find("TileBox"));
    box->name = "closeUp";
    box->stop();
    h.levelClip->addChild(box);
    level->bindLockBox(box, *puzzle, {7}, level->glow);
    h.step();
    h.press("closeUp.clickmc");
  }
  ClipRef tile(int i) const { return box->childClip("m" + std::to_string(i)); }
  std::vector<int> frames() const {
    std::vector<int> f;
    for (int i = 1; i <= 15; ++i) f.push_back(tile(i)->currentFrame());
    return f;
  }
  bool inputOn() const { return h.shell.rootClip()->mouseEnabled; }
  // Presses tile i in the next frame step; returns that step's time.
  std::int64_t press(int i) {
    const Rect b = tile(i)->stageBounds();
    const std::int64_t at = h.stage.nextFrameUs();
    h.stage.pointerDown(b.x + b.w / 2, b.y + b.h / 2);
    h.stage.pointerUp(b.x + b.w / 2, b.y + b.h / 2);
    h.stage.advanceTo(at);
    return at;
  }
  // Swaps tiles i and i + 1 and waits for the moves to end.
  void swap(int i) {
    press(i);
    const std::int64_t at = press(i + 1);
    h.stage.advanceTo(at + 400 * kMs + 20 * kMs);
  }
};

// Adjacent swaps that turn `from` into `to` (both hold the same frames).
std::vector<int> swapsBetween(std::vector<int> from, const std::vector<int>& to) {
  std::vector<int> swaps;
  for (size_t i = 0; i < from.size(); ++i) {
    size_t j = i;
    while (from[j] != to[i]) ++j;
    for (; j > i; --j) {
      std::swap(from[j - 1], from[j]);
      swaps.push_back(static_cast<int>(j));  // tiles j and j + 1, numbered from 1
    }
  }
  return swaps;
}

TEST(TileSwap, SetUpShowsTheStartLayoutWithEveryTilePressable) {
  TileBox t;
  ASSERT_EQ(t.box->currentLabel(), "a2");
  EXPECT_EQ(t.frames(), t.puzzle->startFrames);
  for (int i = 1; i <= 15; ++i) {
    EXPECT_TRUE(t.tile(i)->hasListener(EventType::Press, "Z_16_CLIP_fun1")) << i;
    EXPECT_TRUE(t.tile(i)->buttonMode) << i;
  }
}

TEST(TileSwap, ANeighbourSwapsPicturesIn400msWhileTheTilesKeepTheirPlaces) {
  TileBox t;
  const Point home1{t.tile(1)->x, t.tile(1)->y};
  const Point home2{t.tile(2)->x, t.tile(2)->y};
  t.press(1);
  ASSERT_TRUE(t.tile(1)->glow);
  EXPECT_EQ(t.tile(1)->glow->color.g, 0xFF);
  EXPECT_TRUE(t.inputOn());
  const std::int64_t at = t.press(2);
  EXPECT_TRUE(t.tile(2)->glow);
  EXPECT_FALSE(t.inputOn());
  // Half way, the two tiles pass each other.
  t.h.stage.advanceTo(at + 200 * kMs);
  EXPECT_GT(t.tile(1)->x, home1.x);
  EXPECT_LT(t.tile(2)->x, home2.x);
  t.h.stage.advanceTo(at + 380 * kMs);
  EXPECT_FALSE(t.inputOn());
  t.h.stage.advanceTo(at + 420 * kMs);
  EXPECT_TRUE(t.inputOn());
  EXPECT_EQ(t.tile(1)->x, home1.x);
  EXPECT_EQ(t.tile(2)->x, home2.x);
  EXPECT_FALSE(t.tile(1)->glow);
  EXPECT_FALSE(t.tile(2)->glow);
  // Start frames 1, 2 become 2, 1; the rest stay.
  std::vector<int> expected = t.puzzle->startFrames;
  std::swap(expected[0], expected[1]);
  EXPECT_EQ(t.frames(), expected);
  // The selection is clear: the next press selects again.
  t.press(5);
  EXPECT_TRUE(t.tile(5)->glow);
}

TEST(TileSwap, ARejectedSecondPressClearsTheSelectionAfter50ms) {
  // Tile 3 is no neighbour of tile 1; tile 1 again is none either.
  for (int second : {3, 1}) {
    TileBox t;
    t.press(1);
    const std::int64_t at = t.press(second);
    EXPECT_FALSE(t.inputOn()) << second;
    EXPECT_TRUE(t.tile(1)->glow) << second;
    if (second != 1) {
      EXPECT_FALSE(t.tile(second)->glow) << second;
    }
    t.h.stage.advanceTo(at + 49 * kMs);
    EXPECT_FALSE(t.inputOn());
    t.h.stage.advanceTo(at + 50 * kMs);
    EXPECT_TRUE(t.inputOn());
    EXPECT_FALSE(t.tile(1)->glow);
    EXPECT_EQ(t.frames(), t.puzzle->startFrames);
    // Nothing is selected: tile 2 now starts a selection rather than a swap with 1.
    t.press(2);
    EXPECT_TRUE(t.tile(2)->glow);
    EXPECT_TRUE(t.inputOn());
    EXPECT_FALSE(t.tile(1)->glow);
  }
}

TEST(TileSwap, TheSolutionCountsOnlyAfterASwapOrRejectionWithItsPrecondition) {
  TileBox t;
  const std::vector<int> swaps = swapsBetween(t.puzzle->startFrames, t.puzzle->solutionFrames);
  ASSERT_FALSE(swaps.empty());
  // Without flag 38 the full solution does nothing.
  for (int i : swaps) t.swap(i);
  EXPECT_EQ(t.frames(), t.puzzle->solutionFrames);
  EXPECT_EQ(t.box->currentLabel(), "a2");
  EXPECT_EQ(t.level->HIT_ID_ARR[t.puzzle->solvedFlag], 0);

  // Flag 38 set while the layout is already right: the next rejected press solves it.
  t.level->HIT_ID_ARR[t.puzzle->precondition] = 1;
  std::vector<ClipRef> tiles;
  for (int i = 1; i <= 15; ++i) tiles.push_back(t.tile(i));
  t.press(7);
  const std::int64_t at = t.press(7);
  EXPECT_EQ(t.level->HIT_ID_ARR[t.puzzle->solvedFlag], 1);
  EXPECT_EQ(t.box->currentLabel(), "a3");
  EXPECT_EQ(t.level->DOWN_CLIP, nullptr);
  for (const ClipRef& tile : tiles) {
    EXPECT_FALSE(tile->hasListener(EventType::Press, "Z_16_CLIP_fun1")) << tile->name;
  }
  t.h.stage.advanceTo(at + 500 * kMs);
  EXPECT_EQ(t.box->currentLabel(), "a4");
  EXPECT_TRUE(t.inputOn());
  EXPECT_TRUE(t.box->childClip("obj7_0")->hasListener(EventType::Press, "S_CLIP_FUN"));
}

TEST(TileSwap, TheLastSwapSolvesWithItsPreconditionAndEveryEntryStartsAfresh) {
  TileBox t;
  t.level->HIT_ID_ARR[t.puzzle->precondition] = 1;
  const std::vector<int> swaps = swapsBetween(t.puzzle->startFrames, t.puzzle->solutionFrames);
  // Half way, Down and entering again bring back the start layout.
  for (size_t k = 0; k < swaps.size() / 2; ++k) t.swap(swaps[k]);
  EXPECT_NE(t.frames(), t.puzzle->startFrames);
  t.press(4);
  t.level->DOWN_SET_FUN();
  EXPECT_EQ(t.box->currentLabel(), "a1");
  t.h.press("closeUp.clickmc");
  EXPECT_EQ(t.frames(), t.puzzle->startFrames);
  for (int i = 1; i <= 15; ++i) EXPECT_FALSE(t.tile(i)->glow) << i;

  for (size_t k = 0; k + 1 < swaps.size(); ++k) t.swap(swaps[k]);
  EXPECT_EQ(t.box->currentLabel(), "a2");
  t.swap(swaps.back());
  EXPECT_EQ(t.level->HIT_ID_ARR[t.puzzle->solvedFlag], 1);
  t.h.stage.advanceBy(500);
  EXPECT_EQ(t.box->currentLabel(), "a4");
  // Solved, every later entry lands on "a4".
  t.box->gotoAndStop("a1");
  EXPECT_EQ(t.box->currentLabel(), "a4");
}

}  // namespace
}  // namespace kh::engine
