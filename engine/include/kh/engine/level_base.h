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
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kh/engine/level_content.h"
#include "kh/engine/level_context.h"
#include "kh/engine/level_data.h"
#include "kh/engine/object_values.h"
#include "kh/engine/puzzles.h"
#include "kh/engine/saved_progress.h"
#include "kh/engine/shell.h"
#include "kh/engine/table.h"
#include "kh/platform/runtime/clip.h"
#include "kh/platform/runtime/lifetime.h"
#include "kh/platform/runtime/timers.h"
#include "kh/platform/services/save_store.h"

namespace kh::engine {

// The level's saved progress (SavedProgress: SameCount .. GameComplete) is
// part of its state, as members of their own names.
class LevelBase : public SavedProgress {
 public:
  static constexpr int kTimerMs = 1000;
  static constexpr int kScoreStep = 7;
  static constexpr int kCountdownStart = 480;
  static constexpr int kFirstSceneFrame = 2;

  // Checks `data` and `content` (LevelDataError), opens the save store by
  // name, takes the construction values, sets Continue's look from the
  // store's size and binds the level clip's hooks; the scene hooks bind the
  // content's zoom views and drop spots, the inspection window its
  // inspection views. Throws std::invalid_argument when the clip, the stage
  // or the save directory is missing.
  LevelBase(const LevelData& data, const LevelContent& content, ClipRef levelClip, Shell& shell,
            const LevelContext& context);
  // A level whose content is not written yet: its close-ups bind nothing.
  LevelBase(const LevelData& data, ClipRef levelClip, Shell& shell, const LevelContext& context);
  virtual ~LevelBase();
  LevelBase(const LevelBase&) = delete;
  LevelBase& operator=(const LevelBase&) = delete;

  [[nodiscard]] const LevelData& data() const { return data_; }
  [[nodiscard]] const LevelContent& levelContent() const { return content_; }
  [[nodiscard]] int levelNumber() const { return data_.number; }
  [[nodiscard]] Shell& shell() const { return shell_; }
  // The score timer counts a tick only while play runs and nothing pauses it.
  [[nodiscard]] bool tickCounts() const;

  // --- state --------------------------------------------------------------------
  ClipRef GAME_LEVEL;  // the level clip (GAME_LEVEL_<n>)
  SaveStore GAME_SO;   // the level's save store (GAME_SO_<n>)
  ClipRef GME_CLIP;
  Table<ClipRef> GME_VIS_BTNARR;  // Right, Left, Up, Down
  Table<std::optional<Table<SceneLink>>> GME_LBLARR;
  ClipRef DOWN_CLIP;
  // Z_CLIP[n] is Z_<n>_CLIP: zoom view or drop spot m<n> of the scene shown
  // (or of the scene it was last shown in); index 0 is unused.
  std::vector<ClipRef> Z_CLIP;
  const Table<UseRow> OBJECT_PROC_ARR;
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
  TimerId gid{0};
  TimerId tInt{0};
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

  // --- save store -------------------------------------------------------------------
  // Restores the 17 progress fields from the save store. A key the store
  // lacks leaves its field as it is. A value of the wrong kind, or outside
  // this level's sizes and ranges, makes the whole store count as damaged:
  // no field changes, the store's file is set aside (renamed to
  // <name>.damaged-<UTC time>.json, never cleared or overwritten first), the
  // store is empty and the result is false, so the play page starts a new
  // game. Construction runs the same check, so Continue is never offered for
  // such a store.
  bool LOAD_FUN();
  // Writes the 17 progress fields to the save store, then the store to
  // storage at once. Called at Home and by the shell when the app goes to the
  // background and around the exit dialog.
  void SAVE_FUN();
  // The first half of SAVE_FUN: the 17 fields into the store's memory only.
  void writeSaveKeys();
  // Why the last LOAD_FUN refused the store; empty when it did not.
  [[nodiscard]] const std::string& loadProblem() const { return loadProblem_; }

