#pragma once

// The app shell. It owns the root clip, whose five labelled frames are the
// screens ("a1" loading, "a2" title, "a3" instructions, "a4" level select,
// "a5" game screen), wires the phone's events and the two ad services at
// start-up, runs the pages and hosts the level object of the level played.
//
// Behaviour is bound to the clips' frames by name: every frame hook carries
// its operation's name (FrameHook{"MAIN_LOADER_FUN", ...}) and every press
// handler is registered under its operation's name, so wiring again counts
// once. The public fields are the shell's state, read and written by the
// level objects through kh::engine::Shell.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kh/engine/level_base.h"
#include "kh/engine/level_context.h"
#include "kh/engine/shell.h"
#include "kh/engine/walkthrough_steps.h"
#include "kh/platform/runtime/clip.h"
#include "kh/platform/runtime/lifetime.h"
#include "kh/platform/runtime/stage.h"
#include "kh/platform/services/ad_services.h"
#include "kh/platform/services/application.h"
#include "kh/platform/services/browser.h"
#include "kh/platform/services/save_store.h"
#include "kh/platform/services/settings.h"
#include "kh/platform/services/sound.h"

namespace kh::app {

using LevelRef = std::shared_ptr<engine::LevelBase>;

// Builds the level object of level 1..3 on its level clip.
using LevelFactory = std::function<LevelRef(int level, ClipRef levelClip, engine::Shell& shell,
                                            const engine::LevelContext& context)>;

// Builds kh::level1::Level1, kh::level2::Level2 or kh::level3::Level3; null
// for any other level.
LevelRef makeLevel(int level, ClipRef levelClip, engine::Shell& shell,
                   const engine::LevelContext& context);

// What the shell works with. Borrowed: everything must outlive the shell.
// `stage` is required; a null service makes the steps that use it do nothing
// (a null ad service counts as absent).
struct ShellServices {
  Stage* stage{nullptr};
  Application* application{nullptr};
  SoundPlayer* sound{nullptr};
  Browser* browser{nullptr};
  BannerInterstitialService* ads{nullptr};
  VideoAdService* video{nullptr};
  const Settings* settings{nullptr};
  const SaveStoreDir* saves{nullptr};
  LevelFactory makeLevel{kh::app::makeLevel};
  // The steps of the bundled walkthrough pages, by level number (1..3; an
  // empty table, or none at all, opens a page without an anchor).
  const std::array<std::vector<engine::WalkthroughStep>, 4>* walkthroughSteps{nullptr};
};

class MainClass : public engine::Shell {
 public:
  // Takes the root clip as GAME_MC, stops it on its first frame and puts it
  // at 0,0. Throws std::invalid_argument without a root clip or a stage.
  MainClass(ClipRef root, ShellServices services);
  ~MainClass() override;

  // The rest of start-up, once the root clip is on the stage: the phone's
  // events, the ad services, then GAME_START_FUN. Runs once.
  void onAddedToStage();

  // --- screens and hooks --------------------------------------------------------
  void GAME_START_FUN();
  void MAIN_LOADER_FUN();
  void PLAY_PAGE_FUN();
  void INSTRUCTION_PAGE_FUN();
  void LEVEL_SELECT_PAGE_FUN();
  void GAME_PROCESS_FUN();
  void loader_FUN1();
  void loader_FUN2();
  void loader_FUN3();
  void loader_FUN4();
  void loader_FUN5();
  void LOADPANCLIP_1();
  void LOADPANCLIP_2();
  void LOADPANCLIP_3();
  void LOADPANCLIP_4();
  void GAMELEVEL_START_FUN();
  void LEVEL_1_FUN() { LEVEL_FUN(1); }
  void LEVEL_2_FUN() { LEVEL_FUN(2); }
  void LEVEL_3_FUN() { LEVEL_FUN(3); }

  // --- press handlers -----------------------------------------------------------
  void PLAY_FUN(const Event& event);
  void rateBtnFun(const Event& event) override;
  void PrivacyBtnFun(const Event& event);
  void nextBtnFun(const Event& event);
  void SELECT_LEVEL_FUN(const Event& event);

  // --- called by level objects --------------------------------------------------
  void Level_next() override;
  void clearLevelObject(int level) override;
  void playSound(const std::string& name) override;
  [[nodiscard]] ClipRef rootClip() const override { return GAME_MC; }
  [[nodiscard]] ClipRef nMcClip() const override { return ADSCLIP; }
  [[nodiscard]] ClipRef adsSubClip() const override { return ADS_SUBCLIP; }

  void InterstitialAdFun();
  void Main_DisabledFunc();
  void Main_EnabledFunc();

  // --- phone lifecycle, keys and the exit dialog ---------------------------------
  // Where the exit dialog ext_level is parked off screen and where it shows.
  static constexpr double kExitDialogParkedY = -800;
  static constexpr double kExitDialogShownY = 0;

  void handleActivate();
  void handleDeactivate();
  void onResume();
  void handleKeys(AppEvent& event);
  // Back (or Menu, Search) once the loader has passed "a3". On the game
  // screen, before any level was completed and outside the countdown: an
  // interstitial, then the exit dialog 900 ms later (on Android; elsewhere
  // the dialog at once), and nothing while the dialog is up. Anywhere else:
  // the dialog at once.
  void ExitAdFun();
  // Shows the exit dialog: holds the shell's animations, saves the level,
  // stops all sounds, wires Yes and No.
  void ETween1();
  // Yes: saves every live level and quits.
  void ETween2(const Event& event);
  // No: parks the dialog and lets what ETween1 held play on.
  void ETween3(const Event& event);
  void PlayGoFun();
  // The window is being closed (or the process told to end): saves the live
  // level as the exit dialog's Yes does, then quits. Nothing is asked.
  void onWindowClose();

