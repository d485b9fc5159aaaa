#include "kh/platform/web/web_backend.h"

#include <emscripten.h>

#include <algorithm>
#include <array>
#include <functional>
#include <utility>

#include "kh/platform/backend/game_clock.h"
#include "kh/platform/runtime/cursor_watch.h"
#include "kh/platform/runtime/stage.h"
#include "kh/platform/web/canvas_renderer.h"
#include "kh/platform/web/web_services.h"

namespace kh {

namespace {

// Event codes shared with the page's listeners below.
enum Code : int {
  kDown = 1,
  kMove = 2,
  kUp = 3,
  kKeyBack = 4,
  kKeyMenu = 5,
  kVisible = 6,
  kFocusKey = 7,  // x: the FocusKey, in the order the enum lists them
  kBackOut = 8,
  kReveal = 9
};

// Installs the listeners and the page's loop. Pointer positions are turned
// into stage units at once (the canvas covers the stage both ways); events
// queue as [code, x, y] until the next pumpEvents takes them.
//
// The loop: tick runs a turn (kh_web_turn) on an animation frame and asks
// for the next frame, unless the turn asked to rest (restMs): then a timeout
// (the alarm) asks for it later. wake() ends a rest at once, keeping the
// time it came (wokeAt) for the next turn; every listener that gives the
// game something calls it.
// clang-format off
EM_JS(void, kh_web_listen, (const char* canvasId), {
  var canvas = document.getElementById(UTF8ToString(canvasId));
  var st = {
    canvas : canvas,
    queue : [],
    primary : null,
    lastX : 0,
    lastY : 0,
    hidden : document.hidden,
    cursor : "",
    second : null,
    revealTimer : null,
    revealed : false,
    running : false,
    raf : 0,
    timer : 0,
    inTurn : false,
    wokenInTurn : false,
    restMs : 0,
    wokeAt : -1
  };
  Module.khWeb = st;
  st.tick = function() {
    st.raf = 0;
    if (!st.running) return;
    st.restMs = 0;
    st.wokenInTurn = false;
    st.inTurn = true;
    try {
      _kh_web_turn();
    } finally {
      st.inTurn = false;
    }
    if (!st.running || st.raf || st.timer) return;
    if (st.restMs > 0 && !st.wokenInTurn) {
      st.timer = setTimeout(st.alarm, st.restMs);
    } else {
      st.raf = requestAnimationFrame(st.tick);
    }
  };
  st.alarm = function() {
    st.timer = 0;
    if (st.running && !st.raf) st.raf = requestAnimationFrame(st.tick);
  };
  st.wake = function() {
    if (st.wokeAt < 0) st.wokeAt = performance.now();
    if (st.inTurn) {
      st.wokenInTurn = true;
      return;
    }
    if (st.timer) {
      clearTimeout(st.timer);
      st.timer = 0;
    }
    if (st.running && !st.raf) st.raf = requestAnimationFrame(st.tick);
  };
  st.push = function() {
    Array.prototype.push.apply(st.queue, arguments);
    st.wake();
  };
  st.focusKeys = { ArrowLeft : 2, ArrowRight : 3, ArrowUp : 4, ArrowDown : 5, Enter : 6, " " : 6 };
  st.armed = false;
  var arm = function() {
    if (st.armed) return;
    try { history.pushState({ keyhole: 1 }, ""); st.armed = true; } catch (err) {}
  };
  var fill = function() {
    var d = document.documentElement;
    if (st.filled || document.fullscreenElement || !d.requestFullscreen) return;
    st.filled = true;
    d.requestFullscreen({ navigationUI: "hide" }).then(function() {
      if (screen.orientation && screen.orientation.lock) return screen.orientation.lock("landscape");
    }).catch(function() {});
  };
  var toStage = function(e) {
    var r = canvas.getBoundingClientRect();
    var x = r.width > 0 ? (e.clientX - r.left) * 800 / r.width : 0;
    var y = r.height > 0 ? (e.clientY - r.top) * 480 / r.height : 0;
    st.lastX = x;
    st.lastY = y;
    return [ x, y ];
  };
  canvas.addEventListener(
      "pointerdown", function(e) {
        if (e.pointerType === "mouse" && e.button === 2) {
          if (st.primary === null) st.push(8, 0, 0);
          e.preventDefault();
          return;
        }
        if (e.pointerType === "touch" && st.primary !== null && st.second === null) {
          st.second = e.pointerId;
          st.revealTimer = setTimeout(function() {
            st.revealTimer = null;
            st.revealed = true;
            st.push(9, 0, 0);
          }, 500);
          return;
        }
        if (!e.isPrimary || st.primary !== null) return;
        if (e.pointerType === "mouse" && e.button !== 0) return;
        st.primary = e.pointerId;
        try {
          canvas.setPointerCapture(e.pointerId);
        } catch (err) {
        }
        var p = toStage(e);
        st.push(2, p[0], p[1], 1, p[0], p[1]);
        canvas.focus();
        arm();
        if (e.pointerType === "touch") fill();
        e.preventDefault();
      });
  canvas.addEventListener(
      "pointermove", function(e) {
        if (st.primary === null ? e.pointerType !== "mouse" : e.pointerId !== st.primary) return;
        var p = toStage(e);
        st.push(2, p[0], p[1]);
      });
  var end = function(e) {
    if (e.pointerId === st.second || e.pointerId === st.primary) {
      if (st.revealTimer !== null) clearTimeout(st.revealTimer);
      st.revealTimer = null;
      st.second = null;
    }
    if (e.pointerId !== st.primary) return;
    st.primary = null;
    var p = e.type === "pointercancel" ? [ st.lastX, st.lastY ] : toStage(e);
    if (st.revealed) p = [ -1000, -1000 ];
    st.revealed = false;
    st.push(3, p[0], p[1]);
  };
  canvas.addEventListener("pointerup", end);
  canvas.addEventListener("pointercancel", end);
  canvas.addEventListener(
      "contextmenu", function(e) { e.preventDefault(); });
  window.addEventListener(
      "keydown", function(e) {
        if (e.repeat) return;
        if (e.key === "Escape") {
          st.push(4, 0, 0);
          e.preventDefault();
        } else if (e.key === "ContextMenu") {
          st.push(5, 0, 0);
          e.preventDefault();
        } else if (e.key === "Tab") {
          st.push(7, e.shiftKey ? 1 : 0, 0);
          e.preventDefault();
        } else if (e.key in st.focusKeys) {
          st.push(7, st.focusKeys[e.key], 0);
          e.preventDefault();
        } else if (e.key === "Backspace") {
          st.push(8, 0, 0);
          e.preventDefault();
        } else if (e.key === "h" || e.key === "H") {
          st.push(9, 0, 0);
        }
      });
  var hide = function() {
    if (st.hidden) return;
    st.hidden = true;
    _kh_web_page_hidden();
    st.wake();
  };
  document.addEventListener(
      "visibilitychange", function() {
        if (document.hidden) {
          hide();
        } else if (st.hidden) {
          st.hidden = false;
          st.push(6, 0, 0);
        }
      });
  window.addEventListener("pagehide", hide);
  window.addEventListener("resize", st.wake);
  window.addEventListener("online", st.wake);
  window.addEventListener("offline", st.wake);
  window.addEventListener("popstate", function() {
    if (!st.armed) return;
    st.armed = false;
    st.push(4, 0, 0);
  });
});
// clang-format on

// clang-format off
EM_JS(int, kh_web_take_events, (double* out, int capacity), {
  var q = Module.khWeb.queue;
  var n = Math.min(q.length, capacity - capacity % 3);
  for (var i = 0; i < n; i++) HEAPF64[(out >> 3) + i] = q[i];
  q.splice(0, n);
  return n;
});
// clang-format on

// clang-format off
EM_JS(int, kh_web_page_is_hidden, (), { return Module.khWeb.hidden ? 1 : 0; });
// clang-format on

// clang-format off
EM_JS(void, kh_web_loop_run, (int on), {
  var st = Module.khWeb;
  st.running = on !== 0;
  if (st.running) {
    if (!st.raf) st.raf = requestAnimationFrame(st.tick);
    return;
  }
  if (st.raf) cancelAnimationFrame(st.raf);
  if (st.timer) clearTimeout(st.timer);
  st.raf = 0;
  st.timer = 0;
});
// clang-format on

// clang-format off
EM_JS(void, kh_web_rest, (double ms), { Module.khWeb.restMs = ms; });
// clang-format on

// When the page's wake() was first called since the last call, in ms on
// the page's clock (performance.now); -1 for not since.
// clang-format off
EM_JS(double, kh_web_take_wake, (), {
  var st = Module.khWeb;
  var t = st.wokeAt;
  st.wokeAt = -1;
  return t;
});
// clang-format on

// clang-format off
EM_JS(void, kh_web_set_cursor, (int hand), {
  var want = hand ? "pointer" : "default";
  if (Module.khWeb.cursor !== want) {
    Module.khWeb.cursor = want;
    Module.khWeb.canvas.style.cursor = want;
  }
});
// clang-format on

// clang-format off
EM_JS(void, kh_web_frame_drawn, (double count), {
  var k = window.keyhole || (window.keyhole = {});
  if (!k.firstFrameMs) k.firstFrameMs = performance.now();
  k.framesDrawn = count;
  if (count === 1) {
    var l = document.getElementById("loading");
    if (l) l.remove();
  }
});
// clang-format on

std::int64_t realNowUs() { return static_cast<std::int64_t>(emscripten_get_now() * 1000.0); }

// A rest shorter than about one animation frame is not worth a timeout.
constexpr std::int64_t kShortestRestUs = 20'000;

}  // namespace

struct WebBackend::Impl {
  Impl(Application& a, std::string id) : app{a}, canvasId{std::move(id)}, renderer{canvasId} {}

