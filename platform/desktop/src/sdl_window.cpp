#include "kh/platform/desktop/sdl_window.h"

#include <SDL.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <exception>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <vector>

#include "kh/platform/backend/game_clock.h"
#include "kh/platform/desktop/offscreen.h"
#include "kh/platform/desktop/renderer.h"
#include "kh/platform/render/scene_digest.h"
#include "kh/platform/runtime/cursor_watch.h"
#include "kh/platform/runtime/key_focus.h"
#include "kh/platform/runtime/stage.h"

namespace kh {

namespace {

std::int64_t realNowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::optional<AppKey> appKeyFor(const SDL_Keysym& key) {
  switch (key.sym) {
    case SDLK_ESCAPE:
    case SDLK_AC_BACK:
      return AppKey::Back;
    case SDLK_F1:
    case SDLK_MENU:
    case SDLK_APPLICATION:
      return AppKey::Menu;
    case SDLK_AC_SEARCH:
      return AppKey::Search;
    case SDLK_f:
      if ((key.mod & KMOD_CTRL) != 0) return AppKey::Search;
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

// The keys that move and press the focus ring.
std::optional<FocusKey> focusKeyFor(const SDL_Keysym& key) {
  switch (key.sym) {
    case SDLK_TAB:
      return (key.mod & KMOD_SHIFT) != 0 ? FocusKey::ShiftTab : FocusKey::Tab;
    case SDLK_LEFT:
      return FocusKey::Left;
    case SDLK_RIGHT:
      return FocusKey::Right;
    case SDLK_UP:
      return FocusKey::Up;
    case SDLK_DOWN:
      return FocusKey::Down;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
    case SDLK_SPACE:
      return FocusKey::Enter;
    default:
      return std::nullopt;
  }
}

std::optional<FocusKey> focusKeyFor(SDL_GameControllerButton button) {
  switch (button) {
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
      return FocusKey::Left;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
      return FocusKey::Right;
    case SDL_CONTROLLER_BUTTON_DPAD_UP:
      return FocusKey::Up;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
      return FocusKey::Down;
    case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER:
      return FocusKey::Tab;
    case SDL_CONTROLLER_BUTTON_LEFTSHOULDER:
      return FocusKey::ShiftTab;
    case SDL_CONTROLLER_BUTTON_A:
      return FocusKey::Enter;
    default:
      return std::nullopt;
  }
}

// True for an OpenGL renderer that rasterises on the CPU (Mesa's llvmpipe and
// the like, as under Xvfb or in a VM without a GPU): SDL's own software
// renderer draws the same frames with a fraction of the CPU time.
bool rasterisesOnCpu(SDL_Renderer* renderer) {
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(renderer, &info) != 0) return false;
  if (std::string_view(info.name).substr(0, 6) != "opengl") return false;
  using GetString = const unsigned char* (*)(unsigned int);
  const auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  if (getString == nullptr) return false;
  constexpr unsigned int kGlRenderer = 0x1F01;
  const auto* name = reinterpret_cast<const char*>(getString(kGlRenderer));
  if (name == nullptr) return false;
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const char* soft : {"llvmpipe", "softpipe", "swrast", "software rasterizer"}) {
    if (lower.find(soft) != std::string::npos) return true;
  }
  return false;
}

// Whether the machine shows a device a GPU driver would draw through. Without
// one every OpenGL renderer rasterises on the CPU, and only trying one loads
// a software rasteriser (Mesa's llvmpipe brings LLVM: some 50 MB resident
// for the life of the process, more than the rest of the game).
bool mayHaveGpu() {
#if defined(__linux__) && !defined(__ANDROID__)
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec)) {
    if (::access(entry.path().c_str(), R_OK | W_OK) == 0) return true;
  }
  return ::access("/dev/nvidia0", R_OK | W_OK) == 0;
#else
  return true;
#endif
}

bool readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0;
}

enum class Cursor { Arrow, Hand };

// Of a turn of the main loop, what may go to making new rasters.
constexpr double kPrepareBudgetMs = 12;
// Threads that rasterise SVG drawings.
constexpr int kRasterThreads = 2;
enum class Activity { Active, Inactive };

}  // namespace

