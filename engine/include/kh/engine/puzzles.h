#pragma once

// Parameters of the stage mechanisms that every close-up is assembled from:
// stage hooks (entry, start, end, closed spot), the auto-close of a finished
// zoom view, press spots, sub-views, lock boxes, wheel locks and press-order
// locks. The mechanisms themselves are operations of the level object
// (level_base.h, "stage mechanisms"); this header holds what they are given.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kh/platform/runtime/clip.h"
#include "kh/platform/runtime/display_object.h"

namespace kh::engine {

class LevelBase;
struct LevelData;

// One-shot delays of the mechanisms, in milliseconds.
inline constexpr int kAutoCloseMs = 100;        // a finished zoom view closes itself
inline constexpr int kHeldAutoCloseMs = 300;    // the auto-close that keeps the input lock
inline constexpr int kWheelSolveMsFormA = 300;  // all wheels right: the solve starts
inline constexpr int kWheelSolveMsFormB = 100;
inline constexpr int kPressOrderSolveMs = 300;  // the sequence complete: the solve starts
inline constexpr int kPressOrderPressMs = 300;  // form B: input stays locked after a press
inline constexpr int kTileRejectMs = 50;        // a tile swap's rejected second press clears
inline constexpr int kTrackWalkEndMs = 300;     // the last stretch walked: the close-up plays on
// How long the track walk's token takes for one press's stretch, in seconds.
inline constexpr double kTrackStepSeconds = 0.5;

// Marks the piece just pressed in level 3's puzzles: green (00FF00), alpha 1,
// blur 5, strength 2.
inline Glow pieceGlow() { return Glow{Color{0x00, 0xFF, 0x00, 0xFF}, 5, 2}; }

// How a hook or a press moves its clip on: stop at a label, or play from it.
enum class Go { Stop, Play };
// Whether a button or press spot stays in the keyboard's tab order.
enum class TabOrder { Keep, Leave };

// A press spot (clickmc, or clickmc1 for a second one) placed in a stage's
// art. Armed, it shows the hand cursor and takes one press: the press
// disarms it, sets `hitFlag` (0 = none) and moves the owner clip to `label`.
struct PressSpot {
  std::string spot{"clickmc"};
  std::string handler;  // the press handler's name, e.g. Z_8_CLIP_CLICK
  int hitFlag{0};
  std::string label;
  Go go{Go::Stop};
  TabOrder tab{TabOrder::Keep};
};

// The replay guard of a close-up's first stage "a1": once `doneFlag` is 1 the
// close-up goes straight to `finalLabel`; while it is 0 and `triggerFlag` is
// 1 (0 = no trigger) it plays from "a2" by itself; otherwise it holds at "a1"
// and the stage is armed.
struct EntryStage {
  int doneFlag{0};
  std::string finalLabel;
  int triggerFlag{0};
};

// What a closed spot (zoom view frame 1) does with its items once the zoom
// view's action has happened.
enum class ClosedItems {
  Hide,   // hide the pictures of taken items; leave the others as they are
  Offer,  // offer them for taking (hidden when taken)
};

// "if flag F, stop at L" (or show look L).
struct SkipTo {
  int flag{0};
  std::string label{};
  // `flag` is an item number, and the item's taken flag counts.
  bool itemTaken{false};
};

// The closed look of zoom view m<zoomView>: its closed-spot clip m<n>_2 shows
// "a2" once `actionFlag` is 1, else "a1". `laterLooks` come first where a
// spot has more looks ("flag 8: a3; else flag 7: a2; else a1"): the first
// whose flag is 1 is shown, with the items treated as for "a2".
struct ClosedSpot {
  int zoomView{0};
  int actionFlag{0};
  std::vector<int> items{};  // item pictures obj<i>_0 inside m<n>_2
  ClosedItems itemsDo{ClosedItems::Offer};
  std::vector<SkipTo> laterLooks{};
};

// The auto-close of an end hook guarded by flag G.
enum class AutoClose {
  // After 100 ms: input lock off, G set, the Down action closes the zoom view.
  Standard,
  // The same, but G stays as it is.
  KeepGuard,
  // G set at once; the Down action after 300 ms, input lock left on (the
  // closed spot's hook releases it).
  Held,
};

// Where a press-order lock keeps its counters: the level's
// Z<n>_CLICK_COUNT and Z<n>_ORDER_COUNT and, where the level has one,
// Z<n>_ORDER_CLIP (the button pressed last). They must outlive the lock's
// buttons; level members do.
struct PressOrderCounters {
  int* clicks{nullptr};
  int* matches{nullptr};
  ClipRef* lastPressed{nullptr};
};

// An item with several uses whose slot each use hides (level 3's item 3):
// the test that the stage after each use runs. Once every flag of
// `useFlags` is 1 and `guard` is 0, `guard` is set and the item leaves the
// panel; otherwise the item's slot shows again.
struct ItemUses {
  int item{0};
  std::vector<int> useFlags{};
  int guard{0};
};

// --- declared stages and zoom views ----------------------------------------------
//
// Content writes its close-ups as tables in the vocabulary of the stage
// mechanisms (a LevelContent, level_content.h); the engine binds them,
// giving every hook its name for traces, lists the names they reach and
// checks them against the level's data when the level object is built.

// What a stage hook does with the input lock.
enum class InputLock { Keep, On, Off };

// Where a stage hook runs: the clip that holds the stage, and the zoom view
// the clip belongs to (0 for a drop spot or an inspection clip).
struct StageSite {
  ClipRef clip;
  int zoomView{0};
};

// A step of a stage hook beyond the fixed parts of StageSpec: a word of the
// vocabulary (armLock, clearSubView, takeOut, the exit door's steps, ...).
// A new word is a function returning a StageWord, written beside the
// mechanism it drives; StageSpec::andThen adds it to a stage.
struct StageWord {
  std::string name;  // what the word does, for messages ("arm the lock")
  std::function<void(LevelBase&, const StageSite&)> run;
  // The problem of using the word at zoom view `zoomView` of the level, or
  // "" when there is none; run with the level's content checks.
  std::function<std::string(const LevelData&, int zoomView)> check{};
  // The names the word reaches, for the manifest: `need(path, label)` with
  // paths in the level clip; `clipPath` is the stage's clip.
  std::function<void(const std::string& clipPath,
                     const std::function<void(const std::string&, const std::string&)>& need)>
      reaches{};
};

// One labelled stage "a<s>" of a close-up, closed-spot clip, zoom view clip,
// drop spot or inspection clip. Its hook runs these parts in this order:
//   skips      "if flag F, stop at L": the first whose flag is 1 moves the clip
//              there, so that stage's hook takes over, and ends this hook;
//   trigger    "if flag T, play from L" (an action caused elsewhere starts by
//              itself), which also ends the hook (flag 0 = none);
//   go         Stop: the clip holds at the stage's label (entry and end
//              hooks); Play: it plays on (the start hook of an animation);
//   lock       "input lock on / off";
//   sets       "flag h = 1" (0 = none);
//   spots      "arm clickmc (press: ...)";
//   subView    "arm clickmc, whose press opens the sub-view a2": the press
//              handler's name (empty = none);
//   offer      "offer i";
//   autoClose  "auto-close, guard G" (0 = none);
//   words      the further words, in the order they were added.
struct StageSpec {
  std::string label{};
  std::vector<SkipTo> skips{};
  SkipTo trigger{};
  Go go{Go::Stop};
  InputLock lock{InputLock::Keep};
  int sets{0};
  std::vector<PressSpot> spots{};
  std::string subView{};
  std::vector<int> offer{};
  int autoCloseGuard{0};
  AutoClose autoCloseKind{AutoClose::Standard};
  std::vector<StageWord> words{};

