/*
 * Checks the SDL window backend, the game clock it runs on, and the whole game in a window. The
 * window tests share a fixture that owns an application, a stage and a backend: push() puts
 * made-up events in SDL's queue, pumpEvents() hands them to the stage, advanceTo() runs one frame
 * step and present() draws. Several tests stop between those calls, because what a key or a close
 * request does belongs to the frame step and not to the pump. The last test instead forks an X
 * server and then its own binary, and judges the game by how it exits.
 */
#include "kh/platform/desktop/sdl_window.h"

#include <SDL.h>
#include <SDL_image.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kh/app/game.h"
#include "kh/app/window_run.h"
#include "kh/platform/backend/game_clock.h"
#include "kh/platform/runtime/clip.h"
#include "kh/platform/runtime/display_object.h"
#include "kh/platform/runtime/stage.h"
#include "kh/platform/services/application.h"
#include "temp_dir.h"

namespace kh {
namespace {

using namespace std::chrono_literals;

// A reading adds its distance from the one before to game time, but at most 250'000 us. In the
// third case 33'000 counts whole and the ten-second stop as 250'000, which makes 283'000. The cap
// works per reading: two stops with a 10'000 step between give 250'000 + 10'000 + 250'000 =
// 510'000. A reading that goes back adds nothing and becomes the new base, so 100'000, 50'000,
// 80'000 ends at 100'000 + 30'000.
TEST(GameClock, FollowsRealTimeButCapsJumps) {
  struct Case {
    const char* what;
    std::vector<std::int64_t> readings;  // real microseconds, the first one starts the clock
    std::int64_t gameUs;                 // game time after the last reading
  };
  const Case cases[] = {
      {"steady turns", {1'000'000, 1'033'000, 1'066'000, 1'100'000}, 100'000},
      {"a jump at the cap counts whole", {0, 250'000}, 250'000},
      {"a long stop counts as the cap", {0, 33'000, 10'033'000}, 283'000},
      {"time after a stop runs on normally", {0, 10'000'000, 10'050'000}, 300'000},
      {"two stops", {0, 5'000'000, 5'010'000, 9'000'000}, 510'000},
      {"a reading back in time holds game time", {0, 100'000, 50'000, 80'000}, 130'000},
  };
  for (const Case& c : cases) {
    GameClock clock;
    clock.start(c.readings.front());
    for (std::size_t i = 1; i < c.readings.size(); ++i) clock.update(c.readings[i]);
    EXPECT_EQ(clock.nowUs(), c.gameUs) << c.what;
    // The way back to real time takes the cuts into account: after the two stops, game time
    // 510'000 is the real reading 9'000'000.
    EXPECT_EQ(clock.realAt(clock.nowUs()), c.readings.back()) << c.what;
  }
}

// A picture of `w` x `h` filled with `fill`, at x, y.
std::shared_ptr<Graphic> picture(double x, double y, double w, double h, const char* fill) {
  auto svg = std::make_shared<SvgPicture>();
  svg->width = w;
  svg->height = h;
  svg->source = "test";
  svg->svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(w) +
             "\" height=\"" + std::to_string(h) + "\"><rect width=\"" + std::to_string(w) +
             "\" height=\"" + std::to_string(h) + "\" fill=\"" + fill + "\"/></svg>";
  // From here on the picture is shared as const, so its size and text have to be set before this
  // line.
  auto g = std::make_shared<Graphic>(std::shared_ptr<const SvgPicture>(svg));
  g->x = x;
  g->y = y;
  return g;
}

// x and y are window pixels, not stage units. `which` tells a real mouse from SDL_TOUCH_MOUSEID,
// the ID on mouse events that SDL makes from a touch. The window ID stays zero until push() sets
// it.
SDL_Event mouseButton(Uint32 type, int x, int y, Uint32 which = 0) {
  SDL_Event e{};
  e.type = type;
  e.button.which = which;
  e.button.button = SDL_BUTTON_LEFT;
  e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
  e.button.clicks = 1;
  e.button.x = x;
  e.button.y = y;
  return e;
}

// x and y are fractions of the window, as SDL reports touches: 0.25 in a window 1600 wide is pixel
// 400. SDL_MOUSE_TOUCHID as `touch` marks a finger event made from the mouse.
SDL_Event finger(Uint32 type, SDL_TouchID touch, SDL_FingerID id, float x, float y) {
  SDL_Event e{};
  e.type = type;
  e.tfinger.touchId = touch;
  e.tfinger.fingerId = id;
  e.tfinger.x = x;
  e.tfinger.y = y;
  e.tfinger.pressure = 1;
  return e;
}

// `repeat` is nonzero for the events a held key goes on sending; those must not become application
// keys.
SDL_Event keyDown(SDL_Keycode sym, Uint16 mod = KMOD_NONE, Uint8 repeat = 0) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.state = SDL_PRESSED;
  e.key.repeat = repeat;
  e.key.keysym.sym = sym;
  e.key.keysym.mod = mod;
  return e;
}

SDL_Event windowEvent(Uint8 event) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = event;
  return e;
}

SDL_Event plainEvent(Uint32 type) {
  SDL_Event e{};
  e.type = type;
  return e;
}

// A real SDL window on a driver that needs no display. The stage carries one
// clip over the whole stage that records where presses land.
class SdlWindow : public ::testing::Test {
 protected:
  // Leaves the test with a live window and empty records. When a driver fails, the backend's
  // constructor throws; the reason is kept and the next driver tried. With none left the test is
  // skipped: its body does not run, but TearDown() still does and meets a null backend_.
  void SetUp() override {
    // The test environment names the dummy driver; the offscreen one makes
    // real windows too, so it is tried first.
    for (const char* driver : {"offscreen", "dummy"}) {
      // Override priority makes the hint win over the SDL_VIDEODRIVER environment variable.
      SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, driver, SDL_HINT_OVERRIDE);
      try {
        backend_ =
            std::make_unique<SdlWindowBackend>(app_, WindowConfig{.render = RenderPath::Software});
        break;
      } catch (const std::exception& e) {
        why_ += std::string(driver) + ": " + e.what() + "; ";
      }
    }
    if (!backend_) GTEST_SKIP() << "no SDL video driver makes windows here (" << why_ << ")";
    // The black fill is also the background that the drawing test expects to read beside its red
    // picture.
    target_ = std::make_shared<Clip>();
    target_->addChild(picture(0, 0, Stage::kWidth, Stage::kHeight, "#000000"));
    target_->addListener(EventType::PressDown, "test",
                         [this](const Event& e) { downs_.push_back(e.stagePos); });
    target_->addListener(EventType::Press, "test", [this](const Event&) { ++presses_; });
    stage_.root()->addChild(target_);
    for (AppEventType type : {AppEventType::Activate, AppEventType::Deactivate}) {
      app_.addListener(type, "test", [this](AppEvent& e) {
        lifecycle_ += e.type() == AppEventType::Activate ? "A" : "D";
      });
    }
    // preventDefault() keeps Back from quitting the application, so a test can send it and go on.
    // The key test removes this listener to see that default.
    app_.addListener(AppEventType::KeyDown, "test", [this](AppEvent& e) {
      keys_.push_back(e.key());
      e.preventDefault();
    });
    turn();  // the window's own start-up events
    downs_.clear();
    // Moved aside rather than dropped, because the lifecycle test checks what start-up sent.
    startLifecycle_ = lifecycle_;
    lifecycle_.clear();
  }

  // The window goes first, while app_ and stage_ still exist. Without the hint's reset the chosen
  // driver would carry over to later tests in this process.
  void TearDown() override {
    backend_.reset();
    SDL_ResetHint(SDL_HINT_VIDEODRIVER);
  }

  // Fills in what the event builders leave out. A failed assertion returns from push() alone, so
  // the test body goes on after it. SDL_PushEvent gives 1 when the event was queued and 0 when a
  // filter dropped it.
  void push(SDL_Event e) {
    e.common.timestamp = SDL_GetTicks();
    if (e.type == SDL_WINDOWEVENT) e.window.windowID = SDL_GetWindowID(backend_->window());
    if (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) {
      e.button.windowID = SDL_GetWindowID(backend_->window());
    }
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
  }
  // One loop turn on the stage's virtual clock: events, one frame step, drawing.
  void turn() {
    backend_->pumpEvents(stage_);
    stage_.advanceTo(stage_.nextFrameUs());
    backend_->present(stage_);
  }
  // The size is read back because a driver may adjust it, and the positions the tests expect hold
  // for the exact size.
  void resize(int w, int h) {
    SDL_SetWindowSize(backend_->window(), w, h);
    int got_w = 0, got_h = 0;
    SDL_GetWindowSize(backend_->window(), &got_w, &got_h);
    ASSERT_EQ(got_w, w);
    ASSERT_EQ(got_h, h);
  }

  std::string why_;
  // Declared before backend_, which is built on it, and so destroyed after it.
  HeadlessApplication app_;
  std::unique_ptr<SdlWindowBackend> backend_;
  Stage stage_{30};
  ClipRef target_;  // presses land on clips, not on their drawings
  std::vector<Point> downs_;
  int presses_{0};
  std::string lifecycle_;
  std::string startLifecycle_;  // what the first loop turn sent
  std::vector<AppKey> keys_;
};

// The stage is 800 by 480 and each axis is scaled on its own, with no bars to keep the shape. In a
// 1200x300 window the point 300, 225 becomes 300 * 800 / 1200 = 200 and 225 * 480 / 300 = 360.
TEST_F(SdlWindow, ClicksAreStretchedOntoTheStage) {
  struct Case {
    int windowW, windowH;
    int x, y;
    Point stage;
  };
  const Case cases[] = {
      {800, 480, 0, 0, {0, 0}},          {800, 480, 799, 479, {799, 479}},
      {1600, 480, 800, 240, {400, 240}}, {400, 960, 200, 480, {400, 240}},
      {1200, 300, 300, 225, {200, 360}},
  };
  for (const Case& c : cases) {
    resize(c.windowW, c.windowH);
    downs_.clear();
    presses_ = 0;
    push(mouseButton(SDL_MOUSEBUTTONDOWN, c.x, c.y));
    push(mouseButton(SDL_MOUSEBUTTONUP, c.x, c.y));
    turn();
    ASSERT_EQ(downs_.size(), 1u) << c.windowW << "x" << c.windowH;
    EXPECT_DOUBLE_EQ(downs_[0].x, c.stage.x) << c.windowW << "x" << c.windowH;
    EXPECT_DOUBLE_EQ(downs_[0].y, c.stage.y) << c.windowW << "x" << c.windowH;
    EXPECT_EQ(presses_, 1);
  }
}

// The window is twice the stage on both axes, so a finger at 0.25, 0.5 and a mouse at 400, 480 are
// both stage point 200, 240. As the two events of a pair name the same point, the counts show a
// double press, not the position. With two fingers the position matters as well: the second would
// land at 600, 360.
TEST_F(SdlWindow, ATouchOrAClickIsOnePressWhateverSdlMakesUpFromIt) {
  resize(1600, 960);
  struct Case {
    const char* what;
    std::vector<SDL_Event> events;
    Point down;
  };
  const int kTouchDevice = 7;
  const Case cases[] = {
      // SDL queues the mouse events it makes from a touch before the touch's own.
      {"a touch with the mouse events SDL makes from it",
       {mouseButton(SDL_MOUSEBUTTONDOWN, 400, 480, SDL_TOUCH_MOUSEID),
        finger(SDL_FINGERDOWN, kTouchDevice, 1, 0.25f, 0.5f),
        mouseButton(SDL_MOUSEBUTTONUP, 400, 480, SDL_TOUCH_MOUSEID),
        finger(SDL_FINGERUP, kTouchDevice, 1, 0.25f, 0.5f)},
       {200, 240}},
      {"a touch with the made-up mouse events after it",
       {finger(SDL_FINGERDOWN, kTouchDevice, 1, 0.25f, 0.5f),
        mouseButton(SDL_MOUSEBUTTONDOWN, 400, 480, SDL_TOUCH_MOUSEID),
        finger(SDL_FINGERUP, kTouchDevice, 1, 0.25f, 0.5f),
        mouseButton(SDL_MOUSEBUTTONUP, 400, 480, SDL_TOUCH_MOUSEID)},
       {200, 240}},
      {"a second finger while the first is down",
       {finger(SDL_FINGERDOWN, kTouchDevice, 1, 0.5f, 0.25f),
        finger(SDL_FINGERDOWN, kTouchDevice, 2, 0.75f, 0.75f),
        finger(SDL_FINGERUP, kTouchDevice, 2, 0.75f, 0.75f),
        finger(SDL_FINGERUP, kTouchDevice, 1, 0.5f, 0.25f)},
       {400, 120}},
      {"a click with the touch events SDL makes from it",
       {finger(SDL_FINGERDOWN, SDL_MOUSE_TOUCHID, 0, 0.75f, 0.25f),
        mouseButton(SDL_MOUSEBUTTONDOWN, 1200, 240),
        finger(SDL_FINGERUP, SDL_MOUSE_TOUCHID, 0, 0.75f, 0.25f),
        mouseButton(SDL_MOUSEBUTTONUP, 1200, 240)},
       {600, 120}},
  };
  for (const Case& c : cases) {
    downs_.clear();
    presses_ = 0;
    // The whole sequence is queued before one turn, so the backend meets the events in this order
    // with no frame step between them.
    for (const SDL_Event& e : c.events) push(e);
    turn();
    ASSERT_EQ(downs_.size(), 1u) << c.what;
    EXPECT_EQ(presses_, 1) << c.what;
    EXPECT_DOUBLE_EQ(downs_[0].x, c.down.x) << c.what;
    EXPECT_DOUBLE_EQ(downs_[0].y, c.down.y) << c.what;
    // A release lost along with a dropped event would leave the pointer held and spoil the next
    // case.
    EXPECT_FALSE(stage_.pointerIsDown()) << c.what;
  }
}

// Tab and the arrows move the focus ring, Enter and Space press through the
// pointer path in the next frame step, H sparkles, a right-click presses the
// back-out target, and the mouse's first move takes the ring away.
TEST_F(SdlWindow, FocusKeysRightClickAndRevealReachTheStagesFocus) {
  target_->buttonMode = true;
  // Back-out answers with the same clip, so its press adds to presses_ like those of the keys.
  stage_.focus().backOutTarget = [this] { return target_; };
  auto ringShows = [this] {
    for (const OverlayMark& m : stage_.focus().marks()) {
      if (m.kind == OverlayMark::Kind::Ring) return true;
    }
    return false;
  };
  push(keyDown(SDLK_TAB));
  // Just the pump runs, without a frame step, to show that a focus move does not wait for one as a
  // press does.
  backend_->pumpEvents(stage_);
  EXPECT_EQ(stage_.focus().focused(), target_) << "the focus moves at once";
  EXPECT_TRUE(ringShows());
  for (const SDL_Keycode k : {SDLK_RETURN, SDLK_SPACE, SDLK_KP_ENTER}) {
    // Taken anew for each key, because presses_ adds up over the loop and stands at 3 after it.
    const int before = presses_;
    push(keyDown(k));
    turn();
    EXPECT_EQ(presses_, before) << k << ": pressed down only in the first step";
    turn();
    EXPECT_EQ(presses_, before + 1) << k;
  }
  SDL_Event right = mouseButton(SDL_MOUSEBUTTONDOWN, 10, 10);
  right.button.button = SDL_BUTTON_RIGHT;
  push(right);
  turn();
  turn();
  EXPECT_EQ(presses_, 4) << "a right-click presses the back-out target";
  push(keyDown(SDLK_h));
  turn();
  EXPECT_EQ(stage_.focus().marks().size(), 2u) << "a sparkle beside the ring";
  // Tab, Enter, Space and H are used up by the focus and must not reach the application as well.
  EXPECT_TRUE(keys_.empty());
  SDL_Event move{};
  move.type = SDL_MOUSEMOTION;
  // push() sets no window ID on motion events, so it is set here.
  move.motion.windowID = SDL_GetWindowID(backend_->window());
  move.motion.x = 300;
  move.motion.y = 200;
  push(move);
  turn();
  EXPECT_FALSE(ringShows());
}

// A controller through SDL's game-controller events: the d-pad moves the
// ring, A presses, B is Back, Y sparkles.
TEST_F(SdlWindow, ControllerButtonsMoveThePressAndGoBack) {
  target_->buttonMode = true;
  auto button = [](SDL_GameControllerButton b) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERBUTTONDOWN;
    e.cbutton.button = static_cast<Uint8>(b);
    e.cbutton.state = SDL_PRESSED;
    return e;
  };
  push(button(SDL_CONTROLLER_BUTTON_DPAD_DOWN));
  backend_->pumpEvents(stage_);
  EXPECT_EQ(stage_.focus().focused(), target_);
  push(button(SDL_CONTROLLER_BUTTON_A));
  // Two turns, as for Enter: down in the first step, up and counted in the second.
  turn();
  turn();
  EXPECT_EQ(presses_, 1);
  push(button(SDL_CONTROLLER_BUTTON_B));
  turn();
  ASSERT_EQ(keys_.size(), 1u);
  EXPECT_EQ(keys_[0], AppKey::Back);
  push(button(SDL_CONTROLLER_BUTTON_Y));
  turn();
  EXPECT_EQ(stage_.focus().marks().size(), 2u);
}

// The pump just queues a key; listeners hear it in the frame step. So the list must be empty after
// pumpEvents() and filled after advanceTo(). A nullopt key means that the event must not reach the
// application at all, as for F without Ctrl.
TEST_F(SdlWindow, KeysBecomeApplicationKeysInTheInputPhase) {
  struct Case {
    const char* what;
    SDL_Event event;
    std::optional<AppKey> key;
  };
  const Case cases[] = {
      {"Escape", keyDown(SDLK_ESCAPE), AppKey::Back},
      {"AC Back", keyDown(SDLK_AC_BACK), AppKey::Back},
      {"F1", keyDown(SDLK_F1), AppKey::Menu},
      {"Menu", keyDown(SDLK_MENU), AppKey::Menu},
      {"Application", keyDown(SDLK_APPLICATION), AppKey::Menu},
      {"Ctrl+F", keyDown(SDLK_f, KMOD_LCTRL), AppKey::Search},
      {"AC Search", keyDown(SDLK_AC_SEARCH), AppKey::Search},
      {"plain F", keyDown(SDLK_f), std::nullopt},
      {"Escape held down", keyDown(SDLK_ESCAPE, KMOD_NONE, 1), std::nullopt},
  };
  for (const Case& c : cases) {
    keys_.clear();
    push(c.event);
    backend_->pumpEvents(stage_);
    EXPECT_TRUE(keys_.empty()) << c.what << ": delivered before the frame step";
    stage_.advanceTo(stage_.nextFrameUs());
    if (c.key) {
      ASSERT_EQ(keys_.size(), 1u) << c.what;
      EXPECT_EQ(keys_[0], *c.key) << c.what;
    } else {
      EXPECT_TRUE(keys_.empty()) << c.what;
    }
  }
  push(keyDown(SDLK_F11));
  turn();
  EXPECT_EQ(backend_->windowMode(), WindowMode::Fullscreen);
  push(keyDown(SDLK_F11));
  turn();
  EXPECT_EQ(backend_->windowMode(), WindowMode::Windowed);
  EXPECT_TRUE(keys_.empty()) << "F11 is the window's own key";

  // With the listener gone nothing calls preventDefault(), so the default action runs.
  app_.removeListener(AppEventType::KeyDown, "test");
  push(keyDown(SDLK_ESCAPE));
  turn();
  EXPECT_TRUE(app_.hasQuit()) << "Back's default action";
}

TEST_F(SdlWindow, LifecycleEventsAreSentOncePerChange) {
  // The app starts active, as on a phone: one activate on the first turn.
  EXPECT_EQ(startLifecycle_.substr(0, 1), "A");
  // A count and a prefix, not a comparison with "A", leave room for a deactivate that the driver's
  // own window events may cause after it.
  EXPECT_EQ(std::count(startLifecycle_.begin(), startLifecycle_.end(), 'A'), 1);
  // Losing the focus and being minimized are two events but one change, so one "D" results. In the
  // same way restore and focus together give one "A".
  push(windowEvent(SDL_WINDOWEVENT_FOCUS_LOST));
  push(windowEvent(SDL_WINDOWEVENT_MINIMIZED));
  turn();
  EXPECT_EQ(lifecycle_, "D");
  const std::uint64_t drawn = backend_->framesDrawn();
  turn();
  EXPECT_EQ(backend_->framesDrawn(), drawn) << "drew while minimized";
  push(windowEvent(SDL_WINDOWEVENT_RESTORED));
  push(windowEvent(SDL_WINDOWEVENT_FOCUS_GAINED));
  turn();
  EXPECT_EQ(lifecycle_, "DA");
  EXPECT_GT(backend_->framesDrawn(), drawn);
  push(windowEvent(SDL_WINDOWEVENT_FOCUS_LOST));
  turn();
  push(windowEvent(SDL_WINDOWEVENT_FOCUS_GAINED));
  turn();
  // Two events make one "D" here too. Coming to the foreground is enough for the "A", though no
  // focus event follows.
  push(plainEvent(SDL_APP_WILLENTERBACKGROUND));
  push(windowEvent(SDL_WINDOWEVENT_FOCUS_LOST));
  turn();
  push(plainEvent(SDL_APP_DIDENTERFOREGROUND));
  turn();
  EXPECT_EQ(lifecycle_, "DADADA");
}

TEST_F(SdlWindow, KeepAwakeHoldsOffTheScreenSaverWhileTheWindowIsUp) {
  app_.keepAwake(true);
  EXPECT_EQ(SDL_IsScreenSaverEnabled(), SDL_FALSE);
  app_.keepAwake(false);
  EXPECT_EQ(SDL_IsScreenSaverEnabled(), SDL_TRUE);
  app_.keepAwake(true);
  backend_.reset();  // takes its handler with it
  // The application must still take this call without a window; a handler left behind would reach
  // into a destroyed backend.
  app_.keepAwake(false);
  EXPECT_FALSE(app_.keepingAwake());
}

TEST_F(SdlWindow, ClosingCallsTheCloseCallbackOnceInTheInputPhase) {
  push(plainEvent(SDL_QUIT));
  turn();
  EXPECT_TRUE(app_.hasQuit()) << "the default callback quits";

  // hasQuit() is already true by now, so this half counts calls of its own callback instead.
  int closes = 0;
  backend_->onCloseRequested = [&] { ++closes; };
  push(windowEvent(SDL_WINDOWEVENT_CLOSE));
  push(plainEvent(SDL_QUIT));  // SDL sends both when the last window closes
  backend_->pumpEvents(stage_);
  EXPECT_EQ(closes, 0) << "ran before the frame step";
  stage_.advanceTo(stage_.nextFrameUs());
  EXPECT_EQ(closes, 1);
}

TEST_F(SdlWindow, WaitingWakesForAnEventAndKeepsIt) {
  // Nothing pending: the wait sleeps until the deadline on the backend's clock.
  backend_->pumpEvents(stage_);
  auto start = std::chrono::steady_clock::now();
  backend_->waitUntil(backend_->nowUs() + 60'000);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 55ms);

  push(keyDown(SDLK_ESCAPE));
  start = std::chrono::steady_clock::now();
  // The event is already queued, so a wait of up to 5 s has to return early; 1 s leaves room for a
  // busy machine. The wait may notice the event but must leave it for the next pump.
  backend_->waitUntil(backend_->nowUs() + 5'000'000);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  turn();
  ASSERT_EQ(keys_.size(), 1u) << "the event that ended the wait was lost";
  EXPECT_EQ(keys_[0], AppKey::Back);
}

// Uses runFrame() and the backend's own clock instead of turn(), because real waiting is what is
// tested.
TEST_F(SdlWindow, ARestIsNoJumpAndTheEventEndingItGoesToTheStepAfterIt) {
  // A resting stage (nothing plays or listens) on the window's own clock.
  std::int64_t keyAt = -1;
  app_.addListener(AppEventType::KeyDown, "when", [&](AppEvent&) { keyAt = stage_.nowUs(); });
  runFrame(stage_, *backend_);
  ASSERT_EQ(stage_.nextBusyUs(), -1);
  // A wait longer than the clock's cap on jumps: game time keeps up all the same.
  const std::int64_t before = backend_->nowUs();
  const auto start = std::chrono::steady_clock::now();
  // The clock lets one jump count 250 ms, so if it were read only after these 400 ms, game time
  // would come out 150 ms short.
  backend_->waitUntil(before + 400'000);
  runFrame(stage_, *backend_);
  const auto waited = std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::steady_clock::now() - start)
                          .count();
  // The wait may end early, so the time really spent is the measure, limited to the 400 ms asked
  // for, with 5 ms allowed for differences.
  EXPECT_GE(backend_->nowUs() - before, std::min<std::int64_t>(waited, 400'000) - 5'000);
  // A key 200 ms into a rest: taken by the step after it came, not the one
  // due just after the rest began, and the steps meanwhile are all counted.
  const std::int64_t restFrom = stage_.nowUs();
  const std::uint64_t framesFrom = stage_.frameCount();
  SDL_Event key = keyDown(SDLK_ESCAPE);
  key.key.windowID = SDL_GetWindowID(backend_->window());
  // The lambda owns a copy of the event, so the two threads share no variable. `mutable` lets it
  // set the time stamp as it sends, 200 ms into the rest, and not when the event was built.
  std::thread later([key]() mutable {
    std::this_thread::sleep_for(200ms);
    key.common.timestamp = SDL_GetTicks();
    SDL_PushEvent(&key);
  });
  backend_->waitUntil(backend_->nowUs() + 1'000'000);
  later.join();
  runFrame(stage_, *backend_);
  // The key may belong to a step a little ahead, so up to three more are run, until the listener
  // has set keyAt.
  for (int i = 0; i < 3 && keyAt < 0; ++i) {
    backend_->sleepUntil(stage_.nextFrameUs());
    runFrame(stage_, *backend_);
  }
  ASSERT_GE(keyAt, 0) << "the key was not taken";
  // The key came at least 200 ms into the rest; 34 ms less is allowed for, about one step. Six
  // steps in 200 ms is one per 33 ms, so leaving out the steps of the rest would fail the count.
  EXPECT_GE(keyAt - restFrom, 200'000 - 34'000);
  EXPECT_GE(stage_.frameCount() - framesFrom, 6u);
}

TEST_F(SdlWindow, DrawsTheStageStretchedAndOnlyWhenThePictureChanged) {
  const auto red = picture(0, 0, 400, 240, "#ff0000");
  stage_.root()->addChild(red);
  // Twice the stage's width at the same height: x doubles and y stays, so the red 400x240 fills
  // window pixels 0 to 799 by 0 to 239.
  resize(1600, 480);
  push(windowEvent(SDL_WINDOWEVENT_SIZE_CHANGED));
  turn();
  // Pictures new at this size are made over several turns (on the raster
  // threads, which wake the wait as each is done).
  for (int i = 0; i < 500 && backend_->frameWaiting(); ++i) {
    backend_->waitUntil(backend_->nowUs() + 20'000);
    turn();
  }
  EXPECT_FALSE(backend_->frameWaiting());

  std::uint64_t drawn = backend_->framesDrawn();
  turn();
  backend_->pumpEvents(stage_);
  backend_->present(stage_);
  EXPECT_EQ(backend_->framesDrawn(), drawn) << "drew a picture that did not change";
  push(windowEvent(SDL_WINDOWEVENT_EXPOSED));
  turn();
  // ++drawn keeps the expected total in step, so this asks for exactly one more frame.
  EXPECT_EQ(backend_->framesDrawn(), ++drawn) << "an exposed window is drawn again";
  red->x = 10;
  turn();
  EXPECT_EQ(backend_->framesDrawn(), ++drawn) << "a moved picture is drawn";
  // Put back, as the pixel checks below count on the red starting at 0.
  red->x = 0;
  turn();

  test::TempDir dir;
  const std::string shot = (dir / "shot.png").string();
  // An empty string means success. The picture has the stage's 800x480, not the window's 1600x480.
  ASSERT_EQ(backend_->screenshot(stage_, shot), "");
  SDL_Surface* png = IMG_Load(shot.c_str());
  ASSERT_NE(png, nullptr) << IMG_GetError();
  EXPECT_EQ(png->w, 800);
  EXPECT_EQ(png->h, 480);
  SDL_FreeSurface(png);

  // Reads in window pixels. The mask drops the alpha byte, so colours compare as red, green, blue.
  // An empty result means that reading failed, which skips the remaining checks instead of failing
  // them.
  const auto pixel = [&](int x, int y) -> std::optional<Uint32> {
    Uint32 p = 0;
    const SDL_Rect r{x, y, 1, 1};
    if (SDL_RenderReadPixels(backend_->sdlRenderer(), &r, SDL_PIXELFORMAT_ARGB8888, &p, 4) != 0) {
      return std::nullopt;
    }
    return p & 0xffffff;
  };
  if (!pixel(0, 0)) GTEST_SKIP() << "this driver cannot read the window back: " << SDL_GetError();
  // The red quarter of the stage covers the left half of the top half.
  EXPECT_EQ(*pixel(400, 120), 0xff0000u);
  // This point and the next two lie close to the red edges at x 800 and y 240: one inside, one
  // past the right edge, one below the bottom.
  EXPECT_EQ(*pixel(780, 230), 0xff0000u);
  EXPECT_EQ(*pixel(820, 120), 0x000000u);
  EXPECT_EQ(*pixel(400, 250), 0x000000u);
}

// A network whose change notice is a pipe the test writes to.
class PipeNetwork : public NetworkState {
 public:
  PipeNetwork() {
    // gtest's ASSERT macros cannot be used in a constructor, so the failure is recorded and
    // construction goes on.
    if (::pipe2(fds_, O_NONBLOCK | O_CLOEXEC) != 0) ADD_FAILURE() << "pipe2 failed";
  }
  ~PipeNetwork() override {
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  [[nodiscard]] std::vector<NetInterface> interfaces() const override { return {}; }
  bool poll() override {
    ++polls;
    char buf[16];
    // The pipe does not block, so with no change waiting the read returns -1 and poll() reports
    // false. One read takes up to 16 bytes, so several changes in a row become one notice.
    if (::read(fds_[0], buf, sizeof buf) <= 0) return false;
    notifyChange();
    return true;
  }
  [[nodiscard]] int fd() const override { return fds_[0]; }
  void change() { ASSERT_EQ(::write(fds_[1], "x", 1), 1); }

  int polls{0};

 private:
  int fds_[2]{-1, -1};
};

TEST_F(SdlWindow, NetworkChangesArePolledOnlyWhenTheMonitorSaysSo) {
  // The fixture's backend feeds app_, so it is closed before one is made for an application with
  // this network. `net` is declared before `app`, which is built on it, and so outlives it.
  backend_.reset();
  PipeNetwork net;
  Application app{net};
  int changes = 0;
  app.addListener(AppEventType::NetworkChange, "test", [&](AppEvent&) { ++changes; });
  backend_ = std::make_unique<SdlWindowBackend>(app, WindowConfig{.render = RenderPath::Software});
  for (int i = 0; i < 3; ++i) turn();
  EXPECT_EQ(net.polls, 0) << "polled a quiet monitor";
  net.change();
  backend_->pumpEvents(stage_);
  backend_->pumpEvents(stage_);  // again before the step: one poll is enough
  stage_.advanceTo(stage_.nextFrameUs());
  EXPECT_EQ(net.polls, 1);
  EXPECT_EQ(changes, 1);
  // TearDown() would come too late, as the local application is gone by then.
  backend_.reset();  // before the application it feeds
}

// The game in a real window under Xvfb for two seconds, then SIGTERM. The
// test runs itself again as a child process with KH_WINDOW_RUN_CHILD naming
// the data directory; that child plays the game.
TEST(WindowRun, StaysUpUnderXvfbAndEndsCleanlyOnSigterm) {
  // The child ends in this branch. A failed check makes gtest exit with a nonzero status, so the
  // parent's check for status 0 also covers runWindow() returning 0.
  if (const char* dataDir = std::getenv("KH_WINDOW_RUN_CHILD")) {
    app::Options options;
    options.dataDir = dataDir;
    options.mute = true;
    options.network = app::NetworkChoice::Up;
    const app::Assets assets =
        app::loadAssets(KH_SOURCE_ASSETS, std::filesystem::path(dataDir) / "settings.ini");
    EXPECT_EQ(app::runWindow(options, assets), 0);
    return;
  }
  std::string xvfb;
  for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"}) {
    if (::access((std::string(dir) + "/Xvfb").c_str(), X_OK) == 0)
      xvfb = std::string(dir) + "/Xvfb";
  }
  if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed";

  // Xvfb picks a free display and writes its number to the pipe. Everything
  // the children need is made before fork: a child only redirects and execs.
  int displayPipe[2];
  ASSERT_EQ(::pipe2(displayPipe, O_CLOEXEC), 0);
  const int devnull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  const pid_t server = ::fork();
  ASSERT_GE(server, 0);
  // _exit() is reached only when exec fails, and leaves without running the test program's exit
  // handlers. With the parent's write end closed below, the pipe then gives end of file and the
  // test skips at once.
  if (server == 0) {
    ::dup2(displayPipe[1], 3);  // dup2 clears close-on-exec
    ::dup2(devnull, 2);
    ::execl(xvfb.c_str(), "Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten",
            "tcp", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(displayPipe[1]);
  ::close(devnull);
  const auto stopServer = [&] {
    ::kill(server, SIGTERM);
    ::waitpid(server, nullptr, 0);
    ::close(displayPipe[0]);
  };
  std::string display;
  pollfd p{displayPipe[0], POLLIN, 0};
  char buf[32];
  // The number may arrive in pieces, so reading goes on to the newline. Each poll waits up to 10
  // s; a read of 0 means that the server has gone.
  while (display.find('\n') == std::string::npos && ::poll(&p, 1, 10'000) > 0) {
    const ssize_t n = ::read(displayPipe[0], buf, sizeof buf);
    if (n <= 0) break;
    display.append(buf, static_cast<std::size_t>(n));
  }
  if (display.find('\n') == std::string::npos) {
    stopServer();
    GTEST_SKIP() << "Xvfb did not start";
  }
  display = ":" + display.substr(0, display.find('\n'));

  test::TempDir dataDir;
  const std::string logPath = (dataDir / "game.log").string();
  const int logFd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(logFd, 0);
  // Under the sanitizers: system libraries keep some memory for good, and only
  // full stacks show whose it is.
  const auto withOption = [](const char* name, const std::string& option) {
    const char* old = std::getenv(name);
    return std::string(name) + "=" + (old && *old ? std::string(old) + ":" : "") + option;
  };
  std::vector<std::string> env = {
      "KH_WINDOW_RUN_CHILD=" + dataDir.path().string(),
      "DISPLAY=" + display,
      "SDL_VIDEODRIVER=x11",
      "SDL_AUDIODRIVER=dummy",
      withOption("LSAN_OPTIONS", "suppressions=" KH_FIXTURES "/window_lsan.supp"),
      withOption("ASAN_OPTIONS", "fast_unwind_on_malloc=0"),
  };
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    // Comparing with the "=" keeps DISPLAY from matching a longer name that starts the same way.
    // An inherited entry is left out when env sets that name, since with two of one name it would
    // be open which the child sees.
    const bool replaced = std::any_of(env.begin(), env.end(), [&](const std::string& mine) {
      return mine.compare(0, name.size() + 1, name + "=") == 0;
    });
    if (!replaced) env.push_back(entry);
  }
  // The pointers go into the strings of env, so env must not change after this. execve needs the
  // null at the end.
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  // The filter makes the child run this one test, and KH_WINDOW_RUN_CHILD sends it into the game
  // branch instead of starting a server of its own.
  std::string self = "kh_tests", filter = "--gtest_filter=WindowRun.StaysUpUnderXvfb*";
  char* argv[] = {self.data(), filter.data(), nullptr};

  const pid_t game = ::fork();
  ASSERT_GE(game, 0);
  if (game == 0) {
    ::dup2(logFd, 1);
    ::dup2(logFd, 2);
    ::execve("/proc/self/exe", argv, envp.data());
    ::_exit(127);
  }
  ::close(logFd);
  // Wait until the game catches SIGTERM (SDL installs its handler when video
  // starts): on a loaded machine, start-up under the sanitizers can take
  // longer than the two seconds the game must then stay up.
  const auto catchesSigterm = [game] {
    std::ifstream st("/proc/" + std::to_string(game) + "/status");
    std::string line;
    while (std::getline(st, line)) {
      if (line.rfind("SigCgt:", 0) == 0) {
        const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
        return (mask >> (SIGTERM - 1)) & 1ULL;
      }
    }
    return 0ULL;
  };
  // At most 1500 rounds of 20 ms, 30 s. If the game ends meanwhile, this waitpid reaps it and the
  // loop stops; the waitpid after the two seconds then no longer gives 0, so the test still fails.
  for (int i = 0; i < 1500 && !catchesSigterm(); ++i) {
    if (::waitpid(game, nullptr, WNOHANG) != 0) break;
    std::this_thread::sleep_for(20ms);
  }
  std::this_thread::sleep_for(2s);
  int status = 0;
  const pid_t early = ::waitpid(game, &status, WNOHANG);
  EXPECT_EQ(early, 0) << "the game ended by itself, status " << status;
  if (early == 0) {
    ::kill(game, SIGTERM);
    pid_t done = 0;
    // 500 rounds of 20 ms make the 10 s limit. A game that hangs is then killed and reaped, so the
    // test can go on and stop the server.
    for (int i = 0; i < 500 && done == 0; ++i) {
      std::this_thread::sleep_for(20ms);
      done = ::waitpid(game, &status, WNOHANG);
    }
    if (done == 0) {
      ::kill(game, SIGKILL);
      ::waitpid(game, &status, 0);
      ADD_FAILURE() << "the game did not end within 10 s of SIGTERM";
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
          << "the game did not exit cleanly, status " << status;
    }
  }
  // Stopped after the game, which needs the display until it ends.
  stopServer();
  if (HasFailure()) {
    std::ifstream output(logPath);
    std::cerr << "--- the game's output ---\n" << output.rdbuf() << "\n";
  }
}

}  // namespace
}  // namespace kh
