// The dialogs on a level's scene frames: Home (save and leave to level
// select), hint (hand over to the shell's video advert and walkthrough page)
// and the no-connection popup with the network check behind it.
//
// The dialogs only toggle visibility and the shell's pause flags; the level's
// timers read those flags, so an open dialog pauses score and countdown.

#include <cstdint>
#include <string>

#include "kh/engine/level_base.h"

namespace kh::engine {

namespace {

constexpr const char* kButtonSound = "Button";
constexpr const char* kLevelSelect = "a4";

// A button of a dialog: out of the tab order (where asked) and with the hand cursor.

void makeButton(Clip& button, TabOrder tab) {
  if (tab == TabOrder::Leave) button.tabEnabled = false;
  button.buttonMode = true;
}

void setVisible(const ClipRef& clip, bool visible) {
  if (clip) clip->visible = visible;
}

ClipRef childOf(const ClipRef& parent, const char* name) {
  return parent ? parent->childClip(name) : nullptr;
}

}  // namespace

void LevelBase::HINT_HOME_FUN() {
  using Handler = void (LevelBase::*)(const Event&);
  struct Button {
    ClipRef clip;
    const char* handlerName;
    Handler handler;
    TabOrder tab;
  };
  const ClipRef homeDialog = levelChild("HomeMc");
  const ClipRef hintDialog = levelChild("watch_vid");
  const Button buttons[] = {
      {levelChild("HOME_BTN"), "HOME_CLICK_FUN", &LevelBase::HOME_CLICK_FUN, TabOrder::Leave},
      {childOf(homeDialog, "hmeYesBtn"), "HOME_YES_FUN", &LevelBase::HOME_YES_FUN, TabOrder::Leave},
      {childOf(homeDialog, "hmeNoBtn"), "HOME_NO_FUN", &LevelBase::HOME_NO_FUN, TabOrder::Leave},
      {levelChild("HINT_BTN"), "HINT_CLICK_FUN", &LevelBase::HINT_CLICK_FUN, TabOrder::Keep},
      {childOf(hintDialog, "vid_Btn"), "HINT_YES_FUN", &LevelBase::HINT_YES_FUN, TabOrder::Leave},
      {childOf(hintDialog, "vidNo_Btn"), "HINT_NO_FUN", &LevelBase::HINT_NO_FUN, TabOrder::Leave},
  };
  for (const Button& b : buttons) {
    if (!b.clip) continue;
    makeButton(*b.clip, b.tab);
    wire(*b.clip, EventType::Press, b.handlerName,
         [this, fn = b.handler](const Event& e) { (this->*fn)(e); });
  }
  INTERNETCHECKFUN();
  isConnectionOn();
}

// --- Home -----------------------------------------------------------------------------

void LevelBase::HOME_CLICK_FUN(const Event& /*event*/) {
  shell_.playSound(kButtonSound);
  shell_.HOME_PRESSED = true;
  setVisible(levelChild("HomeMc"), true);
}

void LevelBase::HOME_YES_FUN(const Event& /*event*/) {
  shell_.playSound(kButtonSound);
  SAVE_FUN();
  setVisible(levelChild("HomeMc"), false);
  // The level is finished from here on, even while the shell still holds it
  // for the rest of this step: no more ticks and no more network checks.
  stopTimer(gid);
  stopTimer(tInt);
  networkSubscription_.reset();
  // Clearing the slot may destroy this object: only locals from here on.
  Shell& shell = shell_;
  const ClipRef root = shell.rootClip();
  shell.clearLevelObject(data_.number);
  shell.HOME_PRESSED = false;
  shell.GAME_STARTED = false;
  if (root) root->gotoAndStop(kLevelSelect);
}

void LevelBase::HOME_NO_FUN(const Event& /*event*/) {
  shell_.playSound(kButtonSound);
  shell_.HOME_PRESSED = false;
  setVisible(levelChild("HomeMc"), false);
}

// --- hint -----------------------------------------------------------------------------

void LevelBase::HINT_CLICK_FUN(const Event& /*event*/) {
  shell_.playSound(kButtonSound);
  shell_.HINT_PRESSED = true;
  setVisible(levelChild("watch_vid"), true);
}

void LevelBase::HINT_YES_FUN(const Event& /*event*/) {
  shell_.playSound(kButtonSound);
  // The shell clears HINT_PRESSED once it has served the hint.
  shell_.HINT_CHECK_FUN();
  setVisible(levelChild("watch_vid"), false);
}

void LevelBase::HINT_NO_FUN(const Event& /*event*/) {
  shell_.playSound(kButtonSound);
  shell_.HINT_PRESSED = false;
  setVisible(levelChild("watch_vid"), false);
}

// --- no-connection popup ----------------------------------------------------------------

void LevelBase::INTERNETCHECKFUN() {
  const ClipRef popup = levelChild("popUp");
  setVisible(popup, false);
  if (const ClipRef ok = childOf(popup, "okBtn")) {
    makeButton(*ok, TabOrder::Leave);
    wire(*ok, EventType::Press, "okBtnFun", [this](const Event& e) { okBtnFun(e); });
  }
  Application* app = context_.application;
  if (!app || networkSubscription_) return;
  // One subscription per level object, under a key of its own, so that two
  // level objects alive at once never share or remove each other's.
  const std::string key =
      "onNetwork_ChangeHandler@" + std::to_string(reinterpret_cast<std::uintptr_t>(this));
  app->addListener(AppEventType::NetworkChange, key,
                   life_.wrap([this](AppEvent& e) { onNetwork_ChangeHandler(e); }));
  networkSubscription_ = std::shared_ptr<void>(static_cast<void*>(app), [key](void* p) {
    static_cast<Application*>(p)->removeListener(AppEventType::NetworkChange, key);
  });
}

void LevelBase::onNetwork_ChangeHandler(AppEvent& /*event*/) { isConnectionOn(); }

void LevelBase::isConnectionOn() {
  // A level given no application object has no network to check.
  Application* app = context_.application;
  if (!app) return;
  if (!context_.checksConnection) {
    // Nothing the level does then needs the network: it counts as connected.
    hasWifi = true;
    setVisible(levelChild("popUp"), false);
    return;
  }
  // The first active interface decides; an inactive one counts as no
  // connection until an active one follows. No list (an empty one) leaves
  // the previous result standing: for a new level object, no connection.
  for (const NetInterface& i : app->networkInterfaces()) {
    hasWifi = i.active();
    if (hasWifi) break;
  }
  if (hasWifi) {
    setVisible(levelChild("popUp"), false);
    if (shell_.gameInterPause) {
      shell_.gameInterPause = false;
      shell_.destroyAd();
      shell_.banner_new();
    }
    return;
  }
  // On the play page a failed scan changes nothing.
  if (GAME_LEVEL->currentFrame() <= 1) return;
  shell_.gameInterPause = true;
  timers().delay(kPopupDelayMs, life_.owner(), [this] {
    // The popup shows only while the no-connection pause is still on: a
    // connection that came back in the meantime has lifted it.
    if (hasWifi || !shell_.gameInterPause) return;
    stopAllSounds();
    setVisible(levelChild("popUp"), true);
  });
}

void LevelBase::okBtnFun(const Event& /*event*/) {
  shell_.playSound(kButtonSound);
  if (context_.application) context_.application->quit();
}

}  // namespace kh::engine
