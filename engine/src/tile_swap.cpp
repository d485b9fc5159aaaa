// The tile-swap puzzle: a chain of tiles m1..m<n> on a close-up's sub-view.
// Two neighbouring tiles selected one after the other slide into each
// other's places and back: what changes is the pictures they show, never
// where the tiles stand. The puzzle is solved once every tile shows its
// solution frame while the precondition flag is 1.
//
// Like the locks, the handlers hold the close-up and the tiles weakly; the
// play state (the selection and the count of finished moves) lives as long
// as one arming and is shared by its handlers, so every entry of the
// sub-view starts a fresh game.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "kh/engine/level_base.h"

namespace kh::engine {

namespace {

using WeakClip = std::weak_ptr<Clip>;

// The set-up of one entry (Z_<n>_CLIP_MoveFun1) and what the presses change.
struct TileSwapPlay {
  std::vector<WeakClip> tiles;   // index = tile number - 1
  std::vector<Point> home;       // where each tile stood at set-up (dx, dy)
  std::vector<int> frameAtSwap;  // the frame a tile showed when its swap began (fm)
  WeakClip first;                // Z_<n>_CLIP_temp
  WeakClip second;               // Z_<n>_CLIP_secondclip
  int finishedMoves{0};          // Z_<n>_CLIP_correctCount
};

constexpr double kTileMoveSeconds = 0.4;

// A tile's move onto another's place, with the tweener's default easing.
TweenSpec moveTo(double x, double y) {
  TweenSpec move;
  move.x = x;
  move.y = y;
  move.seconds = kTileMoveSeconds;
  return move;
}

}  // namespace

std::string tileSwapHandler(int zoomView) { return "Z_" + std::to_string(zoomView) + "_CLIP_fun1"; }

void LevelBase::armTileSwap(const ClipRef& closeUp, const TileSwap& puzzle, const Glow& glow) {
  if (!closeUp) return;
  const int count = static_cast<int>(puzzle.startFrames.size());
  const std::string handler = tileSwapHandler(puzzle.zoomView);
  const WeakClip weakCloseUp = closeUp;
  auto play = std::make_shared<TileSwapPlay>();
  play->tiles.resize(static_cast<size_t>(count));
  play->home.resize(static_cast<size_t>(count));
  play->frameAtSwap.assign(static_cast<size_t>(count), 1);

  auto tileNumber = [this](const Clip& tile) { return num(tile); };

  // Z_<n>_CLIP_checkFun: every tile on its solution frame, with the
  // precondition met, solves the puzzle and plays the close-up from "a3".
  auto check = [this, play, puzzle, handler, weakCloseUp, count] {
    const bool ready = puzzle.precondition == 0 || hitIs(puzzle.precondition);
    int right = 0;
    for (int i = 1; i <= count; ++i) {
      ClipRef t = play->tiles[static_cast<size_t>(i - 1)].lock();
      if (t && ready && t->currentFrame() == puzzle.solutionFrames[static_cast<size_t>(i - 1)]) {
        ++right;
      }
    }
    if (right != count) return;
    setHit(puzzle.solvedFlag);
    for (const WeakClip& wt : play->tiles) {
      if (ClipRef t = wt.lock()) {
        t->buttonMode = false;
        unwire(*t, EventType::Press, handler);
      }
    }
    if (ClipRef c = weakCloseUp.lock()) c->gotoAndPlay("a3");
  };

  // Z_<n>_CLIP_endFun: when both moves are done, the tiles stand at home
  // again showing each other's pictures.
  auto moveDone = [this, play, check, tileNumber] {
    if (++play->finishedMoves < 2) return;
    ClipRef a = play->first.lock();
    ClipRef b = play->second.lock();
    for (const ClipRef& t : {a, b}) {
      if (!t) continue;
      const Point h = play->home[static_cast<size_t>(tileNumber(*t) - 1)];
      t->x = h.x;
      t->y = h.y;
      t->glow.reset();
    }
    if (a && b) {
      a->gotoAndStop(play->frameAtSwap[static_cast<size_t>(tileNumber(*b) - 1)]);
      b->gotoAndStop(play->frameAtSwap[static_cast<size_t>(tileNumber(*a) - 1)]);
    }
    EnabledFunc();
    play->first.reset();
    play->second.reset();
    play->finishedMoves = 0;
    check();
  };

  // Z_<n>_CLIP_fun1: select a first tile, then a neighbour to swap with; any
  // other second press (the first tile again included) drops the selection.
  auto press = [this, play, puzzle, glow, check, moveDone, tileNumber](const ClipRef& t) {
    ClipRef first = play->first.lock();
    if (!first) {
      play->first = t;
      t->glow = glow;
      return;
    }
    if (play->second.lock()) return;
    const int firstNumber = tileNumber(*first);
    const int pressed = tileNumber(*t);
    const std::vector<int>& next = puzzle.neighbours[static_cast<size_t>(firstNumber - 1)];
    if (std::find(next.begin(), next.end(), pressed) == next.end()) {
      check();
      DisabledFunc();
      after(kTileRejectMs, [this, play] {
        EnabledFunc();
        if (ClipRef f = play->first.lock()) f->glow.reset();
        play->first.reset();
      });
      return;
    }
    play->second = t;
    t->glow = glow;
    play->frameAtSwap[static_cast<size_t>(firstNumber - 1)] = first->currentFrame();
    play->frameAtSwap[static_cast<size_t>(pressed - 1)] = t->currentFrame();
    DisabledFunc();
    const Point firstAt{first->x, first->y};
    tweenTo(first, moveTo(t->x, t->y), moveDone);
    tweenTo(t, moveTo(firstAt.x, firstAt.y), moveDone);
  };

  // Z_<n>_CLIP_MoveFun1: the start layout, no selection.
  for (int i = 1; i <= count; ++i) {
    ClipRef tile = closeUp->childClip("m" + std::to_string(i));
    if (!tile) continue;
    tile->gotoAndStop(puzzle.startFrames[static_cast<size_t>(i - 1)]);
    values.set(*tile, "num", i);
    play->tiles[static_cast<size_t>(i - 1)] = tile;
    play->home[static_cast<size_t>(i - 1)] = {tile->x, tile->y};
    tile->buttonMode = true;
    wire(*tile, EventType::Press, handler, [weakTile = WeakClip(tile), press](const Event&) {
      if (ClipRef t = weakTile.lock()) press(t);
    });
  }
}

}  // namespace kh::engine