  // --- in-level dialogs -----------------------------------------------------------------
  // The no-connection popup shows this long after a failed network scan.
  static constexpr int kPopupDelayMs = 1000;
  // Wires the Home and hint dialogs, then INTERNETCHECKFUN and isConnectionOn.
  // Runs when play starts and at the end of every scene hook.
  void HINT_HOME_FUN();
  void HOME_CLICK_FUN(const Event& event);
  // Saves and leaves to level select: the object is dropped during the call.
  void HOME_YES_FUN(const Event& event);
  void HOME_NO_FUN(const Event& event);
  void HINT_CLICK_FUN(const Event& event);
  void HINT_YES_FUN(const Event& event);
  void HINT_NO_FUN(const Event& event);
  // Hides the popup, wires its button and subscribes to network changes
  // (once per level object; the subscription ends with the object).
  void INTERNETCHECKFUN();
  // Scans the network interfaces and shows or hides the popup.
  void isConnectionOn();
  void onNetwork_ChangeHandler(AppEvent& event);
  void okBtnFun(const Event& event);

  // Wires `handler` as the press (or other) handler `name` of `target`. A
  // handler of that name already there is replaced, so wiring twice counts
  // once. The handler does nothing once this object is gone.
  void wire(DisplayObject& target, EventType type, const std::string& name,
            std::function<void(const Event&)> handler);
  void unwire(DisplayObject& target, EventType type, const std::string& name);
  // A frame hook named `name` running `fn` while this object lives.
  [[nodiscard]] FrameHook hook(std::string name, std::function<void()> fn);

  // --- inventory panel --------------------------------------------------------------
  // One page of the panel's content CONT_MC; its y runs over 0, -399, ... -3192.
  static constexpr double kPageHeight = 399;
  static constexpr double kLastPageY = -8 * kPageHeight;
  static constexpr double kScrollSeconds = 0.5;
  static constexpr double kFlightSeconds = 0.5;
  static constexpr double kPanelBackSeconds = 0.2;
  // Where the drag image waits after a pickup flight.
  static constexpr Point kFlightPark{1000, 800};

  // Offers the items `items` found in `container` (its item clips obj<i>_0):
  // a taken item's clip is hidden, any other gets the hand cursor and the
  // press handler S_CLIP_FUN. Nothing is made visible.
  void SINGLE_OBJECT_PROC_FUN(const ClipRef& container, const std::vector<int>& items);
  // Press on offered item clip `item` of item `num`: takes it and flies the
  // drag image from the pointer into the panel.
  void S_CLIP_FUN(const ClipRef& item, int num);
  // End of a pickup flight: parks the drag image, input lock off, layout.
  virtual void zoomfun1();
  // Level start: every slot md<i> gets the press-down handler PAN_DOWN_FUN;
  // then every slot's present place is recorded as its home.
  virtual void OBJECT_DRAG_FUN();
  virtual void OBJECT_INIT_FUN();
  // New game: the panel order from the taken flags (highest item first), laid out.
  virtual void OBJECT_PROC_FUN();
  // Puts slot md<GME_ARRAY[j]> on marker nn<j> for every j.
  virtual void OBJ_ARRANGE_FUN();
  // Takes item `item` out of the panel: its slot goes home, the items after
  // it move up one place. Nothing happens when it is not in the panel.
  void OBJECT_SPLICE_FUN(int item);
  // Runs `step` once, when the pickup flight of item `item` next ends (after
  // the panel is laid out). A later call for the same item replaces it.
  void afterPickup(int item, std::function<void()> step);
  // The test after one use of an item with several uses (puzzles.h, ItemUses).
  void itemUsesTest(const ItemUses& uses);
  // Readies the scroll buttons Up_Arr and Down_Arr.
  virtual void SCROLL_FUN();
  // One page on (content up) / back (content down), input locked meanwhile;
  // nothing at the last / first page.
  void Up_Arr_FUN(const Event& event);
  void Down_Arr_FUN(const Event& event);
  // Slot clip md<item> of the panel, or null.
  [[nodiscard]] ClipRef slotClip(int item) const;

  // --- drag and drop ----------------------------------------------------------------
  // Share of the gap to the pointer that the drag image closes each frame step.
  static constexpr double kFollowShare = 0.8;
  // Where the drag image waits while no drag is under way.
  static constexpr Point kDragPark{1000, 0};