  Application& app;
  std::string canvasId;
  CanvasRenderer renderer;
  GameClock clock;
  bool clockStarted{false};
  bool drawnOnce{false};
  std::uint64_t checkedAtFrame{~0ull};
  std::uint64_t framesDrawn{0};
  bool active{true};
  std::function<void()> turn;
  std::uint64_t rests{0};
  std::int64_t restEndUs{-1};  // real time the loop rests until, -1 when awake
  CursorWatch cursorWatch;
  bool handCursor{false};
  bool picturesLoading{false};  // pictures were left to decode at the last present

  void pump(Stage& stage) {
    renderer.turnStarted();
    const std::int64_t real = realNowUs();
    const double wokeMs = kh_web_take_wake();
    if (!clockStarted) {
      clock.start(real);
      clockStarted = true;
      // A phone activates the app as it starts; a page shown at once does
      // the same (a hidden one when it is first shown).
      if (active) {
        Application* a = &app;
        stage.post([a] { a->sendActivate(); });
      }
    } else {
      const auto wokeUs = static_cast<std::int64_t>(wokeMs * 1000.0);
      // Game time runs on through a rest, up to its end or the page's call
      // that ended it (a hidden page wakes the loop as it hides): only what
      // came after is a jump.
      if (restEndUs >= 0) clock.restUntil(wokeMs >= 0 ? std::min(restEndUs, wokeUs) : restEndUs);
      clock.update(real);
      if (wokeMs >= 0) catchUp(stage, real, wokeUs);
    }
    restEndUs = -1;
    std::array<double, 3 * 64> buf{};
    for (;;) {
      const int n = kh_web_take_events(buf.data(), static_cast<int>(buf.size()));
      for (int i = 0; i + 2 < n; i += 3)
        handle(stage, static_cast<int>(buf[i]), buf[i + 1], buf[i + 2]);
      if (n < static_cast<int>(buf.size())) break;
    }
    if (app.networkFd() < 0 && pendingNetwork()) {
      Application* a = &app;
      stage.post([a] { a->pollNetwork(); });
    }
  }