struct SdlWindowBackend::Impl {
  Application& app;
  WindowConfig config;
  bool videoStarted{false};
  bool controllersStarted{false};
  std::vector<SDL_GameController*> controllers;
  SDL_Window* window{nullptr};
  SDL_Renderer* sdl{nullptr};
  std::unique_ptr<Renderer> renderer;
  SDL_Cursor* arrowCursor{nullptr};
  SDL_Cursor* handCursor{nullptr};
  Cursor cursor{Cursor::Arrow};
  CursorWatch cursorWatch;

  GameClock clock;
  bool clockStarted{false};

  std::optional<SDL_Event> pending;  // taken out of the queue by waitUntil
  std::int64_t pendingSinceUs{-1};   // the real time it ended the wait
  // waitUntil pumped the events, then waited with nothing arriving.
  bool waitedInQuiet{false};
  Activity activity{Activity::Active};
  bool minimized{false};
  bool mouseDown{false};
  std::optional<SDL_FingerID> finger;  // the one touch that drives the pointer
  std::optional<Point> pendingMove;    // motion is collapsed to the last position per turn
  std::optional<std::uint64_t> networkPostedAt;  // frame count when a network poll was posted

  bool dirty{true};  // the window needs drawing whatever the stage did
  std::uint64_t checkedAtFrame{0};
  std::uint64_t framesDrawn{0};
  // Where the stage is drawn when the window's own pixels do not last from
  // one present to the next (accelerated renderers): only what changed is
  // drawn on it, then it is copied to the window.
  SDL_Texture* picture{nullptr};
  int pictureW{0};
  int pictureH{0};
  bool keepsPixels{false};  // the window's surface: a software renderer's
  std::uint64_t drawnDigest{0};
  std::unique_ptr<OffscreenCanvas> canvas;  // screenshots, made at the first one

  Impl(Application& application, WindowConfig windowConfig)
      : app{application}, config{windowConfig} {}

  ~Impl() {
    renderer.reset();  // its textures belong to the SDL renderer
    if (picture != nullptr) SDL_DestroyTexture(picture);
    if (sdl != nullptr) SDL_DestroyRenderer(sdl);
    if (window != nullptr) SDL_DestroyWindow(window);
    if (arrowCursor != nullptr) SDL_FreeCursor(arrowCursor);
    if (handCursor != nullptr) SDL_FreeCursor(handCursor);
    for (SDL_GameController* c : controllers) SDL_GameControllerClose(c);
    if (controllersStarted) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    if (videoStarted) {
      app.setScreenAwakeHandler({});
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
  }

  void open() {
    // We pace ourselves; waiting for vsync would only add latency to the wait.
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
    // The screen saver follows the application's keepAwake, not SDL's default.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
      throw std::runtime_error(std::string("cannot start video: ") + SDL_GetError());
    }
    videoStarted = true;
    // Controllers are optional: without the subsystem the keyboard still plays.
    controllersStarted = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
    app.setScreenAwakeHandler(
        [](bool on) { on ? SDL_DisableScreenSaver() : SDL_EnableScreenSaver(); });

    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (config.mode == WindowMode::Fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    const int w = std::clamp(config.width, 1, 16384);
    const int h = std::clamp(config.height, 1, 16384);
    window =
        SDL_CreateWindow("Keyhole", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, flags);
    if (window == nullptr) {
      throw std::runtime_error(std::string("cannot open the window: ") + SDL_GetError());
    }
    SDL_SetWindowMinimumSize(window, 80, 48);
    // A renderer the user asked for by name is tried whatever the machine.
    const bool named = SDL_GetHint(SDL_HINT_RENDER_DRIVER) != nullptr;
    if (config.render == RenderPath::Accelerated && (named || mayHaveGpu())) {
      sdl = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
      // A renderer the user asked for by name is kept whatever it is.
      if (sdl != nullptr && !named && rasterisesOnCpu(sdl)) {
        SDL_DestroyRenderer(sdl);
        sdl = nullptr;
      }
    }
    if (sdl == nullptr) {
      // Straight to the window, not through a texture of another renderer.
      SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
      sdl = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    }
    if (sdl == nullptr) {
      throw std::runtime_error(std::string("cannot draw in the window: ") + SDL_GetError());
    }
    renderer = std::make_unique<Renderer>(sdl);
    // New pictures are made over several turns, each short enough for 30
    // frames a second, rather than in one long one.
    renderer->setPrepareBudget(kPrepareBudgetMs);
    // SVG drawings are rasterised on worker threads (one large drawing can
    // take longer than a frame); each one done wakes the loop's wait.
    const Uint32 wakeType = SDL_RegisterEvents(1);
    renderer->rasteriseInBackground(kRasterThreads, [wakeType] {
      if (wakeType == static_cast<Uint32>(-1)) return;
      SDL_Event e{};
      e.type = wakeType;
      SDL_PushEvent(&e);
    });
    // Null on drivers without system cursors; then the cursor is left alone.
    arrowCursor = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
    handCursor = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_HAND);
  }