  // Press-down on slot `slot` of item `item`: opens the item's inspection
  // view, or starts a drag when the item has a use row.
  void PAN_DOWN_FUN(const ClipRef& slot, int item);
  // Each frame step of a drag: the drag image closes 80 % of the gap to the
  // pointer; reaching the stage edge cancels the drag.
  void PAN_ENTER_FUN();
  // Release on the level clip: the drop handler of the row's use kind runs,
  // then the drag image is parked and the drag handlers go.
  void PAN_UP_FUN();
  // Drop handlers of use kinds 1 (close-up or scene spot) and 2 (inspection view).
  void MC_HIT_FUN();
  void IW_HIT_FUN();
  // Every drop area hitMc shown in the level clip now (of the open close-up,
  // the scene's spots, the inspection view): where keys may carry an item,
  // right or wrong, in display order.
  [[nodiscard]] std::vector<ObjectRef> dropAreas() const;
  // The Down arrow while it shows (a close-up or sub-view is open), else null.
  [[nodiscard]] ObjectRef downArrowShown() const;

  // --- inspection window ------------------------------------------------------------
  // Level start: records the window and binds its view labels "a1".."a<N>"
  // to the view hooks IN_WIN_<k>_FUN.
  virtual void IN_WIN_PAN_FUN();
  // View hook of view k: holds the window at "a<k>" and binds the stage hooks
  // of its inspection clip in_<k>.
  void IN_WIN_VIEW_FUN(int view);
  // After every pickup: removes the shown view's inspectable item once every
  // item of the view's completion list is taken.
  void IN_WIN_OBJ_FUN();
  // Press on CloseBtn: the window goes back to "empty".
  void CLOSE_BTN_FUN(const Event& event);

  // --- scene navigation and zoom views ----------------------------------------------
  // Values the engine sets on the objects it wires: `num` (a scene arrow's,
  // zoom view's or lock button's number) and `ind` (a zoom view's stacking
  // position in its scene clip when the scene was entered).
  ObjectValues values;
  [[nodiscard]] int num(const DisplayObject& obj) const { return values.get(obj, "num"); }
  [[nodiscard]] int ind(const DisplayObject& obj) const { return values.get(obj, "ind"); }
  // Wires the four scene arrows to BTN_PROC_ARR (play start).
  virtual void BTN_PROCESS_FUN();
  // Press on a scene arrow: Right and Left lead to their scene, Down is DOWN_SET_FUN.
  void BTN_PROC_ARR(const Event& event);
  // Shows the scene's Right and Left arrows, or Down alone while a zoom view
  // is open (Up never); hides CloseBtn and wires it.
  virtual void BTN_VISIBLE_FUN();
  // Arms zoom views m<first>..m<last> of `sceneClip`, only while none is open.
  void ZOOM_CALL_FUN(const ClipRef& sceneClip, int first, int last);
  // Sets COMPLETE_ARR[view] once every flag of the view's completion list is 1.
  void ZOOM_CHECK_FUN(int view);
  // Press on an armed zoom view: opens its close-up on top of the scene.
  void ZOOM_PRESS_FUN(const Event& event);
  // Re-opens GME_CLIP when a scene is entered with a zoom view open.
  void ZOOM_RE_SET_FUN(const ClipRef& sceneClip);
  // The Down action: closes the open sub-view, else the open zoom view.
  void DOWN_SET_FUN();
  // The scene clip Clip<k> of the scene shown, or null.
  [[nodiscard]] ClipRef sceneClip() const;