  static bool pendingNetwork();

  // The input that ended a rest came at real time `wokeUs`: a resting stage
  // counts its steps up to then (Stage::catchUpTo).
  void catchUp(Stage& stage, std::int64_t realUs, std::int64_t wokeUs) {
    stage.catchUpTo(clock.nowUs() - std::max<std::int64_t>(0, realUs - wokeUs));
  }

  void waitUntil(std::int64_t gameUs) {
    // While pictures decode, a frame waits for them or one decoded since
    // is to be drawn, the loop turns on every animation frame.
    if (!clockStarted || picturesLoading || renderer.frameWaiting() || renderer.wantsRedraw()) {
      return;
    }
    const std::int64_t now = realNowUs();
    const std::int64_t left = clock.realAt(gameUs) - now;
    if (left < kShortestRestUs) return;
    ++rests;
    restEndUs = now + left;
    kh_web_rest(static_cast<double>(left) / 1000.0);
  }

  void updateCursor(const Stage& stage) {
    if (!cursorWatch.due(stage)) return;
    const bool hand = stage.wantsHandCursor();
    if (hand == handCursor) return;
    handCursor = hand;
    kh_web_set_cursor(hand ? 1 : 0);
  }

  void handle(Stage& stage, int code, double x, double y) {
    Application* a = &app;
    switch (code) {
      case kDown:
        stage.pointerDown(x, y);
        break;
      case kMove:
        stage.pointerMove(x, y);
        break;
      case kUp:
        stage.pointerUp(x, y);
        break;
      case kKeyBack:
        stage.post([a] { a->sendKey(AppKey::Back); });
        break;
      case kKeyMenu:
        stage.post([a] { a->sendKey(AppKey::Menu); });
        break;
      case kFocusKey:
        if (x >= 0 && x <= static_cast<double>(FocusKey::Enter)) {
          stage.focus().key(static_cast<FocusKey>(static_cast<int>(x)));
        }
        break;
      case kBackOut:
        stage.focus().backOut();
        break;
      case kReveal:
        stage.focus().reveal();
        break;
      case kVisible:
        if (!active) {
          active = true;
          stage.post([a] { a->sendActivate(); });
        }
        break;
      default:
        break;
    }
  }