  [[nodiscard]] Point toStage(double x, double y) const {
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    // Mouse positions are in window coordinates, which on a high-DPI display
    // are not output pixels; the stage covers the whole window either way.
    return {w > 0 ? x * Stage::kWidth / w : 0.0, h > 0 ? y * Stage::kHeight / h : 0.0};
  }

  void flushMove(Stage& stage) {
    if (!pendingMove) return;
    stage.pointerMove(pendingMove->x, pendingMove->y);
    pendingMove.reset();
  }

  void setActivity(Stage& stage, Activity wanted) {
    if (activity == wanted) return;
    activity = wanted;
    Application* a = &app;
    if (wanted == Activity::Active) {
      stage.post([a] { a->sendActivate(); });
    } else {
      stage.post([a] { a->sendDeactivate(); });
    }
  }

  void handleWindowEvent(Stage& stage, const SDL_WindowEvent& e, bool& close) {
    switch (e.event) {
      case SDL_WINDOWEVENT_MINIMIZED:
        minimized = true;
        setActivity(stage, Activity::Inactive);
        break;
      case SDL_WINDOWEVENT_FOCUS_LOST:
        setActivity(stage, Activity::Inactive);
        break;
      case SDL_WINDOWEVENT_RESTORED:
      case SDL_WINDOWEVENT_MAXIMIZED:
        // Un-minimizing a maximized window reports it maximized again.
        if (e.event == SDL_WINDOWEVENT_RESTORED || minimized) setActivity(stage, Activity::Active);
        minimized = false;
        dirty = true;
        break;
      case SDL_WINDOWEVENT_FOCUS_GAINED:
        setActivity(stage, Activity::Active);
        break;
      case SDL_WINDOWEVENT_SHOWN:
      case SDL_WINDOWEVENT_EXPOSED:
      case SDL_WINDOWEVENT_SIZE_CHANGED:
        dirty = true;
        break;
      case SDL_WINDOWEVENT_CLOSE:
        close = true;
        break;
      default:
        break;
    }
  }

