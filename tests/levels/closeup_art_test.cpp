// Every level's close-ups and inspection views keep their pictures inside
// their frame's window: every frame of every close-up and inspection view,
// drawn over its wall, leaves each pixel outside the window exactly as the
// frame alone over the wall draws it (the lids, rings and hands that swing
// out are cut at the edge). The views come from the level data and the
// level clip's placements, so a new zoom view or inspection view is checked
// without a change here.

#include <SDL.h>
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixture_library.h"
#include "kh/engine/level_data.h"
#include "kh/platform/desktop/offscreen.h"
#include "kh/platform/library/library_loader.h"
#include "kh/platform/render/draw_walk.h"
#include "kh/platform/runtime/clip.h"
#include "kh/platform/runtime/stage.h"
#include "level1/level1.h"
#include "level2/level2.h"
#include "level3/level3.h"

namespace kh {
namespace {

const Library& assets() { return test::assetLibrary(); }

ClipRef clipOf(const std::string& name) {
  const auto s = assets().find(name);
  if (!s) throw std::runtime_error("no symbol " + name);
  return std::make_shared<Clip>(s);
}

// The first placement of a symbol called `name`; throws (failing the test) when there is none.
const Placement& placed(const Symbol& s, const std::string& name) {
  for (const Placement& p : s.placements) {
    if (p.name == name && p.symbol) return p;
  }
  throw std::runtime_error(s.name + " places no symbol as " + name);
}

Point at(const Placement& p) { return {p.keys.front().props.x, p.keys.front().props.y}; }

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

struct LevelFrames {
  const engine::LevelData& (*data)();
  std::set<std::string> closeUpFrame;  // symbols of a close-up that draw its frame
  Rect closeUpWindow;                  // the close-up frame's window
};

const LevelFrames kLevels[] = {
    {level1::levelData, {"L1CloseUpFrame", "L1CloseUpCorners"}, {50, 62, 604, 336}},
    {level2::levelData, {"L2CloseUpFrame", "L2CloseUpCorners"}, {50, 62, 604, 336}},
    {level3::levelData, {"L3CloseUpFrame", "L3CloseUpCorners"}, {50, 62, 604, 336}},
};

// Every level's inspection window IN_WIN_PAN shares the frame and its window.
const std::set<std::string> kInspectFrame{"LvlInspectFrame", "LvlInspectRim"};
constexpr Rect kInspectWindow{14, 40, 452, 286};

struct Framed {
  std::string what;
  std::string scene;            // the wall drawn behind
  std::string holder;           // the symbol with the frame and its content
  std::string label;            // the holder's frame showing the view
  std::string staged;           // the child whose frames are the view's stages; "" = the holder
  Point at;                     // where the holder sits on the stage
  Rect window;                  // the frame's window, in the holder's coordinates
  std::set<std::string> frame;  // symbols of the holder that draw the frame itself
};

// Zoom view n is the close-up m<n>_1 of the scene's child m<n>; inspection
// view k is in_<k> on frame "a<k>" of IN_WIN_PAN.
std::vector<Framed> framedViews(const LevelFrames& level) {
  const engine::LevelData& data = level.data();
  const Symbol& levelClip = *assets().find(data.clipSymbol);
  std::vector<Framed> out;
  for (const engine::SceneInfo& s : data.scenes) {
    const Symbol& scene = *placed(levelClip, "Clip" + std::to_string(s.scene)).symbol;
    for (int n = s.firstZoom; n <= s.lastZoom; ++n) {
      const std::string m = "m" + std::to_string(n);
      const Placement& zoom = placed(scene, m);
      const Placement& closeUp = placed(*zoom.symbol, m + "_1");
      const Point where{at(zoom).x + at(closeUp).x, at(zoom).y + at(closeUp).y};
      out.push_back({"zoom view " + std::to_string(n), scene.name, closeUp.symbol->name, "", "",
                     where, level.closeUpWindow, level.closeUpFrame});
    }
  }
  const Placement& window = placed(levelClip, "IN_WIN_PAN");
  const std::string firstScene = placed(levelClip, "Clip1").symbol->name;
  for (int k = 1; k <= data.inspectionViews; ++k) {
    out.push_back({"inspection view " + std::to_string(k), firstScene, window.symbol->name,
                   "a" + std::to_string(k), "in_" + std::to_string(k), at(window), kInspectWindow,
                   kInspectFrame});
  }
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

void PrintTo(const LevelFrames& level, std::ostream* os) { *os << "level " << level.data().number; }

class CloseUpArt : public testing::TestWithParam<LevelFrames> {};

TEST_P(CloseUpArt, NothingDrawsOutsideTheFramesWindow) {
  // Half the stage's size: small rasters take the renderer's rotated-blit path.
  constexpr int kW = 400, kH = 240;
  const Matrix toOutput{kW / 800.0, 0, 0, kH / 480.0, 0, 0};
  // Kept across views and frames so that each drawing is rasterised once.
  OffscreenCanvas shown(kW, kH);
  OffscreenCanvas frameOnly(kW, kH);
  for (const Framed& f : framedViews(GetParam())) {
    SCOPED_TRACE(f.what + " (" + f.holder + ")");
    // The wall and, over it, the holder at the view's frame; the clip whose
    // frames are the view's stages.
    auto build = [&f](Stage& stage) {
      ClipRef wall = clipOf(f.scene);
      wall->stop();
      stage.root()->addChild(wall);
      ClipRef holder = clipOf(f.holder);
      holder->x = f.at.x;
      holder->y = f.at.y;
      if (!f.label.empty()) holder->gotoAndStop(f.label);
      stage.root()->addChild(holder);
      ClipRef staged = f.staged.empty() ? holder : holder->childClip(f.staged);
      if (!staged) throw std::runtime_error(f.holder + " shows no " + f.staged + " at " + f.label);
      return std::pair{holder, staged};
    };

    // The frame alone over the wall: the frame's symbols do not change with the stages.
    Stage bare;
    const auto [holder, staged] = build(bare);
    for (const auto& child : holder->children()) {
      const Clip* c = child->asClip();
      child->visible = c && c->symbol() && f.frame.count(c->symbol()->name) != 0;
    }
    frameOnly.clear();
    frameOnly.draw(bare);
    const Rect keep = clipPixels(f.window, toOutput * holder->stageMatrix());

    for (int frame = 1; frame <= staged->totalFrames(); ++frame) {
      for (const bool last : {false, true}) {
        Stage stage;
        const ClipRef shownStage = build(stage).second;
        shownStage->gotoAndStop(frame);
        if (last && !settleInside(*shownStage)) continue;  // nothing inside moves
        shown.clear();
        shown.draw(stage);
        int count = 0;
        const std::string where = differencesOutside(shown, frameOnly, keep, count);
        EXPECT_EQ(count, 0) << "frame " << frame << (last ? " (inner clips at their end)" : "")
                            << ": pixels outside the window differ, at" << where;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, CloseUpArt, testing::ValuesIn(kLevels),
                         [](const testing::TestParamInfo<LevelFrames>& row) {
                           return "Level" + std::to_string(row.param.data().number);
                         });

}  // namespace
}  // namespace kh