  void hidden() {
    if (!active) return;
    active = false;
    app.sendDeactivate();
  }

  void present(const Stage& stage) {
    updateCursor(stage);
    picturesLoading = false;
    if (kh_web_page_is_hidden() != 0) return;
    picturesLoading = renderer.loadPictures();
    const bool resized = renderer.fitCanvas();
    const bool decoded = renderer.wantsRedraw();
    const bool all = !drawnOnce || resized || decoded;
    if (!all && stage.frameCount() == checkedAtFrame && !renderer.frameWaiting()) return;
    checkedAtFrame = stage.frameCount();
    if (all) renderer.invalidate();
    drawnOnce = true;
    if (!renderer.draw(stage)) return;
    ++framesDrawn;
    cursorWatch.pictureChanged();
    kh_web_frame_drawn(static_cast<double>(framesDrawn));
  }
};

namespace {
WebBackend* liveBackend = nullptr;
// The turn of the running loop, if any.
const std::function<void()>* liveTurn = nullptr;

// clang-format off
EM_JS(int, kh_web_network_pending, (), { return Module.khNet && Module.khNet.changed ? 1 : 0; });
// clang-format on
}  // namespace

bool WebBackend::Impl::pendingNetwork() { return kh_web_network_pending() != 0; }

WebBackend::WebBackend(Application& application, std::string canvasId)
    : impl_{std::make_unique<Impl>(application, std::move(canvasId))} {
  liveBackend = this;
  kh_web_listen(impl_->canvasId.c_str());
  impl_->active = kh_web_page_is_hidden() == 0;
  application.setScreenAwakeHandler(holdWakeLock);
}

WebBackend::~WebBackend() {
  stop();
  impl_->app.setScreenAwakeHandler({});
  if (liveBackend == this) liveBackend = nullptr;
}

std::int64_t WebBackend::nowUs() const { return impl_->clock.nowUs(); }
void WebBackend::pumpEvents(Stage& stage) { impl_->pump(stage); }
void WebBackend::present(const Stage& stage) { impl_->present(stage); }
std::uint64_t WebBackend::framesDrawn() const { return impl_->framesDrawn; }
void WebBackend::waitUntil(std::int64_t timeUs) { impl_->waitUntil(timeUs); }
std::uint64_t WebBackend::rests() const { return impl_->rests; }

void WebBackend::run(std::function<void()> turn) {
  impl_->turn = std::move(turn);
  liveTurn = &impl_->turn;
  kh_web_loop_run(1);
}

void WebBackend::stop() {
  kh_web_loop_run(0);
  if (liveTurn == &impl_->turn) liveTurn = nullptr;
}
void WebBackend::pageHidden() { impl_->hidden(); }

std::string WebBackend::screenshot(const Stage&, const std::string&) {
  return "screenshots are taken by the browser in the web build";
}

}  // namespace kh

// Called by the page's visibility listener while the page is being hidden.
extern "C" EMSCRIPTEN_KEEPALIVE void kh_web_page_hidden() {
  if (kh::liveBackend != nullptr) kh::liveBackend->pageHidden();
}

// One turn of the page's loop, called by its animation-frame callback.
extern "C" EMSCRIPTEN_KEEPALIVE void kh_web_turn() {
  if (kh::liveTurn != nullptr && *kh::liveTurn) (*kh::liveTurn)();
}
