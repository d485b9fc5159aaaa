#pragma once

// The level engine every level object runs: the level's state, its reset,
// and its play cycle from the play page to the final page. A level class
// (Level1, Level2, Level3) adds its data and content.
//
// A level object drives its level clip from construction until the shell
// drops it. Everything it binds on clips (frame hooks, press handlers) and
// its two timers are tied to the object's life: once it is gone they do
// nothing.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kh/engine/level_context.h"
#include "kh/engine/level_data.h"
#include "kh/engine/shell.h"
#include "kh/engine/table.h"
#include "kh/platform/clip.h"
#include "kh/platform/save_store.h"
#include "kh/platform/timers.h"

namespace kh::engine {

class LevelBase {
 public:
  static constexpr int kTimerMs = 1000;
  static constexpr int kScoreStep = 7;
  static constexpr int kCountdownStart = 480;
  static constexpr int kFirstSceneFrame = 2;

  // Checks `data` (LevelDataError), opens the save store by name, takes the
  // construction values, sets Continue's look from the store's size and binds
  // the level clip's hooks. Throws std::invalid_argument when the clip, the
  // stage or the save directory is missing.
  LevelBase(const LevelData& data, ClipRef levelClip, Shell& shell, const LevelContext& context);
  virtual ~LevelBase();
  LevelBase(const LevelBase&) = delete;
  LevelBase& operator=(const LevelBase&) = delete;

  [[nodiscard]] const LevelData& data() const { return data_; }
  [[nodiscard]] int levelNumber() const { return data_.number; }
  [[nodiscard]] Shell& shell() const { return shell_; }
  // The score timer counts a tick only while play runs and nothing pauses it.
  [[nodiscard]] bool tickCounts() const;

  // --- state --------------------------------------------------------------------
  ClipRef GAME_LEVEL;  // the level clip (GAME_LEVEL_<n>)
  SaveStore GAME_SO;   // the level's save store (GAME_SO_<n>)
  int GME_TOTAL{0};
  int GME_FRAME{kFirstSceneFrame};
  int GME_TOPCOUNT{0};
  int GME_ID{0};
  ClipRef GME_CLIP;
  Table<ClipRef> GME_VIS_BTNARR;  // Right, Left, Up, Down
  Table<std::optional<Table<int>>> GME_BTNARR;
  Table<std::optional<Table<SceneLink>>> GME_LBLARR;
  ClipRef DOWN_CLIP;
  Table<int> COMPLETE_ARR;
  Table<Table<int>> ZOOM_COMPLETE_ARR;
  Table<int> HIT_ID_ARR;
  Table<Table<int>> OBJECTTAKE_ARR;
  std::vector<int> GME_ARRAY;
  const Table<UseRow> OBJECT_PROC_ARR;
  int SameCount{0};
  bool SAME_HIT_ARR{false};
  Table<int> GME_IN_WIN_ARR;
  Table<InWinPair> GME_IN_WIN_OBJ_ARR;
  bool GME_IN_WIN_PRESSED{false};
  int GME_IN_WIN_NUM{0};
  ClipRef Z_IN_WIN_CLIP;
  ClipRef GME_IW_CLIP;
  ClipRef GME_PAN_CLIP;
  ClipRef GME_CAL_CLIP;
  ClipRef GME_DRAG_CLIP;
  bool PAN_PRESSED{false};
  int TIMECNT{kCountdownStart};
  int Score{0};
  TimerId gid{0};
  TimerId tInt{0};
  bool GME_STARTED{false};
  bool GME_FINKEY{false};
  bool GameComplete{false};
  bool hasWifi{false};

  // --- state and the play cycle ---------------------------------------------------
  // Puts the progress back to its defaults (the shell is asked to preload an
  // interstitial first).
  void GAME_RESET_FUN();
  // Binds "PLAYPAGE", the scene labels and "FinalPage" to their hooks.
  void CLIP_PROCESS_FUN();
  void CLIP_PLAY_FUN();
  void Play_level_Fun(const Event& event);
  void LOADBTN_Fun(const Event& event);
  void INIT_FUN();
  void gametimer();
  void timerFun();
  void REMOVE_LIST();
  void FINAL_PAGE_FUN();
  void AGAINBTN_FUN(const Event& event);
  // Drops this level: the object is destroyed during the call.
  void NextLevelFun(const Event& event);
  void DisabledFunc();
  void EnabledFunc();

  // Scene hooks of labels "a1".."a5".
  void CLIP_1_FUN() { CLIP_SCENE_FUN(1); }
  void CLIP_2_FUN() { CLIP_SCENE_FUN(2); }
  void CLIP_3_FUN() { CLIP_SCENE_FUN(3); }
  void CLIP_4_FUN() { CLIP_SCENE_FUN(4); }
  void CLIP_5_FUN() { CLIP_SCENE_FUN(5); }

  // Restores the progress from the save store. The store's contents are
  // read by the save-store work; until then a saved game keeps the defaults.
  virtual void LOAD_FUN() {}
  // Writes the progress to the save store (called by the shell when the app
  // goes to the background and around the exit dialog); not written yet.
  virtual void SAVE_FUN() {}

  // Wires `handler` as the press (or other) handler `name` of `target`. A
  // handler of that name already there is replaced, so wiring twice counts
  // once. The handler does nothing once this object is gone.
  void wire(DisplayObject& target, EventType type, const std::string& name,
            std::function<void(const Event&)> handler);
  void unwire(DisplayObject& target, EventType type, const std::string& name);
  // A frame hook named `name` running `fn` while this object lives.
  [[nodiscard]] FrameHook hook(std::string name, std::function<void()> fn);

 protected:
  // The scene hook of scene k: the level clip holds at "a<k>".
  virtual void CLIP_SCENE_FUN(int scene);

  // Steps of play start that the navigation, inventory, inspection and
  // dialog work fill in; they do nothing yet.
  virtual void OBJECT_PROC_FUN() {}
  virtual void OBJ_ARRANGE_FUN() {}
  virtual void IN_WIN_PAN_FUN() {}
  virtual void BTN_VISIBLE_FUN() {}
  virtual void BTN_PROCESS_FUN() {}
  virtual void SCROLL_FUN() {}
  virtual void HINT_HOME_FUN() {}
  virtual void OBJECT_DRAG_FUN() {}
  virtual void OBJECT_INIT_FUN() {}

  [[nodiscard]] Timers& timers() const { return context_.stage->timers(); }
  [[nodiscard]] const LevelContext& context() const { return context_; }
  // A named child of the level clip, or null.
  [[nodiscard]] ClipRef levelChild(const std::string& name) const;
  void showText(const std::string& field, const std::string& text) const;
  void stopAllSounds() const;

 private:
  void setProgressDefaults();
  void takeSceneArrows();
  void startTimers();
  void stopTimer(TimerId& id);

  const LevelData data_;
  Shell& shell_;
  LevelContext context_;
  // Lives exactly as long as this object: owner of its timers and guard of
  // its hooks and handlers.
  std::shared_ptr<int> life_;
  int finalPageRuns_{0};
};

}  // namespace kh::engine