  // --- advertising and hints ----------------------------------------------------
  void adServiceInit();
  void LOAD_BANNER();
  void showSmartBanner();
  void banner_new() override;
  void destroyAd() override;
  void preloadInterstitialAd() override;
  void showPendingInterstitial();
  void disposeInterstitial() override;
  void onAdClosed(const AdEvent& event);
  void onAdFailed(const AdEvent& event);
  void onAdLoaded(const AdEvent& event);
  void GAME_AD_FUN();
  void ADSCLIP_1();
  void ADSCLIP_2();
  void ADS_SUBCLIP_1();
  void ADS_SUBCLIP_2();
  void ADS_SUBCLIP_3();
  void ADS_SUBCLIP_4();
  void FinalPlayGoFun();
  void videoAdInit();
  void videoAdRequestFun();
  void videoAdShowFun();
  void handleInterstitialEvent(const VideoAdEvent& event);
  void HINT_CHECK_FUN() override;

  // --- state ----------------------------------------------------------------------
  ClipRef GAME_MC;
  int LEVEL_NUM{0};
  ClipRef SELECT_CLIP;
  bool GAME_ONCE{false};
  ClipRef LOADPANCLIP;
  ClipRef GAME_MC_SUB;
  ClipRef GAME_MC_SUB_LEVEL1;
  ClipRef GAME_MC_SUB_LEVEL2;
  ClipRef GAME_MC_SUB_LEVEL3;
  LevelRef Obj1;
  LevelRef Obj2;
  LevelRef Obj3;
  ClipRef ADSCLIP;
  ClipRef ADS_SUBCLIP;

  bool isBackground{false};
  bool BackPressed{false};
  bool onLoaderStart{false};
  bool OnLoaderComplete{false};
  bool LoadOnce{false};
  bool ExitAdShow{false};
  bool FinalAdShow{false};
  bool addisposed{false};
  bool OnAdComplete{false};
  bool RequestFilled{false};
  bool SCREEN_DISMISS{false};
  VideoAdRef interstitialVideoAd;
  // Walkthrough pages by level number; elements 0 and 4 are empty.
  std::array<std::string, 5> WalkIdArr;

  // --- for the host ---------------------------------------------------------------
  // A level button's `num` (the level it stands for); 0 when it has none.
  [[nodiscard]] int buttonNum(const ClipRef& button) const;
  void setButtonNum(const ClipRef& button, int num);
  // The slot Obj1..Obj3 of level 1..3 (null for any other number).
  [[nodiscard]] LevelRef* levelSlot(int level);
  // The live level object: that of LEVEL_NUM, else the first one set.
  [[nodiscard]] engine::LevelBase* liveLevel() const;
  [[nodiscard]] const engine::LevelContext& levelContext() const { return levelContext_; }

 private:
  void LEVEL_FUN(int level);
  // A hook or handler that does nothing once the shell is gone.
  [[nodiscard]] FrameHook hook(std::string name, void (MainClass::*fn)());
  [[nodiscard]] Handler handler(void (MainClass::*fn)(const Event&));
  void wirePress(const ClipRef& button, const std::string& name,
                 void (MainClass::*fn)(const Event&));
  void unwirePress(const ClipRef& button, const std::string& name);
  void after(std::int64_t ms, std::function<void()> fn);
  [[nodiscard]] ClipRef rootChild(const std::string& name) const;
  [[nodiscard]] bool onScreen(std::string_view label) const;
  [[nodiscard]] bool onAndroid() const { return services_.ads && services_.ads->onAndroid(); }
  [[nodiscard]] bool videoSupported() const {
    return services_.video && services_.video->isSupported();
  }
  [[nodiscard]] const Settings& settings() const {
    return services_.settings ? *services_.settings : noSettings_;
  }
  void openWalkthrough();
  void finishLevelPage();
  // The level is in its level-complete step: the countdown runs or its
  // final page shows.
  [[nodiscard]] bool inLevelComplete(const engine::LevelBase& level) const;
  // Loads the interstitial again when a hold disposed it during the countdown.
  void reloadForHeldCountdown();
  // Clears ExitAdShow and BackPressed when Back's exit dialog is pending
  // (asked for, or scheduled by PlayGoFun).
  void dropPendingExit();
  [[nodiscard]] bool exitDialogShown() const;
  // The countdown clip `ins` of nMc while nMc is at "a2"; null otherwise.
  [[nodiscard]] ClipRef runningCountdown() const;
  void saveFirstLiveLevel();
  // On the game screen every live level saves; then the app quits.
  void saveLevelsAndQuit();
  void parkExitDialog();

  ShellServices services_;
  engine::LevelContext levelContext_;
  Settings noSettings_;
  // Lives as long as the shell: guards its hooks, handlers, listeners and
  // delays.
  LifetimeGuard life_;
  bool started_{false};
  // Counts entries to the game screen; delays remember the one they were
  // scheduled on.
  std::uint64_t gameScreenVisit_{0};
  // The game-screen visit on which Back asked for the exit dialog.
  std::uint64_t exitAdVisit_{0};
  // PlayGoFun has scheduled the exit dialog; it has not shown yet.
  bool exitDialogDue_{false};
  std::vector<std::pair<std::weak_ptr<DisplayObject>, int>> buttonNums_;
  // Level objects a level dropped (Home, next level): kept until the next
  // frame step's input, so the dropping call returns into a live object.
  std::vector<LevelRef> retired_;
};

}  // namespace kh::app
