// Cost of one frame step of the display runtime for stages of many clips:
// a quarter of them playing 24-frame loops with hooks on two frames, the
// rest holding still, a few with per-frame handlers.

#include <benchmark/benchmark.h>

#include <memory>

#include "kh/platform/runtime/clip.h"
#include "kh/platform/runtime/stage.h"

namespace {

std::shared_ptr<kh::Symbol> loopSymbol() {
  auto s = std::make_shared<kh::Symbol>();
  s->name = "Loop";
  s->frames = 24;
  s->labels = {{1, "a1"}, {12, "a2"}};
  return s;
}

void BM_FrameStep(benchmark::State& state) {
  const int clips = static_cast<int>(state.range(0));
  kh::Stage stage;
  auto sym = loopSymbol();
  int hookRuns = 0;
  // Groups of ten under one parent, as scenes hold their spots.
  kh::ClipRef group;
  for (int i = 0; i < clips; ++i) {
    if (i % 10 == 0) {
      group = std::make_shared<kh::Clip>();
      stage.root()->addChild(group);
    }
    auto c = std::make_shared<kh::Clip>(sym);
    group->addChild(c);
    if (i % 4 == 0) {
      c->bindLabelHooks({{"a1", {"LOOP_1", [&hookRuns] { ++hookRuns; }}},
                         {"a2", {"LOOP_2", [&hookRuns] { ++hookRuns; }}}});
    } else {
      c->stop();
    }
    if (i % 50 == 0) {
      c->addListener(kh::EventType::EnterFrame, "tick",
                     [&hookRuns](const kh::Event&) { ++hookRuns; });
    }
  }
  for (auto _ : state) {
    stage.advanceTo(stage.nextFrameUs());
  }
  benchmark::DoNotOptimize(hookRuns);
  state.SetItemsProcessed(state.iterations() * clips);
}
BENCHMARK(BM_FrameStep)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
