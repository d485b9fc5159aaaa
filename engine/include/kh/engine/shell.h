#pragma once

#include <string>

#include "kh/platform/runtime/clip.h"
#include "kh/platform/runtime/events.h"

namespace kh::engine {

// What a level object uses of the app shell. The shell implements it; a level
// object holds a reference to it for its whole life (the shell outlives every
// level object it builds).
//
// The public flags are the shell's play and pause state, read and written by
// both sides. A level's two timers count only while GAME_STARTED is true and
// HINT_PRESSED, HOME_PRESSED, GAME_DEACTIVE and gameInterPause are all false.
class Shell {
 public:
  Shell() = default;
  virtual ~Shell() = default;
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // A level's play cycle is running (set by the level when play starts).
  bool GAME_STARTED{false};
  // The hint dialog is open.
  bool HINT_PRESSED{false};
  // The Home dialog is open.
  bool HOME_PRESSED{false};
  // The app is in the background.
  bool GAME_DEACTIVE{false};
  // The no-connection popup holds the game.
  bool gameInterPause{false};
  // The level-complete advert has been shown for this level.
  bool adIsshowed{false};
  // The level's exit has been reached.
  bool LevelCompletbg{false};

  // Plays the named sound asset once ("Button" for every button press).
  virtual void playSound(const std::string& name) = 0;
  // Press handler of the rate buttons (on a level's play page and final page).
  virtual void rateBtnFun(const Event& event) = 0;
  virtual void preloadInterstitialAd() = 0;
  virtual void disposeInterstitial() = 0;
  // The hint dialog was accepted: video advert, then the walkthrough page.
  virtual void HINT_CHECK_FUN() = 0;
  virtual void destroyAd() = 0;
  virtual void banner_new() = 0;
  // Goes on to the next level on a fresh game screen. Called by a level
  // object after it has cleared its own slot.
  virtual void Level_next() = 0;
  // Clears the shell's slot Obj<level> (level 1..3). This may destroy the
  // calling level object: the caller must not touch its members afterwards.
  virtual void clearLevelObject(int level) = 0;

  // The shell's root clip (GAME_MC); its press input is the input lock.
  [[nodiscard]] virtual ClipRef rootClip() const = 0;
  // The level-complete advert clip GAME_MC.nMc of the current game screen.
  [[nodiscard]] virtual ClipRef nMcClip() const = 0;
  // The advert countdown clip ADS_SUBCLIP (inside nMc).
  [[nodiscard]] virtual ClipRef adsSubClip() const = 0;
};

}  // namespace kh::engine