  // --- stage mechanisms -------------------------------------------------------------
  // Flags as the mechanisms read and write them: a flag outside its table
  // reads as 0 and is never written.
  [[nodiscard]] bool hitIs(int flag) const;
  void setHit(int flag, int value = 1);
  [[nodiscard]] bool takenIs(int item) const;
  // Runs `fn` once, `ms` from now, while this object lives. Never cancelled.
  void after(int ms, std::function<void()> fn);
  // Entry hook of a close-up's stage "a1" (a replay guard). `arm` arms the
  // stage when the close-up holds at "a1".
  void entryStage(const ClipRef& closeUp, const EntryStage& entry,
                  const std::function<void()>& arm);
  // Start hook of an animation stage: the stage's hit flag set, input lock on.
  void startStage(int hitFlag);
  // End hook: `clip` holds at `label`, input lock off, `items` offered.
  void endStage(const ClipRef& clip, const std::string& label, const std::vector<int>& items);
  // Closed-spot hook of zoom view `zoomView` (its frame 1, levels 1 and 2).
  void closedSpot(const ClipRef& zoomView, const ClosedSpot& spot);
  // The auto-close that follows an end hook guarded by hit flag `guard`.
  void autoClose(int guard, AutoClose kind = AutoClose::Standard);
  // Arms a press spot of `owner` for one press.
  void armPressSpot(const ClipRef& owner, const PressSpot& spot);
  // Arms the press spot on stage "a1" of `closeUp` that opens its sub-view "a2".
  void armSubView(const ClipRef& closeUp, const std::string& spot, const std::string& handler,
                  TabOrder tab = TabOrder::Keep);
  // Arms `lock` on the wheels c1..cK of `closeUp`: every wheel back on frame 1.
  void armWheelLock(const ClipRef& closeUp, const WheelLock& lock);
  // Arms `lock` on the buttons c1..cB of `closeUp`: both counters 0, every
  // button on frame 1. Form B marks a pressed button with `glow`.
  void armPressOrder(const ClipRef& closeUp, const PressOrderLock& lock,
                     PressOrderCounters counters, const Glow& glow = pieceGlow());
  // Arms the track walk `walk` on `closeUp`, whose stage holds the token c1
  // and the way points s1..sN: the level's counter `presses` to 0 (a counter
  // of the walk's own when null), the token on frame 1 with the hand cursor
  // and the press handler NUM_CHANGE_FUN_<n>. The token stays where it is.
  // A press moves it over the press's way points as they lie at that moment,
  // input locked until it lands (RoundendFun); after the last press the
  // close-up plays from the walk's end label 300 ms later.
  void armTrackWalk(const ClipRef& closeUp, const TrackWalk& walk, int* presses);
  // Binds the four stages "a1".."a4" of a lock box on `closeUp`, whose
  // sub-view "a2" holds the lock; "a4" offers `rewards`.
  // `spotTab` says whether the press spot on "a1" leaves the tab order.
  void bindLockBox(const ClipRef& closeUp, const WheelLock& lock, std::vector<int> rewards,
                   TabOrder spotTab = TabOrder::Keep);
  void bindLockBox(const ClipRef& closeUp, const PressOrderLock& lock, PressOrderCounters counters,
                   std::vector<int> rewards, const Glow& glow = pieceGlow(),
                   TabOrder spotTab = TabOrder::Keep);
  // Sets up `puzzle` on the tiles m1..m<n> of `closeUp`: each tile on its
  // start frame, no selection; a selected tile shows `glow`. Solved, it sets
  // the puzzle's solved flag itself and plays the close-up from "a3".
  void armTileSwap(const ClipRef& closeUp, const TileSwap& puzzle, const Glow& glow = pieceGlow());
  // A lock box whose sub-view holds the tile-swap puzzle: its "a3" hook only
  // clears the open sub-view and takes the input lock.
  void bindLockBox(const ClipRef& closeUp, const TileSwap& puzzle, std::vector<int> rewards,
                   const Glow& glow = pieceGlow(), TabOrder spotTab = TabOrder::Keep);
  // Arms the lock of zoom view `zoomView` (the level data's wheel or
  // press-order lock) on `clip`, with the counters registered for it.
  void armLock(const ClipRef& clip, int zoomView);
  // The press-order counters of zoom view `zoomView`'s lock: the level's
  // Z<n>_CLICK_COUNT, Z<n>_ORDER_COUNT (and Z<n>_ORDER_CLIP), registered by
  // the level's constructor. A lock with none registered counts on its own.
  void registerPressOrderCounters(int zoomView, PressOrderCounters counters);
  [[nodiscard]] PressOrderCounters pressOrderCounters(int zoomView) const;
  // The track walk's press counter of zoom view `zoomView` (Z_<n>_CLIP_NUM_COUNT).
  void registerTrackWalkPresses(int zoomView, int* presses);
  // The exit door: LeftBtn and RightBtn hidden and the shell's
  // LevelCompletbg set; the shell's level-complete ad clip nMc shown at "a2"
  // and its countdown played from "a2"; REMOVE_LIST and the final page.
  void hideSceneArrows();
  void startLevelCompleteAd();
  void goToFinalPage();

