// An idle screen is not drawn again: the window redraws only when the scene
// digest changes, so a picture that nobody can see changing (a clip playing
// wholly off the stage, like the parked drag image) must leave the digest as
// it is. Otherwise an idle scene costs a full redraw every frame step.

#include <gtest/gtest.h>

#include <sstream>

#include "kh/app/game.h"
#include "kh/app/headless_host.h"
#include "kh/engine/level_base.h"
#include "kh/platform/render/scene_digest.h"
#include "kh/platform/script/script.h"
#include "temp_dir.h"

namespace kh {
namespace {

std::shared_ptr<Graphic> square() {
  auto shape = std::make_shared<VectorShape>();
  Primitive p;
  p.kind = Primitive::Kind::Rect;
  p.nums = {0, 0, 40, 40};
  p.bounds = {0, 0, 40, 40};
  shape->prims.push_back(p);
  shape->bounds = p.bounds;
  return std::make_shared<Graphic>(shape);
}

TEST(IdleRedraw, GraphicsWhollyOffTheStageDoNotCount) {
  Stage stage;
  auto parked = std::make_shared<Clip>();
  parked->x = 1000;  // beyond the right edge, farther than a glow reaches
  stage.root()->addChild(parked);
  auto picture = square();
  parked->addChild(picture);
  const std::uint64_t before = sceneDigest(stage);

  // Another picture in the parked clip, as a playing clip shows frame by frame.
  parked->removeChild(picture);
  parked->addChild(square());
  EXPECT_EQ(sceneDigest(stage), before);

  // Moved so that a corner shows: that is drawn.
  parked->x = Stage::kWidth - 10;
  EXPECT_NE(sceneDigest(stage), before);
  // Just off the edge, where a glow could still reach in, counts too.
  parked->x = Stage::kWidth + 20;
  EXPECT_NE(sceneDigest(stage), before);
}

TEST(IdleRedraw, IdleSceneOfLevel1KeepsItsDigest) {
  const app::Assets assets = app::loadAssets(KH_SOURCE_ASSETS, {});
  test::TempDir data;
  app::Options options;
  options.headless = true;
  options.dataDir = data.path();
  app::HeadlessHost host{options, assets};
  std::ostringstream out;
  ScriptRunner runner{host, out};
  ASSERT_EQ(runner
                .run("wait 4000\npress play_btn\npress next_btns\npress L1\nwait 3000\n"
                     "press level.Play_level\nwait 1500\n")
                .failed,
            0)
      << out.str();
  // Between two ticks of the one-second timers (which change the score and
  // the countdown) nothing on screen moves.
  const engine::LevelBase* level = host.game().shell().liveLevel();
  ASSERT_NE(level, nullptr);
  const int score = level->Score;
  for (int i = 0; i < 40 && level->Score == score; ++i) host.advanceTo(host.stage().nextFrameUs());
  ASSERT_NE(level->Score, score) << "no tick of the score timer";
  const std::uint64_t digest = sceneDigest(host.stage());
  for (int i = 0; i < app::Game::kFramesPerSecond - 2; ++i) {
    host.advanceTo(host.stage().nextFrameUs());
    EXPECT_EQ(sceneDigest(host.stage()), digest) << "frame step " << i + 1;
  }
}

}  // namespace
}  // namespace kh