  void handle(Stage& stage, const SDL_Event& e, bool& close) {
    switch (e.type) {
      case SDL_MOUSEMOTION:
        if (e.motion.which == SDL_TOUCH_MOUSEID) break;  // the finger events carry it
        pendingMove = toStage(e.motion.x, e.motion.y);
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        if (e.button.which == SDL_TOUCH_MOUSEID) break;
        if (e.button.button == SDL_BUTTON_RIGHT) {
          // A right-click backs out as the Down arrow does, where it shows.
          if (e.type == SDL_MOUSEBUTTONDOWN && !mouseDown && !finger) {
            flushMove(stage);
            stage.focus().backOut();
          }
          break;
        }
        if (e.button.button != SDL_BUTTON_LEFT) break;
        const bool down = e.type == SDL_MOUSEBUTTONDOWN;
        if (down == mouseDown) break;  // a release without our press (or a second press)
        if (finger) break;             // a touch drives the pointer now
        flushMove(stage);
        mouseDown = down;
        const Point p = toStage(e.button.x, e.button.y);
        if (down) {
          stage.pointerDown(p.x, p.y);
        } else {
          stage.pointerUp(p.x, p.y);
        }
        break;
      }
      case SDL_FINGERDOWN:
      case SDL_FINGERMOTION:
      case SDL_FINGERUP: {
        if (e.tfinger.touchId == SDL_MOUSE_TOUCHID) break;  // made up from the mouse
        const Point p{e.tfinger.x * Stage::kWidth, e.tfinger.y * Stage::kHeight};
        if (e.type == SDL_FINGERDOWN) {
          if (finger || mouseDown) break;  // one pointer at a time
          finger = e.tfinger.fingerId;
          flushMove(stage);
          stage.pointerDown(p.x, p.y);
        } else if (finger == e.tfinger.fingerId) {
          if (e.type == SDL_FINGERMOTION) {
            pendingMove = p;
          } else {
            finger.reset();
            flushMove(stage);
            stage.pointerUp(p.x, p.y);
          }
        }
        break;
      }
      case SDL_KEYDOWN: {
        if (e.key.repeat != 0) break;
        if (e.key.keysym.sym == SDLK_F11) {
          setFullscreen(fullscreen() ? WindowMode::Windowed : WindowMode::Fullscreen);
          break;
        }
        if (const auto key = appKeyFor(e.key.keysym)) {
          flushMove(stage);
          Application* a = &app;
          stage.post([a, k = *key] { a->sendKey(k); });
        } else if (const auto fk = focusKeyFor(e.key.keysym)) {
          flushMove(stage);
          stage.focus().key(*fk);
        } else if (e.key.keysym.sym == SDLK_BACKSPACE) {
          flushMove(stage);
          stage.focus().backOut();
        } else if (e.key.keysym.sym == SDLK_h) {
          stage.focus().reveal();
        }
        break;
      }
      case SDL_CONTROLLERDEVICEADDED:
        if (SDL_GameController* c = SDL_GameControllerOpen(e.cdevice.which)) {
          controllers.push_back(c);
        }
        break;
      case SDL_CONTROLLERDEVICEREMOVED:
        for (auto it = controllers.begin(); it != controllers.end(); ++it) {
          if (SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(*it)) == e.cdevice.which) {
            SDL_GameControllerClose(*it);
            controllers.erase(it);
            break;
          }
        }
        break;
      case SDL_CONTROLLERBUTTONDOWN: {
        const auto button = static_cast<SDL_GameControllerButton>(e.cbutton.button);
        if (button == SDL_CONTROLLER_BUTTON_B) {
          Application* a = &app;
          stage.post([a] { a->sendKey(AppKey::Back); });
        } else if (button == SDL_CONTROLLER_BUTTON_Y) {
          stage.focus().reveal();
        } else if (const auto fk = focusKeyFor(button)) {
          stage.focus().key(*fk);
        }
        break;
      }
      case SDL_WINDOWEVENT:
        flushMove(stage);
        handleWindowEvent(stage, e.window, close);
        break;
      case SDL_APP_WILLENTERBACKGROUND:
        flushMove(stage);
        setActivity(stage, Activity::Inactive);
        break;
      case SDL_APP_DIDENTERFOREGROUND:
        flushMove(stage);
        setActivity(stage, Activity::Active);
        dirty = true;
        break;
      case SDL_QUIT:
        close = true;
        break;
      case SDL_RENDER_DEVICE_RESET:
        renderer->clearCache();  // the textures went with the device
        if (picture != nullptr) SDL_DestroyTexture(picture);
        picture = nullptr;
        dirty = true;
        break;
      case SDL_RENDER_TARGETS_RESET:
        dirty = true;
        break;
      default:
        break;
    }
  }

  void pump(Stage& stage, const std::function<void()>& onClose) {
    const std::int64_t real = realNowUs();
    if (!clockStarted) {
      clock.start(real);
      clockStarted = true;
      // A phone activates the app as it starts; the window does the same,
      // ahead of its own start-up events.
      Application* a = &app;
      stage.post([a] { a->sendActivate(); });
    } else {
      clock.update(real);
      if (pending && pendingSinceUs >= 0) catchUp(stage, real, pendingSinceUs);
    }

    bool close = false;
    SDL_Event e;
    if (pending) {
      e = *pending;
      pending.reset();
      pendingSinceUs = -1;
      handle(stage, e, close);
    }
    if (waitedInQuiet) {
      // The wait pumped the events just before it started and nothing came
      // while it lasted: only what is already queued is taken, without
      // asking the window system again (a pump costs a dozen reads of its
      // socket). Whatever comes meanwhile is pumped by the next wait, which
      // then returns at once.
      while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
        handle(stage, e, close);
      }
    } else {
      // One pump, then what it queued (polling would pump again for every
      // event taken).
      SDL_PumpEvents();
      while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
        handle(stage, e, close);
      }
    }
    waitedInQuiet = false;
    flushMove(stage);
    if (close) {
      stage.post([fn = onClose] {
        if (fn) fn();
      });
    }

    // The monitor's socket turns readable on a change; one poll per step is
    // enough (a pending one runs in the next Input phase).
    const int fd = app.networkFd();
    if (fd >= 0 && networkPostedAt != stage.frameCount() && readable(fd)) {
      networkPostedAt = stage.frameCount();
      Application* a = &app;
      stage.post([a] { a->pollNetwork(); });
    }
  }

  // The event that ended a wait came at real time `cameUs`: a resting stage
  // counts its steps up to then (Stage::catchUpTo).
  void catchUp(Stage& stage, std::int64_t realUs, std::int64_t cameUs) const {
    stage.catchUpTo(clock.nowUs() - std::max<std::int64_t>(0, realUs - cameUs));
  }

  void updateCursor(const Stage& stage) {
    if (!cursorWatch.due(stage)) return;
    const Cursor wanted = stage.wantsHandCursor() ? Cursor::Hand : Cursor::Arrow;
    if (wanted == cursor) return;
    SDL_Cursor* c = wanted == Cursor::Hand ? handCursor : arrowCursor;
    if (c == nullptr) return;
    SDL_SetCursor(c);
    cursor = wanted;
  }

  void present(const Stage& stage) {
    updateCursor(stage);
    if (minimized) return;
    // The picture changes only in frame steps; of a step, only what it
    // changed is drawn again, and a step that changed nothing is not shown.
    if (!dirty && stage.frameCount() == checkedAtFrame && !renderer->frameWaiting()) return;
    checkedAtFrame = stage.frameCount();
    const bool onPicture = usePicture();
    if (!onPicture && !keepsPixels) {
      // Nothing keeps the pixels: the whole stage whenever it changed.
      const std::uint64_t digest = sceneDigest(stage);
      if (!dirty && digest == drawnDigest) return;
      SDL_SetRenderDrawBlendMode(sdl, SDL_BLENDMODE_NONE);
      SDL_SetRenderDrawColor(sdl, 0, 0, 0, 255);
      SDL_RenderClear(sdl);
      renderer->draw(stage);
      SDL_RenderPresent(sdl);
      dirty = false;
      drawnDigest = digest;
      ++framesDrawn;
      cursorWatch.pictureChanged();
      return;
    }
    if (dirty) renderer->invalidate();
    if (onPicture) SDL_SetRenderTarget(sdl, picture);
    const std::vector<Rect> drawn = renderer->drawChanges(stage, {0, 0, 0, 255});
    if (onPicture) SDL_SetRenderTarget(sdl, nullptr);
    dirty = false;
    if (drawn.empty()) return;
    if (onPicture) {
      SDL_SetTextureBlendMode(picture, SDL_BLENDMODE_NONE);
      SDL_RenderCopy(sdl, picture, nullptr, nullptr);
    }
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(sdl, &w, &h);
    const bool whole = drawn.size() == 1 && drawn.front().w >= w && drawn.front().h >= h;
    if (keepsPixels && !whole) {
      // Only the rectangles drawn go to the screen.
      std::vector<SDL_Rect> rects;
      for (const Rect& r : drawn) {
        rects.push_back({static_cast<int>(r.x), static_cast<int>(r.y), static_cast<int>(r.w),
                         static_cast<int>(r.h)});
      }
      SDL_RenderFlush(sdl);
      if (SDL_UpdateWindowSurfaceRects(window, rects.data(), static_cast<int>(rects.size())) != 0) {
        SDL_RenderPresent(sdl);
      }
    } else {
      SDL_RenderPresent(sdl);
    }
    ++framesDrawn;
    cursorWatch.pictureChanged();
  }

  // A software renderer draws on the window's own surface, which keeps its
  // pixels; others draw on a texture the size of the output (or, where they
  // cannot, everything every time).
  bool usePicture() {
    SDL_RendererInfo info{};
    keepsPixels = false;
    if (SDL_GetRendererInfo(sdl, &info) != 0) return false;
    keepsPixels = (info.flags & SDL_RENDERER_SOFTWARE) != 0;
    if (keepsPixels) return false;
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(sdl, &w, &h);
    if (picture == nullptr || w != pictureW || h != pictureH) {
      if (picture != nullptr) SDL_DestroyTexture(picture);
      picture = (info.flags & SDL_RENDERER_TARGETTEXTURE) != 0
                    ? SDL_CreateTexture(sdl, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                                        std::max(1, w), std::max(1, h))
                    : nullptr;
      pictureW = w;
      pictureH = h;
      dirty = true;
    }
    return picture != nullptr;
  }

  void waitUntil(std::int64_t gameUs) {
    if (pending) return;  // an event is already waiting to be handled
    // The next turn goes on preparing a waiting frame, unless the raster
    // threads are at it: then a finished raster ends the wait.
    if (renderer->frameWaiting() && !renderer->frameWaitsForWorkers()) return;
    const std::int64_t realDeadline = clockStarted ? clock.realAt(gameUs) : realNowUs();
    const std::int64_t left = realDeadline - realNowUs();
    if (left <= 0) return;
    // Round up: waking a fraction of a millisecond early would cost a whole
    // extra loop turn that runs no step.
    const auto ms = static_cast<int>(std::min<std::int64_t>((left + 999) / 1000, 1000));
    // A wait the loop chose is no jump of the clock, however long.
    if (clockStarted) clock.restUntil(realDeadline);
    SDL_Event e;
    if (SDL_WaitEventTimeout(&e, ms) != 0) {
      pending = e;
      pendingSinceUs = realNowUs();
    } else {
      waitedInQuiet = true;
    }
  }

  void sleepUntil(std::int64_t gameUs) {
    if (pending) return;
    if (renderer->frameWaiting()) {
      waitUntil(gameUs);
      return;
    }
    const std::int64_t realDeadline = clockStarted ? clock.realAt(gameUs) : realNowUs();
    const std::int64_t left = realDeadline - realNowUs();
    if (left <= 0) return;
    if (clockStarted) clock.restUntil(realDeadline);
    std::this_thread::sleep_for(std::chrono::microseconds(std::min<std::int64_t>(left, 1'000'000)));
  }

  [[nodiscard]] bool fullscreen() const {
    return (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) ==
           SDL_WINDOW_FULLSCREEN_DESKTOP;
  }

  void setFullscreen(WindowMode mode) {
    SDL_SetWindowFullscreen(window,
                            mode == WindowMode::Fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    dirty = true;
  }
};

