// Level 1's close-ups and inspection views keep their pictures inside their
// frame's window: every frame of every close-up, drawn over its wall, leaves
// each pixel outside the window exactly as the frame alone over the wall
// draws it (the lids, rings and hands that swing out are cut at the edge).

#include <SDL.h>
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kh/platform/clip.h"
#include "kh/platform/draw_walk.h"
#include "kh/platform/library_loader.h"
#include "kh/platform/offscreen.h"
#include "kh/platform/stage.h"

namespace kh {
namespace {

const Library& assets() {
  static const Library lib = loadLibraryFolder(KH_SOURCE_ASSETS);
  return lib;
}

ClipRef clipOf(const std::string& name) {
  const auto s = assets().find(name);
  if (!s) throw std::runtime_error("no symbol " + name);
  return std::make_shared<Clip>(s);
}

// Moves every clip inside `c` to its last frame, deepest last; whether any
// had more than one.
bool settleInside(Clip& c) {
  bool moved = false;
  for (const auto& child : c.children()) {
    if (Clip* k = child->asClip()) {
      moved = moved || k->totalFrames() > 1;
      k->gotoAndStop(k->totalFrames());
      moved = settleInside(*k) || moved;
    }
  }
  return moved;
}

struct Framed {
  std::string what;
  std::string scene;            // the wall drawn behind
  std::string holder;           // the symbol with the frame and its content
  Point at;                     // where the holder sits on the stage
  Rect window;                  // the frame's window, in the holder's coordinates
  std::set<std::string> frame;  // symbols of the holder that draw the frame itself
};

std::vector<Framed> level1Framed() {
  std::vector<Framed> out;
  const std::set<std::string> closeUpFrame{"L1CloseUpFrame", "L1CloseUpCorners"};
  for (int n = 1; n <= 25; ++n) {
    const int scene = n <= 4 ? 1 : n <= 10 ? 2 : n <= 14 ? 3 : n <= 19 ? 4 : 5;
    out.push_back({"zoom view " + std::to_string(n),
                   "L1Scene" + std::to_string(scene),
                   "L1Z" + std::to_string(n) + "Close",
                   {0, 0},
                   {50, 62, 604, 336},
                   closeUpFrame});
  }
  out.push_back({"inspection window",
                 "L1Scene3",
                 "L1InspectWindow",
                 {112, 60},
                 {14, 40, 452, 286},
                 {"LvlInspectFrame", "LvlInspectRim"}});
  return out;
}

// Pixels outside `keep` where the two pictures differ, as "x,y" of the first
// few, and how many there are.
std::string differencesOutside(const OffscreenCanvas& a, const OffscreenCanvas& b, const Rect& keep,
                               int& count) {
  std::ostringstream where;
  count = 0;
  const SDL_Surface* sa = a.surface();
  const SDL_Surface* sb = b.surface();
  for (int y = 0; y < a.height(); ++y) {
    const auto* ra =
        reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(sa->pixels) + y * sa->pitch);
    const auto* rb =
        reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(sb->pixels) + y * sb->pitch);
    for (int x = 0; x < a.width(); ++x) {
      if (ra[x] == rb[x] || keep.contains({x + 0.5, y + 0.5})) continue;
      if (count++ < 4) where << " " << x << "," << y;
    }
  }
  return where.str();
}

TEST(Level1CloseUpArt, NothingDrawsOutsideTheFramesWindow) {
  // Half the stage's size: small rasters take the renderer's rotated-blit path.
  constexpr int kW = 400, kH = 240;
  const Matrix toOutput{kW / 800.0, 0, 0, kH / 480.0, 0, 0};
  for (const Framed& f : level1Framed()) {
    SCOPED_TRACE(f.what);
    const ClipRef probe = clipOf(f.holder);
    // Kept across frames so that each drawing is rasterised once.
    OffscreenCanvas shown(kW, kH);
    OffscreenCanvas frameOnly(kW, kH);
    for (int frame = 1; frame <= probe->totalFrames(); ++frame) {
      for (const bool last : {false, true}) {
        Stage stage;
        ClipRef wall = clipOf(f.scene);
        wall->stop();
        stage.root()->addChild(wall);
        ClipRef holder = clipOf(f.holder);
        holder->x = f.at.x;
        holder->y = f.at.y;
        holder->gotoAndStop(frame);
        if (last && !settleInside(*holder)) continue;  // nothing inside moves
        stage.root()->addChild(holder);

        shown.clear();
        shown.draw(stage);
        for (const auto& child : holder->children()) {
          const Clip* c = child->asClip();
          child->visible = c && c->symbol() && f.frame.count(c->symbol()->name) != 0;
        }
        frameOnly.clear();
        frameOnly.draw(stage);

        const Rect keep = clipPixels(f.window, toOutput * holder->stageMatrix());
        int count = 0;
        const std::string where = differencesOutside(shown, frameOnly, keep, count);
        EXPECT_EQ(count, 0) << "frame " << frame << (last ? " (inner clips at their end)" : "")
                            << ": pixels outside the window differ, at" << where;
      }
    }
  }
}

}  // namespace
}  // namespace kh
