// The shell's screens: the loading screen, the title and instructions pages,
// level select, and the game screen with its curtain and the level object of
// the level played.

#include <string>

#include "kh/app/main_class.h"

namespace kh::app {

namespace {

constexpr const char* kButtonSound = "Button";

std::string levelButtonName(int level) { return "L" + std::to_string(level); }

}  // namespace

// --- loading screen ------------------------------------------------------------------

void MainClass::MAIN_LOADER_FUN() {
  GAME_MC->gotoAndStop("a1");
  const ClipRef loader = rootChild("mainloadmc");
  if (!loader) return;
  // A placed clip plays from its first frame, so the loader may have moved
  // on before this hook ran; it is put back on "a1" (no hooks yet, so this
  // runs nothing) and loader_FUN1 follows at the end of this step.
  if (const int first = loader->frameOf("a1"); first != 0) loader->gotoAndStop(first);
  loader->bindLabelHooks({{"a1", hook("loader_FUN1", &MainClass::loader_FUN1)},
                          {"a2", hook("loader_FUN2", &MainClass::loader_FUN2)},
                          {"a3", hook("loader_FUN3", &MainClass::loader_FUN3)},
                          {"a4", hook("loader_FUN4", &MainClass::loader_FUN4)},
                          {"a5", hook("loader_FUN5", &MainClass::loader_FUN5)}});
}

void MainClass::loader_FUN1() {
  preloadInterstitialAd();
  if (const ClipRef loader = rootChild("mainloadmc")) loader->gotoAndPlay("a2");
}

void MainClass::loader_FUN2() { Main_DisabledFunc(); }

void MainClass::loader_FUN3() { onLoaderStart = true; }

void MainClass::loader_FUN4() {
  if (!isBackground && !BackPressed && !GAME_DEACTIVE) showPendingInterstitial();
}

void MainClass::loader_FUN5() {
  Main_EnabledFunc();
  disposeInterstitial();
  GAME_MC->gotoAndStop("a2");
  InterstitialAdFun();
}

// --- title and instructions pages ----------------------------------------------------

void MainClass::PLAY_PAGE_FUN() {
  GAME_MC->gotoAndStop("a2");
  disposeInterstitial();
  Main_EnabledFunc();
  wirePress(rootChild("play_btn"), "PLAY_FUN", &MainClass::PLAY_FUN);
  wirePress(rootChild("rateBtn"), "rateBtnFun", &MainClass::rateBtnFun);
}

void MainClass::PLAY_FUN(const Event& /*event*/) {
  playSound(kButtonSound);
  unwirePress(rootChild("play_btn"), "PLAY_FUN");
  GAME_MC->gotoAndStop("a3");
}

void MainClass::rateBtnFun(const Event& /*event*/) { playSound(kButtonSound); }

void MainClass::INSTRUCTION_PAGE_FUN() {
  GAME_MC->gotoAndStop("a3");
  wirePress(rootChild("PrivacyClip"), "PrivacyBtnFun", &MainClass::PrivacyBtnFun);
  wirePress(rootChild("next_btns"), "nextBtnFun", &MainClass::nextBtnFun);
  wirePress(rootChild("rateBtn"), "rateBtnFun", &MainClass::rateBtnFun);
}

void MainClass::PrivacyBtnFun(const Event& /*event*/) {
  playSound(kButtonSound);
  if (services_.browser) services_.browser->open(settings().privacyPage);
}

void MainClass::nextBtnFun(const Event& /*event*/) {
  playSound(kButtonSound);
  unwirePress(rootChild("next_btns"), "nextBtnFun");
  GAME_MC->gotoAndStop("a4");
}

// --- level select ---------------------------------------------------------------------

void MainClass::LEVEL_SELECT_PAGE_FUN() {
  GAME_MC->gotoAndStop("a4");
  dropPendingExit();
  SCREEN_DISMISS = false;
  GAME_STARTED = false;
  if (!GAME_ONCE) {
    GAME_ONCE = true;
    banner_new();
  }
  if (addisposed) {
    addisposed = false;
    preloadInterstitialAd();
  }
  for (int k = 1; k <= 3; ++k) {
    const ClipRef button = rootChild(levelButtonName(k));
    if (!button) continue;
    setButtonNum(button, k);
    wirePress(button, "SELECT_LEVEL_FUN", &MainClass::SELECT_LEVEL_FUN);
  }
}

void MainClass::SELECT_LEVEL_FUN(const Event& event) {
  if (!event.currentTarget) return;
  auto pressed = event.currentTarget->shared_from_this();
  if (pressed->kind() != DisplayObject::Kind::Clip) return;
  SELECT_CLIP = std::static_pointer_cast<Clip>(pressed);
  LEVEL_NUM = buttonNum(SELECT_CLIP);
  GAME_MC->gotoAndStop("a5");
}

// --- game screen ------------------------------------------------------------------------

void MainClass::GAME_PROCESS_FUN() {
  GAME_MC->gotoAndStop("a5");
  // A new visit: delays scheduled on an earlier game screen leave this one
  // alone.
  ++gameScreenVisit_;
  dropPendingExit();
  LOADPANCLIP = rootChild("Loadpan_mc");
  if (LOADPANCLIP) {
    LOADPANCLIP->gotoAndStop("a1");
    LOADPANCLIP->bindLabelHooks({{"a1", hook("LOADPANCLIP_1", &MainClass::LOADPANCLIP_1)},
                                 {"a2", hook("LOADPANCLIP_2", &MainClass::LOADPANCLIP_2)},
                                 {"a3", hook("LOADPANCLIP_3", &MainClass::LOADPANCLIP_3)},
                                 {"a4", hook("LOADPANCLIP_4", &MainClass::LOADPANCLIP_4)}});
    LOADPANCLIP->gotoAndPlay("a2");
  }
  GAME_MC_SUB = rootChild("StartGameMc");
  GAMELEVEL_START_FUN();
  GAME_AD_FUN();
}

void MainClass::LOADPANCLIP_1() {
  if (LOADPANCLIP) LOADPANCLIP->gotoAndStop("a1");
}

void MainClass::LOADPANCLIP_2() { Main_DisabledFunc(); }

void MainClass::LOADPANCLIP_3() { Main_EnabledFunc(); }

void MainClass::LOADPANCLIP_4() {
  if (!LOADPANCLIP) return;
  LOADPANCLIP->gotoAndStop("a4");
  LOADPANCLIP->gotoAndStop("a1");
}

void MainClass::GAMELEVEL_START_FUN() {
  GAME_MC->gotoAndStop("a5");
  if (!GAME_MC_SUB) return;
  GAME_MC_SUB->gotoAndStop(LEVEL_NUM);
  GAME_MC_SUB->bindLabelHooks({{"a1", hook("LEVEL_1_FUN", &MainClass::LEVEL_1_FUN)},
                               {"a2", hook("LEVEL_2_FUN", &MainClass::LEVEL_2_FUN)},
                               {"a3", hook("LEVEL_3_FUN", &MainClass::LEVEL_3_FUN)}});
}

void MainClass::LEVEL_FUN(int level) {
  if (!GAME_MC_SUB) return;
  GAME_MC_SUB->gotoAndStop("a" + std::to_string(level));
  ClipRef levelClip = GAME_MC_SUB->childClip("MainGameMc" + std::to_string(level));
  ClipRef& held = level == 1   ? GAME_MC_SUB_LEVEL1
                  : level == 2 ? GAME_MC_SUB_LEVEL2
                               : GAME_MC_SUB_LEVEL3;
  held = levelClip;
  LevelRef* slot = levelSlot(level);
  slot->reset();
  // A hint left pending in the level played before (accepted during the
  // no-connection pause) would hold the new level's clock.
  HINT_PRESSED = false;
  // The level clip has played on since the slot built it; the level object
  // takes it over on its first frame, the play page.
  if (levelClip) levelClip->gotoAndStop(1);
  if (levelClip && services_.makeLevel) {
    *slot = services_.makeLevel(level, levelClip, *this, levelContext_);
  }
}

void MainClass::Level_next() {
  GAME_MC->gotoAndStop("a4");
  LEVEL_NUM = buttonNum(SELECT_CLIP) + 1;
  SELECT_CLIP = rootChild(levelButtonName(LEVEL_NUM));
  if (SELECT_CLIP) setButtonNum(SELECT_CLIP, LEVEL_NUM);
  GAME_MC->gotoAndStop("a5");
}

void MainClass::clearLevelObject(int level) {
  LevelRef* slot = levelSlot(level);
  if (!slot || !*slot) return;
  retired_.push_back(std::move(*slot));
  slot->reset();
  services_.stage->post(life_.wrap([this] { retired_.clear(); }));
}

}  // namespace kh::app