SdlWindowBackend::SdlWindowBackend(Application& application, WindowConfig config)
    : impl_{std::make_unique<Impl>(application, config)} {
  impl_->open();
  onCloseRequested = [&application] { application.quit(); };
}

SdlWindowBackend::~SdlWindowBackend() = default;

std::int64_t SdlWindowBackend::nowUs() const { return impl_->clock.nowUs(); }

void SdlWindowBackend::pumpEvents(Stage& stage) { impl_->pump(stage, onCloseRequested); }

void SdlWindowBackend::present(const Stage& stage) { impl_->present(stage); }

void SdlWindowBackend::waitUntil(std::int64_t timeUs) { impl_->waitUntil(timeUs); }

void SdlWindowBackend::sleepUntil(std::int64_t timeUs) { impl_->sleepUntil(timeUs); }

std::string SdlWindowBackend::screenshot(const Stage& stage, const std::string& path) {
  try {
    if (!impl_->canvas) {
      impl_->canvas = std::make_unique<OffscreenCanvas>(static_cast<int>(Stage::kWidth),
                                                        static_cast<int>(Stage::kHeight));
    }
    impl_->canvas->clear({0, 0, 0, 255});
    impl_->canvas->draw(stage);
    impl_->canvas->savePng(path);
  } catch (const std::exception& e) {
    return e.what();
  }
  return {};
}

void SdlWindowBackend::setFullscreen(WindowMode mode) { impl_->setFullscreen(mode); }

WindowMode SdlWindowBackend::windowMode() const {
  return impl_->fullscreen() ? WindowMode::Fullscreen : WindowMode::Windowed;
}

Point SdlWindowBackend::toStage(double windowX, double windowY) const {
  return impl_->toStage(windowX, windowY);
}

SDL_Window* SdlWindowBackend::window() const { return impl_->window; }

SDL_Renderer* SdlWindowBackend::sdlRenderer() const { return impl_->sdl; }

std::string SdlWindowBackend::rendererName() const {
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(impl_->sdl, &info) != 0) return {};
  return info.name;
}

std::uint64_t SdlWindowBackend::framesDrawn() const { return impl_->framesDrawn; }

bool SdlWindowBackend::frameWaiting() const { return impl_->renderer->frameWaiting(); }

bool SdlWindowBackend::handCursorShown() const { return impl_->cursor == Cursor::Hand; }

}  // namespace kh
