// The shell's construction and start-up, its input lock and sound, and the
// helpers its screens, lifecycle and adverts share (hooks, press wiring,
// delays, level slots). The rest of MainClass is split by concern across
// screens.cpp, lifecycle.cpp and ads_and_hints.cpp.

#include "kh/app/main_class.h"

#include <algorithm>
#include <stdexcept>

#include "level1/level1.h"
#include "level2/level2.h"
#include "level3/level3.h"

namespace kh::app {

// Builds the level object for numbers 1 to 3 and takes over the clip reference. Any other number
// gives null, so a caller has to check the result before using it.
LevelRef makeLevel(int level, ClipRef levelClip, engine::Shell& shell,
                   const engine::LevelContext& context) {
  switch (level) {
    case 1:
      return std::make_shared<level1::Level1>(std::move(levelClip), shell, context);
    case 2:
      return std::make_shared<level2::Level2>(std::move(levelClip), shell, context);
    case 3:
      return std::make_shared<level3::Level3>(std::move(levelClip), shell, context);
    default:
      return nullptr;
  }
}

// --- construction and start-up ----------------------------------------------------

MainClass::MainClass(ClipRef root, ShellServices services)
    : GAME_MC(std::move(root)), services_(std::move(services)) {
  // Both are required: the root clip is used unchecked throughout the class, and after() takes its
  // timers from the stage. The application and sound pointers may be null and are tested at each
  // use.
  if (!GAME_MC) throw std::invalid_argument("MainClass needs a root clip");
  if (!services_.stage) throw std::invalid_argument("MainClass needs a stage");
  levelContext_.stage = services_.stage;
  levelContext_.saves = services_.saves;
  levelContext_.application = services_.application;
  levelContext_.sound = services_.sound;
  // The connection is there for the adverts: without the ad services a level
  // does not ask for one, unless the setting says otherwise.
  switch (settings().connectionCheck) {
    // Auto asks for a connection when either kind of advert could need one: on Android, or where
    // video is supported. On and Off override that test.
    case ConnectionCheck::Auto:
      levelContext_.checksConnection = onAndroid() || videoSupported();
      break;
    case ConnectionCheck::On:
      levelContext_.checksConnection = true;
      break;
    case ConnectionCheck::Off:
      levelContext_.checksConnection = false;
      break;
  }
  // The page for level n sits at index n, so the empty entry at 0 shifts the three pages into
  // place and the one at 4 closes the list.
  WalkIdArr = {"", settings().walkthroughPage(1), settings().walkthroughPage(2),
               settings().walkthroughPage(3), ""};

  GAME_MC->gotoAndStop(1);
  GAME_MC->stop();
  GAME_MC->x = 0;
  GAME_MC->y = 0;
}

MainClass::~MainClass() {
  // The level objects go first, while everything they may reach still lives.
  retired_.clear();
  // Each slot is a shared reference, so a level is destroyed here only if nothing else still holds
  // it.
  Obj1.reset();
  Obj2.reset();
  Obj3.reset();
  life_.end();
  if (Application* app = services_.application) {
    // Listeners are removed by event type and name, so these strings must match the ones used in
    // onAddedToStage. A name changed in one place only would leave its listener registered after
    // this object is gone.
    app->removeListener(AppEventType::Activate, "handleActivate");
    app->removeListener(AppEventType::Activate, "onResume");
    app->removeListener(AppEventType::Deactivate, "handleDeactivate");
    app->removeListener(AppEventType::KeyDown, "handleKeys");
  }
  if (BannerInterstitialService* ads = services_.ads) {
    ads->removeListener(AdEventType::Closed, "onAdClosed");
    ads->removeListener(AdEventType::Failed, "onAdFailed");
    ads->removeListener(AdEventType::Loaded, "onAdLoaded");
  }
  if (VideoAdService* video = services_.video) video->removeListener("handleInterstitialEvent");
}

void MainClass::onAddedToStage() {
  // A second call does nothing, which keeps the listeners from being added twice and the adverts
  // from being requested again.
  if (started_) return;
  started_ = true;
  // The stage already stretches the 800 x 480 content over the whole output,
  // top-left aligned, and single touches already arrive as presses; what is
  // left is wiring the phone's events. The stage and the application share
  // one activate event here, so it runs handleActivate, then onResume.
  if (Application* app = services_.application) {
    app->addListener(AppEventType::Activate, "handleActivate",
                     life_.wrap([this](AppEvent&) { handleActivate(); }));
    app->addListener(AppEventType::Activate, "onResume",
                     life_.wrap([this](AppEvent&) { onResume(); }));
    app->addListener(AppEventType::Deactivate, "handleDeactivate",
                     life_.wrap([this](AppEvent&) { handleDeactivate(); }));
    app->addListener(AppEventType::KeyDown, "handleKeys",
                     life_.wrap([this](AppEvent& e) { handleKeys(e); }));
  }
  // The advert services are set up and the first requests made before the labels are bound, so a
  // screen function run by its label finds that work already done.
  adServiceInit();
  videoAdInit();
  preloadInterstitialAd();
  videoAdRequestFun();
  GAME_START_FUN();
}

void MainClass::GAME_START_FUN() {
  // Ties each root label to the function that sets up its screen. onScreen() compares against the
  // same labels, so renaming one here means changing those checks too, such as the "a5" tests for
  // the game screen in the lifecycle code.
  GAME_MC->bindLabelHooks({{"a1", hook("MAIN_LOADER_FUN", &MainClass::MAIN_LOADER_FUN)},
                           {"a2", hook("PLAY_PAGE_FUN", &MainClass::PLAY_PAGE_FUN)},
                           {"a3", hook("INSTRUCTION_PAGE_FUN", &MainClass::INSTRUCTION_PAGE_FUN)},
                           {"a4", hook("LEVEL_SELECT_PAGE_FUN", &MainClass::LEVEL_SELECT_PAGE_FUN)},
                           {"a5", hook("GAME_PROCESS_FUN", &MainClass::GAME_PROCESS_FUN)}});
}

// --- input lock and sound ------------------------------------------------------------

void MainClass::playSound(const std::string& name) {
  if (services_.sound) services_.sound->play(name);
}

// The lock is a plain on or off with no count kept here: one Main_EnabledFunc call follows any
// number of these.
void MainClass::Main_DisabledFunc() { GAME_MC->setInputEnabled(false); }

void MainClass::Main_EnabledFunc() { GAME_MC->setInputEnabled(true); }

// --- helpers -----------------------------------------------------------------------------------

FrameHook MainClass::hook(std::string name, void (MainClass::*fn)()) {
  return FrameHook{std::move(name), life_.wrap([this, fn] { (this->*fn)(); })};
}

Handler MainClass::handler(void (MainClass::*fn)(const Event&)) {
  return life_.wrap([this, fn](const Event& e) { (this->*fn)(e); });
}

// A null button is ignored, so the result of a childClip lookup can be passed straight in. The
// name is the key for unwirePress, which has to be given the same one to remove the handler.
void MainClass::wirePress(const ClipRef& button, const std::string& name,
                          void (MainClass::*fn)(const Event&)) {
  if (!button) return;
  button->buttonMode = true;
  button->addListener(EventType::Press, name, handler(fn));
}

void MainClass::unwirePress(const ClipRef& button, const std::string& name) {
  if (!button) return;
  button->buttonMode = false;
  button->removeListener(EventType::Press, name);
}

// The delay is tied to this object through life_, not to the screen that asked for it. A callback
// that matters on one screen only must check that itself when it runs, as PlayGoFun does by
// comparing the visit number it captured.
void MainClass::after(std::int64_t ms, std::function<void()> fn) {
  services_.stage->timers().delay(ms, life_.owner(), std::move(fn));
}

ClipRef MainClass::rootChild(const std::string& name) const { return GAME_MC->childClip(name); }

bool MainClass::onScreen(std::string_view label) const { return GAME_MC->currentLabel() == label; }

// Finds the number by clip identity. Zero means a null button or one never given a number, so zero
// is no use as a real number. The list holds weak references and does not keep clips alive; an
// expired entry locks to null and cannot match.
int MainClass::buttonNum(const ClipRef& button) const {
  if (!button) return 0;
  for (const auto& [weak, num] : buttonNums_) {
    if (weak.lock() == button) return num;
  }
  return 0;
}

void MainClass::setButtonNum(const ClipRef& button, int num) {
  if (!button) return;
  // Removes the button's earlier entry along with those of clips already destroyed. A button going
  // from 2 to 3 loses its old entry before the new one is appended; otherwise buttonNum, which
  // stops at the first match, would still answer 2.
  std::erase_if(buttonNums_, [&](const auto& entry) {
    const auto held = entry.first.lock();
    return !held || held == button;
  });
  buttonNums_.emplace_back(button, num);
}

// Returns the address of the slot itself, so the caller can fill or clear it as well as read it.
// The slot may be empty; null means the number is outside 1 to 3.
LevelRef* MainClass::levelSlot(int level) {
  switch (level) {
    case 1:
      return &Obj1;
    case 2:
      return &Obj2;
    case 3:
      return &Obj3;
    default:
      return nullptr;
  }
}

// Prefers the slot that LEVEL_NUM names, then falls back to the first filled one. With LEVEL_NUM
// at 2, Obj2 empty and Obj1 and Obj3 filled, the result is Obj1. The pointer does not own the
// level and is good only while something still holds it.
engine::LevelBase* MainClass::liveLevel() const {
  const LevelRef* byNumber = LEVEL_NUM == 1   ? &Obj1
                             : LEVEL_NUM == 2 ? &Obj2
                             : LEVEL_NUM == 3 ? &Obj3
                                              : nullptr;
  if (byNumber && *byNumber) return byNumber->get();
  for (const LevelRef* level : {&Obj1, &Obj2, &Obj3}) {
    if (*level) return level->get();
  }
  return nullptr;
}

}  // namespace kh::app
