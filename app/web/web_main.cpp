// The game in the browser: the same Game as the desktop's, on the page's
// canvas, with the browser's clock, storage, network, tabs and audio.
//
// Options come from the page address's query, the same words as the
// desktop's flags: ?ads=simulated, ?network=down, ?mute.
//
// For tests and tools the page gets `window.keyhole`: query(WHAT) gives what
// a play script's `print WHAT` shows (null for none), where(PATH) the stage
// point [x, y] a play script's `press PATH` would press (null for none);
// stats() the main loop's cost so far; framesDrawn and firstFrameMs come
// from the backend.
//
// The loop turns on animation frames while the stage has something to do;
// while its steps would only count themselves it rests until the next timer
// or the page's next input, as the window's loop sleeps (WebBackend::run).

#include <emscripten.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kh/app/game.h"
#include "kh/app/options.h"
#include "kh/platform/script/script.h"
#include "kh/platform/services/application.h"
#include "kh/platform/web/web_backend.h"
#include "kh/platform/web/web_services.h"

namespace {

using namespace kh;
using namespace kh::app;

// Where the packed files and the stores live in the page's file space: the
// stores' paths become their localStorage keys ("keyhole/Game01.json").
constexpr const char* kAssetsDir = "/assets";
constexpr const char* kDataDir = "/keyhole";

// The longest the loop rests with nothing to do: whatever in the page ends
// a rest wakes the loop at once; this is only a backstop.
constexpr std::int64_t kLongestRestUs = 1'000'000;

// The query's words as command-line flags; only the options that mean
// something in a page.
// clang-format off
EM_JS(char*, kh_web_query_args, (), {
  var out = [];
  var p = new URLSearchParams(window.location.search);
  [ "ads", "network" ].forEach(function(k) {
    if (p.has(k)) {
      out.push("--" + k, p.get(k));
    }
  });
  if (p.has("mute")) out.push("--mute");
  var s = out.join("\n");
  var n = lengthBytesUTF8(s) + 1;
  var m = _malloc(n);
  stringToUTF8(s, m, n);
  return m;
});
// clang-format on

// clang-format off
EM_JS(void, kh_web_expose, (), {
  var k = window.keyhole || (window.keyhole = {});
  var str = function(p) {
    if (!p) return null;
    var s = UTF8ToString(p);
    _free(p);
    return s;
  };
  k.query = function(what) {
    return str(ccall("kh_web_query", "number", ["string"], [String(what)]));
  };
  k.where = function(path) {
    var s = str(ccall("kh_web_where", "number", ["string"], [String(path)]));
    return s === null ? null : s.split(",").map(Number);
  };
  k.stats = function() { return JSON.parse(str(ccall("kh_web_stats", "number", [], []))); };
  k.ready = true;
});
// clang-format on

// clang-format off
EM_JS(void, kh_web_show_end, (const char* text), {
  var d = document.createElement("div");
  d.id = "ended";
  d.textContent = UTF8ToString(text);
  d.style.cssText =
      "position:fixed;inset:0;display:flex;align-items:center;justify-content:center;" +
      "background:rgba(0,0,0,0.8);color:#eee;font:20px 'DejaVu Sans',sans-serif;cursor:pointer";
  d.addEventListener(
      "click", function() { window.location.reload(); });
  document.body.appendChild(d);
});
// clang-format on

std::vector<std::string> splitLines(const std::string& s) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < s.size()) {
    const std::size_t end = std::min(s.find('\n', start), s.size());
    out.push_back(s.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// The live game as a play script sees it, for the page's query functions.
// It only answers questions: the page's real input drives the game.
class PageHost : public ScriptHost {
 public:
  PageHost(Game& game, Browser& browser, RecordingSound& sound)
      : game_{game}, browser_{browser}, sound_{sound} {}
  Stage& stage() override { return game_.stage(); }
  ClipRef rootClip() override { return game_.rootClip(); }
  ClipRef levelClip() override { return game_.levelClip(); }
  ObjectRef itemSlot(int item) override {
    ClipRef level = game_.levelClip();
    return level ? level->find("PAN_MC.CONT_MC.md" + std::to_string(item)) : nullptr;
  }
  void advanceTo(std::int64_t) override {}
  std::optional<std::string> fact(std::string_view what, std::string_view arg) override {
    if (auto v = serviceFact(what, arg, browser_, sound_, game_.services().dataDir)) return v;
    return game_.fact(what, arg);
  }
  std::string act(std::string_view, std::string_view) override {
    return "the page's own input drives the game";
  }
  bool hasQuit() override { return game_.services().application->hasQuit(); }

 private:
  Game& game_;
  Browser& browser_;
  RecordingSound& sound_;
};

struct WebGame {
  Options options;
  Assets assets;
  std::unique_ptr<WebSound> sound;
  std::unique_ptr<WebBrowser> browser;
  std::unique_ptr<NetworkState> network;
  std::unique_ptr<Application> application;
  std::unique_ptr<Game> game;
  std::unique_ptr<WebBackend> backend;
  std::unique_ptr<PageHost> host;
  std::unique_ptr<ScriptRunner> runner;
  bool ended{false};
  // Loop turns and their cost (input, frame steps, drawing), for stats().
  std::uint64_t turns{0};
  double totalMs{0};
  double maxMs{0};
  double lastTurnAtMs{0};  // on the page's clock (performance.now)
};

WebGame* live = nullptr;

char* copyOut(const std::string& s) {
  char* p = static_cast<char*>(std::malloc(s.size() + 1));
  if (p != nullptr) std::memcpy(p, s.c_str(), s.size() + 1);
  return p;
}

void frame(WebGame& w) {
  if (w.ended) return;
  const double start = emscripten_get_now();
  w.lastTurnAtMs = start;
  Stage& stage = w.game->stage();
  runFrame(stage, *w.backend);
  if (w.application->hasQuit()) {
    w.ended = true;
    w.backend->stop();
    kh_web_show_end("Keyhole has closed. Tap to play again.");
  } else {
    const std::int64_t busy = stage.nextBusyUs();
    const std::int64_t latest = w.backend->nowUs() + kLongestRestUs;
    w.backend->waitUntil(busy < 0 ? latest : std::min(busy, latest));
  }
  const double ms = emscripten_get_now() - start;
  ++w.turns;
  w.totalMs += ms;
  w.maxMs = std::max(w.maxMs, ms);
}

}  // namespace

extern "C" {

// `print WHAT`'s value, malloc'ed for the page (which frees it); null for none.
EMSCRIPTEN_KEEPALIVE char* kh_web_query(const char* what) {
  if (live == nullptr || what == nullptr) return nullptr;
  const std::optional<std::string> v = live->runner->value(what);
  return v ? copyOut(*v) : nullptr;
}

// "x,y": where `press PATH` would press, in stage units; null for nowhere.
EMSCRIPTEN_KEEPALIVE char* kh_web_where(const char* path) {
  if (live == nullptr || path == nullptr) return nullptr;
  const std::optional<Point> p = live->runner->pressPoint(path);
  if (!p) return nullptr;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f,%.2f", p->x, p->y);
  return copyOut(buf);
}

// The loop's cost so far: {"turns":N,"totalMs":X,"meanMs":X,"maxMs":X,
// "turnAtMs":X,"drawn":N,"rests":N,"steps":N,"stageUs":N}: turns, their
// time and when the last one began (performance.now), frames drawn, rests
// taken, and the stage's frame steps and clock as that turn left them.
EMSCRIPTEN_KEEPALIVE char* kh_web_stats() {
  if (live == nullptr) return nullptr;
  const Stage& stage = live->game->stage();
  char buf[320];
  std::snprintf(
      buf, sizeof buf,
      "{\"turns\":%llu,\"totalMs\":%.4f,\"meanMs\":%.4f,\"maxMs\":%.4f,"
      "\"turnAtMs\":%.3f,\"drawn\":%llu,\"rests\":%llu,\"steps\":%llu,"
      "\"stageUs\":%lld}",
      static_cast<unsigned long long>(live->turns), live->totalMs,
      live->turns > 0 ? live->totalMs / static_cast<double>(live->turns) : 0.0, live->maxMs,
      live->lastTurnAtMs, static_cast<unsigned long long>(live->backend->framesDrawn()),
      static_cast<unsigned long long>(live->backend->rests()),
      static_cast<unsigned long long>(stage.frameCount()), static_cast<long long>(stage.nowUs()));
  return copyOut(buf);
}

}  // extern "C"

int main() {
  static WebGame w;  // lives as long as the page
  try {
    char* raw = kh_web_query_args();
    const std::vector<std::string> args = splitLines(raw != nullptr ? raw : "");
    std::free(raw);
    const ParsedOptions parsed = parseOptions(args);
    if (!parsed.error.empty()) std::fprintf(stderr, "keyhole: %s\n", parsed.error.c_str());
    w.options = parsed.error.empty() ? parsed.options : Options{};
    w.assets = loadAssets(kAssetsDir, std::string(kDataDir) + "/settings.ini");

    w.sound = std::make_unique<WebSound>(w.options.mute ? Mute::On : Mute::Off);
    w.browser = std::make_unique<WebBrowser>(kAssetsDir);
    if (w.options.network == NetworkChoice::System) {
      w.network = std::make_unique<WebNetwork>();
    } else {
      // A fixed network, for trying the no-connection paths in a page.
      w.network = std::make_unique<ScriptedNetwork>(
          w.options.network == NetworkChoice::Down ? Connection::Offline : Connection::Online);
    }
    w.application = std::make_unique<Application>(*w.network);

    Services services;
    services.sound = w.sound.get();
    services.browser = w.browser.get();
    services.application = w.application.get();
    services.adMode = w.options.ads == AdsChoice::Simulated ? AdMode::Simulated : AdMode::Absent;
    services.dataDir = kDataDir;
    w.game = std::make_unique<Game>(w.assets, services);
    w.backend = std::make_unique<WebBackend>(*w.application);
    w.host = std::make_unique<PageHost>(*w.game, *w.browser, *w.sound);
    w.runner = std::make_unique<ScriptRunner>(*w.host, std::cout);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "keyhole: %s\n", e.what());
    kh_web_show_end((std::string("Keyhole could not start: ") + e.what()).c_str());
    return 1;
  }
  live = &w;
  kh_web_expose();
  w.backend->run([] { frame(w); });
  emscripten_exit_with_live_runtime();
}
