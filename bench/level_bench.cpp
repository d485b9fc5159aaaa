// Costs of the level engine on level 1's own art (assets/levels): one frame
// step of scene "a1" while an item is dragged with all 24 items in the panel,
// the cursor's look-up of what is under the pointer in such a frame, drawing
// such a frame (the whole stage, or only what the step changed), and
// SAVE_FUN, with the store written to storage and without; the focus ring's
// drawing and one Tab.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "fixture_library.h"
#include "kh/engine/level_context.h"
#include "kh/platform/desktop/offscreen.h"
#include "kh/platform/runtime/stage.h"
#include "level1/level1.h"
#include "recording_shell.h"

namespace {

// Level 1 playing scene "a1" with every item taken and laid out in the
// panel, its save store in a directory of its own.
struct PlayingLevel1 {
  PlayingLevel1() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kh-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir = pattern;
    saves = std::make_unique<kh::SaveStoreDir>(dir);
    context.stage = &stage;
    context.saves = saves.get();
    stage.root()->addChild(shell.rootClip());
    auto clip = std::make_shared<kh::Clip>(kh::test::assetLibrary().find("Level1Clip"));
    clip->name = "MainGameMc1";
    shell.rootClip()->addChild(clip);
    level = std::make_unique<kh::level1::Level1>(clip, shell, context);
    stage.advanceTo(stage.nextFrameUs());
    level->Play_level_Fun(kh::Event{});
    stage.advanceTo(stage.nextFrameUs());
    for (int i = 1; i <= level->GME_TOTAL; ++i) {
      level->OBJECTTAKE_ARR[i] = kh::engine::Table<int>({1});
      level->GME_ARRAY.insert(level->GME_ARRAY.begin(), i);
    }
    level->OBJ_ARRANGE_FUN();
  }
  ~PlayingLevel1() {
    level.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  // Item 1 (a use row of kind 1) taken from the panel with the pointer
  // mid-stage; false when no drag started.
  bool startDrag() {
    stage.pointerMove(400, 240);
    stage.advanceTo(stage.nextFrameUs());
    level->PAN_DOWN_FUN(level->slotClip(1), 1);
    return level->PAN_PRESSED;
  }
  PlayingLevel1(const PlayingLevel1&) = delete;
  PlayingLevel1& operator=(const PlayingLevel1&) = delete;

  std::filesystem::path dir;
  kh::Stage stage;
  kh::test::RecordingShell shell;
  std::unique_ptr<kh::SaveStoreDir> saves;
  kh::engine::LevelContext context;
  std::unique_ptr<kh::level1::Level1> level;
};

// Item 1 (a use row of kind 1) dragged to and fro over the scene.
void BM_FrameStepDuringDrag(benchmark::State& state) {
  PlayingLevel1 game;
  kh::engine::LevelBase& level = *game.level;
  if (!game.startDrag()) state.SkipWithError("no drag started");
  bool right = false;
  for (auto _ : state) {
    right = !right;
    game.stage.pointerMove(right ? 500 : 300, 240);
    game.stage.advanceTo(game.stage.nextFrameUs());
  }
  if (!level.PAN_PRESSED) state.SkipWithError("the drag was cancelled");
}
BENCHMARK(BM_FrameStepDuringDrag)->Unit(benchmark::kMicrosecond);

// The window's cursor during that drag: what a press would land on, looked
// up after every frame step that moved the pointer; here along the drag's
// path with the dragged image held where the last step left it.
void BM_HandCursorDuringDrag(benchmark::State& state) {
  PlayingLevel1 game;
  if (!game.startDrag()) state.SkipWithError("no drag started");
  game.stage.advanceTo(game.stage.nextFrameUs());
  int i = 0;
  int found = 0;
  for (auto _ : state) {
    ++i;
    const kh::Point p{300 + 200 * (i % 15) / 15.0, 240};
    found += game.stage.targetAt(p) != nullptr ? 1 : 0;
  }
  benchmark::DoNotOptimize(found);
}
BENCHMARK(BM_HandCursorDuringDrag)->Unit(benchmark::kMicrosecond);

// One frame of that drag drawn by SDL's software renderer offscreen: the whole
// stage (0), or with damage tracking only what the step changed (1).
void BM_DrawDragFrame(benchmark::State& state) {
  const bool changes = state.range(0) != 0;
  PlayingLevel1 game;
  if (!game.startDrag()) state.SkipWithError("no drag started");
  kh::OffscreenCanvas canvas(800, 480);
  canvas.clear({0, 0, 0, 255});
  (void)canvas.renderer().drawChanges(game.stage, {0, 0, 0, 255});
  int i = 0;
  double drawn = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ++i;
    game.stage.pointerMove(300 + 200 * (i % 15) / 15.0, 240);
    game.stage.advanceTo(game.stage.nextFrameUs());
    state.ResumeTiming();
    if (changes) {
      for (const kh::Rect& r : canvas.renderer().drawChanges(game.stage, {0, 0, 0, 255})) {
        drawn += r.w * r.h;
      }
    } else {
      canvas.clear({0, 0, 0, 255});
      canvas.draw(game.stage);
    }
  }
  state.SetLabel(changes ? "damage tracking on" : "damage tracking off");
  if (changes) {
    state.counters["drawn_share"] =
        drawn / (800.0 * 480.0) /
        static_cast<double>(std::max<std::int64_t>(1, state.iterations()));
  }
}
BENCHMARK(BM_DrawDragFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The focus ring on scene "a1" with every item in the panel, drawn by SDL's
// software renderer offscreen: the whole stage without the ring (0) and with
// it (1); with damage tracking, the ring moved by Tab each frame (2).
void BM_DrawFocusRing(benchmark::State& state) {
  const int mode = static_cast<int>(state.range(0));
  PlayingLevel1 game;
  kh::KeyFocus& focus = game.stage.focus();
  if (mode > 0) focus.key(kh::FocusKey::Tab);
  if (mode > 0 && !focus.focused()) state.SkipWithError("nothing to focus");
  kh::OffscreenCanvas canvas(800, 480);
  canvas.clear({0, 0, 0, 255});
  (void)canvas.renderer().drawChanges(game.stage, {0, 0, 0, 255});
  double drawn = 0;
  for (auto _ : state) {
    if (mode == 2) {
      state.PauseTiming();
      focus.key(kh::FocusKey::Tab);
      state.ResumeTiming();
      for (const kh::Rect& r : canvas.renderer().drawChanges(game.stage, {0, 0, 0, 255})) {
        drawn += r.w * r.h;
      }
    } else {
      canvas.clear({0, 0, 0, 255});
      canvas.draw(game.stage);
    }
  }
  state.SetLabel(mode == 0   ? "whole stage, no ring"
                 : mode == 1 ? "whole stage, ring shown"
                             : "ring moved, changes only");
  if (mode == 2) {
    state.counters["drawn_share"] =
        drawn / (800.0 * 480.0) /
        static_cast<double>(std::max<std::int64_t>(1, state.iterations()));
  }
}
BENCHMARK(BM_DrawFocusRing)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// One Tab: the candidates found afresh (every pressable object's reach
// checked by hit tests) and the ring moved.
void BM_FocusTab(benchmark::State& state) {
  PlayingLevel1 game;
  for (auto _ : state) game.stage.focus().key(kh::FocusKey::Tab);
  state.counters["candidates"] = static_cast<double>(game.stage.focus().candidates(false).size());
}
BENCHMARK(BM_FocusTab)->Unit(benchmark::kMicrosecond);

// SAVE_FUN: the 17 keys into the store, then the file replaced atomically
// (written, synced, renamed, directory synced).
void BM_SaveFunToStorage(benchmark::State& state) {
  PlayingLevel1 game;
  for (auto _ : state) game.level->SAVE_FUN();
}
BENCHMARK(BM_SaveFunToStorage)->Unit(benchmark::kMicrosecond);

// The same 17 keys into the store's memory only.
void BM_SaveFunKeysOnly(benchmark::State& state) {
  PlayingLevel1 game;
  for (auto _ : state) game.level->writeSaveKeys();
}
BENCHMARK(BM_SaveFunKeysOnly)->Unit(benchmark::kMicrosecond);

}  // namespace
