#include "kh/engine/level_base.h"

#include <algorithm>
#include <stdexcept>

namespace kh::engine {

namespace {

constexpr const char* kPlayPage = "PLAYPAGE";
constexpr const char* kFinalPage = "FinalPage";
constexpr const char* kArrowNames[] = {"RightBtn", "LeftBtn", "UpBtn", "DownBtn"};

// Checks what construction needs before any member uses it, then opens the
// level's save store.
SaveStore openStore(const LevelData& data, const LevelContent& content, const ClipRef& clip,
                    const LevelContext& context) {
  if (!clip) {
    throw std::invalid_argument("level " + std::to_string(data.number) + ": no level clip");
  }
  if (!context.stage || !context.saves) {
    throw std::invalid_argument("level " + std::to_string(data.number) +
                                ": the level context lacks the stage or the save directory");
  }
  validateLevelData(data);
  validateContent(data, content);
  return context.saves->open(data.storeName);
}

// Z_CLIP's size: a place for every zoom view and drop spot m<n>, and index 0.
size_t clipSlots(const LevelData& data) {
  int highest = std::max(data.zoomViews, 0);
  for (const SceneInfo& s : data.scenes) {
    for (int m : s.dropSpots) highest = std::max(highest, m);
  }
  return static_cast<size_t>(highest) + 1;
}

}  // namespace

LevelBase::LevelBase(const LevelData& data, ClipRef levelClip, Shell& shell,
                     const LevelContext& context)
    : LevelBase(data, LevelContent{}, std::move(levelClip), shell, context) {}

LevelBase::LevelBase(const LevelData& data, const LevelContent& content, ClipRef levelClip,
                     Shell& shell, const LevelContext& context)
    : GAME_LEVEL(std::move(levelClip)),
      GAME_SO(openStore(data, content, GAME_LEVEL, context)),
      Z_CLIP(clipSlots(data)),
      OBJECT_PROC_ARR(useRowTable(data)),
      data_(data),
      content_(content),
      shell_(shell),
      context_(context) {
  setProgressDefaults();
  // A placed clip plays on by itself: hold the level clip on its play page so
  // that the page's hook, bound below, runs at the end of the frame step.
  GAME_LEVEL->gotoAndStop(1);
  takeSceneArrows();
  // A store that does not hold this level's save is no saved game.
  if (GAME_SO.size() > 0 && !readStore(StoreRead::Check)) setStoreAside();
  if (ClipRef loadBtn = levelChild("LOADBTN")) loadBtn->gotoAndStop(GAME_SO.size() == 0 ? 1 : 2);
  CLIP_PROCESS_FUN();
}

LevelBase::~LevelBase() = default;

// --- state -------------------------------------------------------------------------

void LevelBase::GAME_RESET_FUN() {
  shell_.preloadInterstitialAd();
  shell_.adIsshowed = false;
  setProgressDefaults();
}

void LevelBase::setProgressDefaults() {
  setSavedDefaults();
  GME_LBLARR = arrowLabelTable(data_);
  GME_IN_WIN_ARR = inspectionItemTable(data_);
  GME_IN_WIN_OBJ_ARR = inspectionFindTable(data_);
}

void LevelBase::takeSceneArrows() {
  std::vector<ClipRef> arrows;
  for (const char* name : kArrowNames) arrows.push_back(levelChild(name));
  GME_VIS_BTNARR = Table<ClipRef>(std::move(arrows));
}

bool LevelBase::tickCounts() const {
  return shell_.GAME_STARTED && !shell_.HINT_PRESSED && !shell_.GAME_DEACTIVE &&
         !shell_.HOME_PRESSED && !shell_.gameInterPause;
}

// --- wiring ------------------------------------------------------------------------

void LevelBase::wire(DisplayObject& target, EventType type, const std::string& name,
                     std::function<void(const Event&)> handler) {
  target.removeListener(type, name);
  target.addListener(type, name, life_.wrap(std::move(handler)));
}

void LevelBase::unwire(DisplayObject& target, EventType type, const std::string& name) {
  target.removeListener(type, name);
}

FrameHook LevelBase::hook(std::string name, std::function<void()> fn) {
  return FrameHook{std::move(name), life_.wrap(std::move(fn))};
}

ClipRef LevelBase::levelChild(const std::string& name) const { return GAME_LEVEL->childClip(name); }

void LevelBase::showText(const std::string& field, const std::string& text) const {
  if (auto* t = dynamic_cast<TextField*>(GAME_LEVEL->child(field).get())) t->setText(text);
}

void LevelBase::stopAllSounds() const {
  if (context_.sound) context_.sound->stopAll();
}

void LevelBase::DisabledFunc() {
  if (ClipRef root = shell_.rootClip()) root->setInputEnabled(false);
}

void LevelBase::EnabledFunc() {
  if (ClipRef root = shell_.rootClip()) root->setInputEnabled(true);
}

// --- play cycle ----------------------------------------------------------------------

void LevelBase::CLIP_PROCESS_FUN() {
  std::vector<std::pair<std::string, FrameHook>> hooks;
  hooks.emplace_back(kPlayPage, hook("CLIP_PLAY_FUN", [this] { CLIP_PLAY_FUN(); }));
  for (const SceneInfo& s : data_.scenes) {
    const int k = s.scene;
    hooks.emplace_back(
        s.label, hook("CLIP_" + std::to_string(k) + "_FUN", [this, k] { CLIP_SCENE_FUN(k); }));
  }
  hooks.emplace_back(kFinalPage, hook("FINAL_PAGE_FUN", [this] { FINAL_PAGE_FUN(); }));
  GAME_LEVEL->bindLabelHooks(hooks);
}

void LevelBase::CLIP_PLAY_FUN() {
  GAME_LEVEL->gotoAndStop(kPlayPage);
  // A damaged store counts as no saved game: LOAD_FUN has set its file
  // aside, and play starts anew.
  const bool saved = GAME_SO.size() > 0 && LOAD_FUN();
  if (ClipRef loadBtn = levelChild("LOADBTN")) {
    if (saved && !GameComplete) {
      loadBtn->gotoAndStop(2);
      loadBtn->tabEnabled = false;
      loadBtn->buttonMode = true;
      wire(*loadBtn, EventType::Press, "LOADBTN_Fun", [this](const Event& e) { LOADBTN_Fun(e); });
    } else {
      loadBtn->gotoAndStop(1);
      loadBtn->buttonMode = false;
      unwire(*loadBtn, EventType::Press, "LOADBTN_Fun");
    }
  }
  if (!saved || GameComplete) {
    GAME_SO.clear();
    GAME_RESET_FUN();
  }
  if (ClipRef play = levelChild("Play_level")) {
    play->tabEnabled = false;
    play->buttonMode = true;
    wire(*play, EventType::Press, "Play_level_Fun", [this](const Event& e) { Play_level_Fun(e); });
  }
  if (ClipRef rate = levelChild("rateBtn")) {
    rate->tabEnabled = false;
    rate->buttonMode = true;
    wire(*rate, EventType::Press, "rateBtnFun", [this](const Event& e) { shell_.rateBtnFun(e); });
  }
}

void LevelBase::Play_level_Fun(const Event& /*event*/) {
  shell_.playSound("Button");
  if (ClipRef play = levelChild("Play_level")) {
    play->buttonMode = false;
    unwire(*play, EventType::Press, "Play_level_Fun");
  }
  GAME_SO.clear();
  GAME_RESET_FUN();
  GAME_LEVEL->gotoAndStop("a1");
  INIT_FUN();
  OBJECT_PROC_FUN();
}

void LevelBase::LOADBTN_Fun(const Event& /*event*/) {
  shell_.playSound("Button");
  if (ClipRef loadBtn = levelChild("LOADBTN")) {
    loadBtn->buttonMode = false;
    unwire(*loadBtn, EventType::Press, "LOADBTN_Fun");
  }
  GAME_LEVEL->gotoAndStop(GME_FRAME);
  INIT_FUN();
  OBJ_ARRANGE_FUN();
}

void LevelBase::INIT_FUN() {
  shell_.GAME_STARTED = true;
  for (const char* name : {"watch_vid", "HomeMc", "popUp"}) {
    if (ClipRef c = levelChild(name)) c->visible = false;
  }
  ClipRef window = levelChild("IN_WIN_PAN");
  if (window) window->gotoAndStop("empty");
  GME_STARTED = true;
  takeSceneArrows();
  IN_WIN_PAN_FUN();
  BTN_VISIBLE_FUN();
  BTN_PROCESS_FUN();
  SCROLL_FUN();
  HINT_HOME_FUN();
  GME_PAN_CLIP = nullptr;
  if (ClipRef panel = levelChild("PAN_MC")) GME_PAN_CLIP = panel->childClip("CONT_MC");
  GME_CAL_CLIP = levelChild("called");
  // Parked off the stage until a pickup or a drag sends it to an item's
  // frame: held on frame 1 meanwhile, as after every drag, rather than
  // cycling through the items unseen (the stage can then rest).
  if (GME_CAL_CLIP) GME_CAL_CLIP->gotoAndStop(1);
  GME_IW_CLIP = window;
  OBJECT_DRAG_FUN();
  OBJECT_INIT_FUN();
  startTimers();
}

void LevelBase::startTimers() {
  // A second start replaces the running timers rather than doubling the count.
  stopTimer(gid);
  stopTimer(tInt);
  gid = timers().interval(kTimerMs, life_.owner(), [this] { gametimer(); });
  tInt = timers().interval(kTimerMs, life_.owner(), [this] { timerFun(); });
}

void LevelBase::stopTimer(TimerId& id) {
  if (id != 0) timers().cancel(id);
  id = 0;
}

void LevelBase::gametimer() {
  if (!tickCounts()) return;
  Score += kScoreStep;
  showText("Scoretxt", std::to_string(Score));
}

void LevelBase::timerFun() {
  if (!tickCounts()) return;
  --TIMECNT;
  if (TIMECNT <= 0) {
    // Running out changes nothing: the countdown starts again on a new timer.
    TIMECNT = kCountdownStart;
    stopTimer(tInt);
    tInt = timers().interval(kTimerMs, life_.owner(), [this] { timerFun(); });
  }
  showText("TimeTxt", std::to_string(TIMECNT));
}

void LevelBase::REMOVE_LIST() {
  stopTimer(gid);
  stopTimer(tInt);
  shell_.GAME_STARTED = false;
  ClipRef panel = levelChild("PAN_MC");
  ClipRef slots = panel ? panel->childClip("CONT_MC") : nullptr;
  for (int i = 1; slots && i <= GME_TOTAL; ++i) {
    if (ClipRef slot = slots->childClip("md" + std::to_string(i))) {
      slot->tabEnabled = false;
      slot->buttonMode = false;
      unwire(*slot, EventType::PressDown, "PAN_DOWN_FUN");
    }
  }
  stopAllSounds();
}

void LevelBase::FINAL_PAGE_FUN() {
  // Moving to the page runs its hook, which is this operation: when it ran
  // there, the page is done.
  const int run = ++finalPageRuns_;
  GAME_LEVEL->gotoAndStop(kFinalPage);
  if (finalPageRuns_ != run) return;
  showText("total_txt", std::to_string(Score));
  shell_.adIsshowed = true;
  shell_.LevelCompletbg = true;
  shell_.disposeInterstitial();
  EnabledFunc();
  if (ClipRef ad = shell_.nMcClip()) {
    ad->gotoAndStop("a1");
    ad->visible = true;
  }
  TIMECNT = kCountdownStart;
  GAME_SO.clear();
  if (ClipRef again = levelChild("again_btn")) {
    again->buttonMode = true;
    wire(*again, EventType::Press, "AGAINBTN_FUN", [this](const Event& e) { AGAINBTN_FUN(e); });
  }
  if (ClipRef rate = levelChild("rateBtn")) {
    rate->buttonMode = true;
    wire(*rate, EventType::Press, "rateBtnFun", [this](const Event& e) { shell_.rateBtnFun(e); });
  }
  if (ClipRef next = levelChild("NextLevel")) {
    next->buttonMode = true;
    wire(*next, EventType::Press, "NextLevelFun", [this](const Event& e) { NextLevelFun(e); });
  }
}

void LevelBase::AGAINBTN_FUN(const Event& /*event*/) {
  GAME_RESET_FUN();
  GAME_SO.clear();
  stopTimer(gid);
  stopAllSounds();
  GAME_LEVEL->gotoAndStop(kPlayPage);
}

void LevelBase::NextLevelFun(const Event& /*event*/) {
  GAME_RESET_FUN();
  GAME_SO.clear();
  stopTimer(gid);
  stopAllSounds();
  shell_.HOME_PRESSED = false;
  shell_.GAME_STARTED = false;
  // Clearing the slot destroys this object: only locals from here on.
  Shell& shell = shell_;
  const int level = data_.number;
  shell.clearLevelObject(level);
  shell.Level_next();
}

}  // namespace kh::engine