  // --- declared stages and zoom views -------------------------------------------------
  // Binds `stages` to the labels of `clip`; the hook of stage "a<s>" is named
  // `hookPrefix` + s (IN_WIN_1_FUN_ gives IN_WIN_1_FUN_3). The clip holds
  // where it is, so the hook of the stage it shows runs at the end of the
  // frame step. Stages whose label the clip lacks are left out.
  // `zoomView` is the zoom view the clip belongs to (0 = none), for the
  // words that act on it (armLock).
  void bindStages(const ClipRef& clip, const std::string& hookPrefix,
                  const std::vector<StageSpec>& stages, int zoomView = 0);
  // One stage hook, as bindStages binds it.
  void runStage(const ClipRef& clip, const StageSpec& stage, int zoomView = 0);
  // Z_<n>_FUN: binds the hooks of zoom view m<n> of `sceneClip` from `desc`.
  void bindZoomView(const ClipRef& sceneClip, const ZoomViewSpec& desc);
  // Binds those of `descs` that lie in scene `scene` (its zoom-view range):
  // the declared part of ZOOM_SHOTS_FUN.
  void bindZoomViews(int scene, const std::vector<ZoomViewSpec>& descs);

 protected:
  // The scene hook of scene k: the level clip holds at "a<k>", the arrows
  // follow, the scene's zoom views are armed (or the open one re-opened),
  // their hooks bound and the scene items offered.
  virtual void CLIP_SCENE_FUN(int scene);

  // --- scene navigation and zoom views ---
  // ZOOM_SHOTS_FUN_<k>: records scene k's zoom views and drop spots in
  // Z_CLIP, binds the content's drop spots of the scene (Z_<m>_FUN) and its
  // zoom views (Z_<n>_FUN). Every run of the scene hook calls it.
  virtual void ZOOM_SHOTS_FUN(int scene);

  [[nodiscard]] Timers& timers() const { return context_.stage->timers(); }
  [[nodiscard]] const LevelContext& context() const { return context_; }
  // A named child of the level clip, or null.
  [[nodiscard]] ClipRef levelChild(const std::string& name) const;
  void showText(const std::string& field, const std::string& text) const;
  void stopAllSounds() const;

  // --- inspection window ---
  // Binds the content's stage hooks of inspection clip in_<view>. The view
  // hook calls it each time view `view` is shown.
  virtual void bindInspectionStages(int view, const ClipRef& inspectClip);

 private:
  void setProgressDefaults();
  // The new game's values of the saved progress.
  void setSavedDefaults();
  void takeSceneArrows();
  void startTimers();
  void stopTimer(TimerId& id);

  const LevelData data_;
  const LevelContent content_;
  Shell& shell_;
  LevelContext context_;
  // Lives as long as this object: owner of its timers and guard of its
  // hooks, handlers, listeners and tweens.
  LifetimeGuard life_;
  std::map<int, PressOrderCounters> pressOrderCounters_;
  std::map<int, int*> trackWalkPresses_;
  int finalPageRuns_{0};
  // --- save store and in-level dialogs ---
  std::string loadProblem_;
  // Reads the 17 keys and checks them against this level's sizes and ranges;
  // Take also puts them into the fields when all of them fit. False (with
  // loadProblem_ set) when one does not fit.
  enum class StoreRead { Check, Take };
  bool readStore(StoreRead read);
  // A store that failed readStore: its file is kept aside, the store empties.
  void setStoreAside();
  // Holds the network-change subscription; dropping it unsubscribes.
  std::shared_ptr<void> networkSubscription_;
  // --- inventory panel, drag and drop, inspection window ---
  // Home place (dx, dy) of slot md<i> at index i, recorded at level start.
  std::vector<std::optional<Point>> slotHome_;
  // Item number of the slot pressed last (GME_DRAG_CLIP).
  int dragItem_{0};
  // The item whose pickup flight is under way, and the steps waiting for
  // the end of an item's flight.
  int flyingItem_{0};
  std::map<int, std::function<void()>> afterPickup_;
  // Moves `target` with the stage's tweener; `done` runs at the end while this object lives.
  void tweenTo(const ClipRef& target, TweenSpec move, std::function<void()> done);
  // The pointer in the level clip's coordinates.
  [[nodiscard]] Point pointerInLevel() const;
  void openInspectionView(int view);
  // The inspection window's current label ("empty" when there is no window).
  [[nodiscard]] std::string windowLabel() const;
  // While an inspection view shows without its close button (a scene change
  // hides the button), the panel slot of the view's item glows: pressing it
  // brings the button back. Called wherever the button or the view changes.
  void markWayBack();
  int wayBackItem_{0};  // the item whose slot glows, or 0
};

}  // namespace kh::engine