  // Additions that let a row read like its description:
  //   endHook("a3").skipTo(5, "a5").arm({.handler = "Z_3_CLIP_CLICK", ...})
  StageSpec skipTo(int flag, std::string to) &&;
  // "if item i is taken, stop at L".
  StageSpec skipToIfTaken(int item, std::string to) &&;
  StageSpec playFromIf(int flag, std::string from) &&;
  StageSpec setting(int flag) &&;
  StageSpec playingOn() &&;
  StageSpec locking() &&;
  StageSpec unlocking() &&;
  StageSpec arm(PressSpot spot) &&;
  StageSpec armSubView(std::string handler) &&;
  StageSpec autoClose(int guard, AutoClose kind = AutoClose::Standard) &&;
  StageSpec andThen(StageWord word) &&;
  // The words of the mechanisms, as andThen(word) with the word below.
  StageSpec armLock() &&;
  StageSpec clearSubView() &&;
  StageSpec takeOut(int item) &&;
  StageSpec hideTaken(std::vector<int> items) &&;
  StageSpec testItemUses(ItemUses uses) &&;
  StageSpec hideSceneArrows() &&;
  StageSpec startLevelCompleteAd() &&;
  StageSpec goToFinalPage() &&;
  StageSpec thenSkipTo(int flag, std::string to) &&;
  StageSpec hideWithItem(int item, std::vector<std::string> clips) &&;
  StageSpec moveOnWhenTaken(int item, std::string to) &&;
};

// "stop at a1": an entry hook (add its skips and what it arms).
[[nodiscard]] StageSpec entryHook(std::string label = "a1");
// "input lock on, flag h = 1": the first frame of an animation, which plays on.
[[nodiscard]] StageSpec startHook(std::string label, int flag);
// "stop, input lock off, offer i": where an animation ends.
[[nodiscard]] StageSpec endHook(std::string label, std::vector<int> offer = {});

// --- the words -------------------------------------------------------------------------
// "arm the lock": the level data's wheel lock, press-order lock, tile swap
// or track walk of the stage's zoom view, on the stage's clip (a sub-view
// "a2", or a close-up stage without one), with the counters registered for
// the zoom view.
[[nodiscard]] StageWord armLockWord();
// "clear the open sub-view": Down closes the zoom view again.
[[nodiscard]] StageWord clearSubViewWord();
// "item i leaves the panel".
[[nodiscard]] StageWord takeOutWord(int item);
// "hide obj<i>_0 once item i is taken": pictures that are never pressable.
[[nodiscard]] StageWord hideTakenWord(std::vector<int> items);
// The test after one use of an item with several uses (ItemUses).
[[nodiscard]] StageWord itemUsesWord(ItemUses uses);
// The exit door: the scene arrows LeftBtn and RightBtn hidden and the
// shell's LevelCompletbg set; the shell's level-complete ad clip nMc shown at
// "a2" with its countdown playing from "a2"; and, on a game continued after
// the way out started, the level's end (REMOVE_LIST) and its final page.
[[nodiscard]] StageWord hideSceneArrowsWord();
[[nodiscard]] StageWord startLevelCompleteAdWord();
[[nodiscard]] StageWord goToFinalPageWord();
// "once item i, offered here, has flown into the panel, the clip moves on to
// L": the stage's clip, if it still shows this stage, stops at L with the
// item's picture hidden.
[[nodiscard]] StageWord moveOnWhenTakenWord(int item, std::string to);
// "then, if flag F, stop at L": a skip that comes after the stage's other
// parts (skips come first).
[[nodiscard]] StageWord thenSkipToWord(int flag, std::string to);
// "hide clips ... once item i is taken": pictures that go with an item.
[[nodiscard]] StageWord hideWithItemWord(int item, std::vector<std::string> clips);

// A lock box on a close-up: the lock is the level data's wheel or
// press-order lock of its zoom view; "a4" offers `rewards`.
struct LockBoxSpec {
  std::vector<int> rewards{};
  TabOrder spotTab{TabOrder::Keep};  // the press spot on "a1" that opens the sub-view
};

// An item whose use row must hit this zoom view's close-up at `label`,
// setting `flag`: a column of the single-action table, checked against the
// level's use rows.
struct UsedHere {
  int item{0};
  int flag{0};
  std::string label{"a1"};
};

// Zoom view m<zoomView> as a content table declares it. Its "a1" hook
// Z_<n>_CLIP_FUN_1 is the closed-spot hook: `closed` (whose zoomView may be
// left 0), or, where `closedStages` is given, "a1" with the stages of m<n>_2
// bound (Z_<n>_CLIP_SUB2_FUN_<s>), or, where `looks` is given, the zoom
// view clip's own stages "a1", "a3", ... (Z_<n>_CLIP_FUN_<s>: closed looks
// on m<n> itself). Its "a2" hook Z_<n>_CLIP_FUN_2 holds at "a2" and binds
// the close-up m<n>_1: `closeUp` (Z_<n>_CLIP_SUB_FUN_<s>), or the lock box.
struct ZoomViewSpec {
  int zoomView{0};
  ClosedSpot closed{};
  std::vector<StageSpec> closeUp{};
  std::optional<LockBoxSpec> lockBox{};
  std::vector<StageSpec> closedStages{};
  std::vector<StageSpec> looks{};
  std::string scene{};           // its scene's label, checked; "" = not stated
  std::vector<UsedHere> used{};  // checked against the use rows
};

// --- rows in the order of the level's tables -----------------------------------------

// A single-action zoom view: item `used`, dropped on the close-up at "a1",
// starts the animation that sets `flag`; item `found` (0 = none) lies at
// "a3". The closed spot m<n>_2 shows "a2" once `flag` is 1, the picture of
// `found` hidden once it is taken.
struct SingleActionRow {
  int zoomView{0};
  std::string scene;
  int flag{0};
  int used{0};
  int found{0};
};
[[nodiscard]] ZoomViewSpec singleAction(const SingleActionRow& row);
[[nodiscard]] std::vector<ZoomViewSpec> singleActions(const std::vector<SingleActionRow>& rows);

// A lock box: the press spot on "a1" opens the sub-view "a2" with the lock
// of the zoom view (from the level data); the solve animation "a3" leads to
// `reward` (0 = none) at "a4". The closed spot shows "a2" once the lock's
// solved flag is 1, the reward's picture hidden once it is taken.
struct LockBoxRow {
  int zoomView{0};
  std::string scene;
  int reward{0};
  TabOrder spotTab{TabOrder::Keep};  // Leave: the sub-view's press spot leaves the tab order
};
[[nodiscard]] ZoomViewSpec lockBox(int zoomView, int reward);
[[nodiscard]] std::vector<ZoomViewSpec> lockBoxes(const std::vector<LockBoxRow>& rows);

// Closed looks on the zoom view clip m<n> itself: its "a1" stage shows the
// first look of `looks` whose flag is 1 (else "a1"); its "a3" stage hides
// the pictures of `hiddenAtA3` once their items are taken (and `alsoHidden`
// with them, the pictures that go with the first item). The other looks are
// stages that only hold there.
[[nodiscard]] std::vector<StageSpec> looksOnView(std::vector<SkipTo> looks,
                                                 std::vector<int> hiddenAtA3 = {},
                                                 std::vector<std::string> alsoHidden = {});
// A zoom view whose item lies in its close-up from the start: the close-up's
// "a1" releases the input lock and offers `item`; the zoom view shows "a3"
// once it is taken (`lookAtA3` false: it keeps "a1").
[[nodiscard]] ZoomViewSpec takenAtOnce(int zoomView, std::string scene, int item,
                                       bool lookAtA3 = true);
// A single-action zoom view with its closed looks on m<n> (`looksOnView`)
// and a start hook that only locks: the drop sets the flag.
[[nodiscard]] ZoomViewSpec singleActionOnView(const SingleActionRow& row,
                                              std::vector<std::string> alsoHidden = {});
[[nodiscard]] std::vector<ZoomViewSpec> singleActionsOnView(
    const std::vector<SingleActionRow>& rows);
// A zoom view of an item used and then a press: item `usedItem` dropped at
// "a1" sets `used` and plays to "a3", whose press spot sets `pressed` and
// plays to "a5", where `found` lies. Closed looks on m<n>: "a3" once
// pressed, "a4" once used.
struct UseThenPressRow {
  int zoomView{0};
  std::string scene;
  int usedItem{0};
  int used{0};
  int pressed{0};
  int found{0};
  TabOrder spotTab{TabOrder::Keep};  // Leave: the press spot leaves the tab order
};
[[nodiscard]] std::vector<ZoomViewSpec> useThenPressOnView(
    const std::vector<UseThenPressRow>& rows);
// A zoom view of three items used in turn at "a1", "a3" and "a5", each
// playing on to the next resting stage, `found` (0 = none) at "a7". Closed
// looks on m<n>: "a3" after the third use, "a5" after the second, "a4"
// after the first.
struct ItemsInTurnRow {
  int zoomView{0};
  std::string scene;
  std::vector<UsedHere> uses;  // three, at "a1", "a3", "a5"
  int found{0};
};
[[nodiscard]] ZoomViewSpec itemsInTurnOnView(const ItemsInTurnRow& row);
// A lock box with its closed look on m<n>: "a3" once solved, the reward's
// picture (and `alsoHidden`) hidden once taken.
[[nodiscard]] ZoomViewSpec lockBoxOnView(const LevelData& data, const LockBoxRow& row,
                                         std::vector<std::string> alsoHidden = {});

// A zoom view with the stages of its close-up and its closed look.
[[nodiscard]] ZoomViewSpec zoomViewSpec(int zoomView, ClosedSpot closed,
                                        std::vector<StageSpec> closeUp);
// The closed look m<n>_2: "a2" once `flag` is 1 (or a later look of
// `later`), the pictures of taken items among `items` hidden.
[[nodiscard]] ClosedSpot closedLook(int flag, std::vector<int> items = {},
                                    std::vector<SkipTo> later = {});
// A press spot `name` whose press (handler `handler`) moves its clip to
// `label` and sets `flag` (0 = none).
[[nodiscard]] PressSpot pressSpot(std::string handler, std::string label, Go go, int flag = 0,
                                  std::string name = "clickmc");
// The same press spot, taken out of the tab order when armed.
[[nodiscard]] PressSpot outOfTabOrder(PressSpot spot);

// The names a mechanism of zoom view n gives its hooks and handlers.
[[nodiscard]] std::string zoomViewHook(int zoomView, int label);      // Z_<n>_CLIP_FUN_<l>
[[nodiscard]] std::string closeUpStageHook(int zoomView, int stage);  // Z_<n>_CLIP_SUB_FUN_<s>
[[nodiscard]] std::string pressSpotHandler(int zoomView);             // Z_<n>_CLIP_CLICK
[[nodiscard]] std::string wheelHandlerFormA(int zoomView);            // NUM_CHANGE_FUN_<n>
[[nodiscard]] std::string wheelHandlerFormB(int zoomView);            // CLICK_FUNCTION<n>
[[nodiscard]] std::string pressOrderHandler(int zoomView);            // Z<n>_ORDER_CLICK
[[nodiscard]] std::string tileSwapHandler(int zoomView);              // Z_<n>_CLIP_fun1
[[nodiscard]] std::string trackWalkHandler(int zoomView);             // NUM_CHANGE_FUN_<n>
// The end of a track-walk move, as traces show it.
inline constexpr const char* kTrackWalkRoundEnd = "RoundendFun";
[[nodiscard]] std::string inspectionSpotHandler(int view);  // Z_IN_WIN_CLIP_CLICK_<k>

// The index in a wheel's or button's instance name: the digits after its
// leading letter ("c12" -> 12); 0 when the name has none.
[[nodiscard]] int indexInName(const std::string& name);

}  // namespace kh::engine
