// frame_probe: measures frame steps of the whole game, headless. A play
// script brings the game to a state; then, optionally with every item of the
// live level in its panel and one of them dragged to and fro, the probe runs
// N frame steps, each also drawn with SDL's software renderer offscreen when
// asked (--draw: the whole stage each time; --changes: only what the step
// changed, as the window draws), and prints what one step cost.
//
//   frame_probe [--frames N] [--draw|--changes] [--drag] [--ads simulated] [--where PATH]...
//               SCRIPT
//
// --where prints the stage point at the centre of PATH (as in `press PATH`)
// once the script has run, for driving the game in a window from outside.
//
// Under valgrind, count only the steps (and the drawing) with
//   --toggle-collect='kh::Stage::step()' --toggle-collect='kh::OffscreenCanvas::draw(kh::Stage
//   const&)' (or --toggle-collect='kh::Renderer::drawChanges(kh::Stage const&, kh::Color)')
// and take the difference of two runs with different N, so the script's own
// steps cancel out.

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "kh/app/game.h"
#include "kh/app/headless_host.h"
#include "kh/engine/level_base.h"
#include "kh/platform/desktop/offscreen.h"
#include "kh/platform/script/script.h"

namespace {

using Clock = std::chrono::steady_clock;

double usSince(Clock::time_point t) {
  return std::chrono::duration<double, std::micro>(Clock::now() - t).count();
}

int countObjects(const kh::DisplayObject& o) {
  int n = 1;
  if (const kh::Clip* c = o.asClip()) {
    for (const auto& child : c->children()) n += countObjects(*child);
  }
  return n;
}

void report(const char* what, std::vector<double> us) {
  if (us.empty()) return;
  std::sort(us.begin(), us.end());
  const double mean = std::accumulate(us.begin(), us.end(), 0.0) / static_cast<double>(us.size());
  std::cout << what << ": mean " << mean << " us, median " << us[us.size() / 2] << " us, 95th "
            << us[us.size() * 95 / 100] << " us, max " << us.back() << " us (mean "
            << 100.0 * mean / 16667 << " % of a 16.7 ms frame)\n";
}

int usage() {
  std::cerr << "usage: frame_probe [--frames N] [--draw|--changes] [--drag] [--ads simulated] "
               "[--where PATH]... SCRIPT\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int frames = 300;
  bool draw = false;
  bool changes = false;
  bool drag = false;
  kh::app::Options options;
  options.headless = true;
  std::string script;
  std::vector<std::string> where;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--frames" && i + 1 < argc) {
      frames = std::max(0, std::atoi(argv[++i]));
    } else if (a == "--draw") {
      draw = true;
    } else if (a == "--changes") {
      draw = changes = true;
    } else if (a == "--where" && i + 1 < argc) {
      where.emplace_back(argv[++i]);
    } else if (a == "--drag") {
      drag = true;
    } else if (a == "--ads" && i + 1 < argc) {
      options.ads = std::string{argv[++i]} == "simulated" ? kh::app::AdsChoice::Simulated
                                                          : kh::app::AdsChoice::Absent;
    } else if (!a.empty() && a[0] != '-' && script.empty()) {
      script = a;
    } else {
      return usage();
    }
  }
  if (script.empty()) return usage();
  std::ifstream in{script};
  if (!in) {
    std::cerr << "frame_probe: cannot read " << script << "\n";
    return 2;
  }
  std::stringstream text;
  text << in.rdbuf();

  std::string pattern = (std::filesystem::temp_directory_path() / "kh-probe-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return 2;
  options.dataDir = pattern;
  try {
    const auto loadStart = Clock::now();
    const kh::app::Assets assets = kh::app::loadAssets(KH_SOURCE_ASSETS, {});
    std::cout << "assets loaded in " << usSince(loadStart) / 1000 << " ms\n";
    kh::app::HeadlessHost host{options, assets};
    kh::ScriptRunner runner{host, std::cout};
    if (runner.run(text.str()).failed != 0) return 1;

    for (const auto& path : where) {
      const kh::ObjectRef obj = runner.resolve(path);
      const kh::Rect b = obj ? kh::Stage::visibleStageBounds(*obj) : kh::Rect{};
      if (b.empty()) {
        std::cerr << "frame_probe: " << path << " is not shown\n";
        return 1;
      }
      std::cout << path << " " << std::lround(b.center().x) << " " << std::lround(b.center().y)
                << "\n";
    }

    kh::Stage& stage = host.stage();
    kh::engine::LevelBase* level = host.game().shell().liveLevel();
    if (drag) {
      if (!level) {
        std::cerr << "frame_probe: --drag needs a live level\n";
        return 1;
      }
      for (int i = 1; i <= level->GME_TOTAL; ++i) {
        level->OBJECTTAKE_ARR[i] = kh::engine::Table<int>({1});
        if (std::find(level->GME_ARRAY.begin(), level->GME_ARRAY.end(), i) ==
            level->GME_ARRAY.end()) {
          level->GME_ARRAY.insert(level->GME_ARRAY.begin(), i);
        }
      }
      level->OBJ_ARRANGE_FUN();
      // The newest item (on the first marker) has a use row; press it down.
      const kh::ClipRef slot = level->slotClip(level->GME_ARRAY.front());
      const kh::Rect b = kh::Stage::visibleStageBounds(*slot);
      stage.pointerMove(b.center().x, b.center().y);
      stage.pointerDown(b.center().x, b.center().y);
      host.advanceTo(stage.nextFrameUs());
      if (!level->PAN_PRESSED) {
        std::cerr << "frame_probe: no drag started on item " << level->GME_ARRAY.front() << "\n";
        return 1;
      }
    }
    std::cout << countObjects(*stage.root()) << " display objects on the stage"
              << (level ? ", level " + std::to_string(level->levelNumber()) + " at frame " +
                              std::to_string(level->GAME_LEVEL->currentFrame())
                        : std::string{})
              << "\n";

    std::unique_ptr<kh::OffscreenCanvas> canvas;
    if (draw) {
      canvas = std::make_unique<kh::OffscreenCanvas>(800, 480);
      if (changes) {
        canvas->clear({0, 0, 0, 255});
        (void)canvas->renderer().drawChanges(stage, {0, 0, 0, 255});
      }
    }
    double drawnShare = 0;
    std::vector<double> stepUs, drawUs;
    for (int i = 0; i < frames; ++i) {
      if (drag) {
        // To and fro across the middle of the scene, as a finger does.
        const double x = 300 + 200 * ((i / 15) % 2 == 0 ? (i % 15) / 15.0 : 1 - (i % 15) / 15.0);
        stage.pointerMove(x, 240);
      }
      const auto t0 = Clock::now();
      host.advanceTo(stage.nextFrameUs());
      stepUs.push_back(usSince(t0));
      if (canvas) {
        const auto t1 = Clock::now();
        if (changes) {
          double area = 0;
          for (const kh::Rect& r : canvas->renderer().drawChanges(stage, {0, 0, 0, 255})) {
            area += r.w * r.h;
          }
          drawnShare += area / (800.0 * 480.0);
        } else {
          canvas->clear({0, 0, 0, 255});
          canvas->draw(stage);
        }
        drawUs.push_back(usSince(t1));
      }
    }
    if (drag && !level->PAN_PRESSED) std::cerr << "frame_probe: the drag was cancelled\n";
    std::cout << frames << " frame steps\n";
    report("frame step", stepUs);
    report("drawing", drawUs);
    if (changes && frames > 0) {
      std::cout << "drawn: " << 100.0 * drawnShare / frames << " % of the stage per step\n";
    }
  } catch (const std::exception& e) {
    std::cerr << "frame_probe: " << e.what() << "\n";
    return 2;
  }
  std::error_code ec;
  std::filesystem::remove_all(pattern, ec);
  return 0;
}
