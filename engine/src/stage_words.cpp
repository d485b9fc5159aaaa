// The vocabulary of declared stages: the additions that let a stage row read
// like its description, the entry, start and end hooks rows start from, the
// words beyond a stage's fixed parts, and the exit door's steps those words
// run.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kh/engine/level_base.h"
#include "kh/engine/level_content.h"
#include "mechanisms.h"

namespace kh::engine {

using detail::numbered;

namespace {

// Item 3 gives "obj3_0", the name under which a clip holds that item's picture as a child.
std::string itemClipName(int item) { return numbered("obj", item) + "_0"; }

// The problem of a word that names item `item`: none when the level has the
// item, else `what` followed by the level's item range.
std::string itemProblem(const LevelData& data, int item, const std::string& what) {
  // Items count from 1, so 0 is refused as well as a number past the end: with five items, item 6
  // yields `what` followed by " outside 1..5". An empty result means no problem.
  if (item >= 1 && item <= data.items) return {};
  return what + " outside 1.." + std::to_string(data.items);
}

}  // namespace

// --- declared stages ------------------------------------------------------------------

StageSpec StageSpec::skipTo(int flag, std::string to) && {
  // These builder methods work on a temporary and hand it on by move, so calls chain; a named
  // stage has to go in through std::move. Skips add up in the order of the calls.
  skips.push_back({flag, std::move(to)});
  return std::move(*this);
}
StageSpec StageSpec::skipToIfTaken(int item, std::string to) && {
  // The third field marks the number as an item; without it the entry would read as a skip on a
  // hit flag.
  skips.push_back({item, std::move(to), true});
  return std::move(*this);
}
StageSpec StageSpec::playFromIf(int flag, std::string from) && {
  // A stage holds one trigger, so a second call replaces the first, whereas skips and spots pile
  // up.
  trigger = {flag, std::move(from)};
  return std::move(*this);
}
StageSpec StageSpec::setting(int flag) && {
  sets = flag;
  return std::move(*this);
}
StageSpec StageSpec::playingOn() && {
  go = Go::Play;
  return std::move(*this);
}
StageSpec StageSpec::locking() && {
  lock = InputLock::On;
  return std::move(*this);
}
StageSpec StageSpec::unlocking() && {
  lock = InputLock::Off;
  return std::move(*this);
}
StageSpec StageSpec::arm(PressSpot spot) && {
  spots.push_back(std::move(spot));
  return std::move(*this);
}
StageSpec StageSpec::armSubView(std::string handler) && {
  subView = std::move(handler);
  return std::move(*this);
}
StageSpec StageSpec::autoClose(int guard, AutoClose kind) && {
  // The guard and the kind belong together; a later call replaces both.
  autoCloseGuard = guard;
  autoCloseKind = kind;
  return std::move(*this);
}
StageSpec StageSpec::andThen(StageWord word) && {
  // Words are kept in call order. The shorthand methods that follow go through here, so a built-in
  // word and a custom one are stored alike.
  words.push_back(std::move(word));
  return std::move(*this);
}
StageSpec StageSpec::armLock() && { return std::move(*this).andThen(armLockWord()); }
StageSpec StageSpec::clearSubView() && { return std::move(*this).andThen(clearSubViewWord()); }
StageSpec StageSpec::takeOut(int item) && { return std::move(*this).andThen(takeOutWord(item)); }
StageSpec StageSpec::hideTaken(std::vector<int> items) && {
  return std::move(*this).andThen(hideTakenWord(std::move(items)));
}
StageSpec StageSpec::testItemUses(ItemUses uses) && {
  return std::move(*this).andThen(itemUsesWord(std::move(uses)));
}
StageSpec StageSpec::hideSceneArrows() && {
  return std::move(*this).andThen(hideSceneArrowsWord());
}
StageSpec StageSpec::startLevelCompleteAd() && {
  return std::move(*this).andThen(startLevelCompleteAdWord());
}
StageSpec StageSpec::goToFinalPage() && { return std::move(*this).andThen(goToFinalPageWord()); }
StageSpec StageSpec::thenSkipTo(int flag, std::string to) && {
  // Unlike skipTo, this adds a word and leaves `skips` alone: the flag is read when the word runs,
  // so it can see what earlier steps have set.
  return std::move(*this).andThen(thenSkipToWord(flag, std::move(to)));
}
StageSpec StageSpec::hideWithItem(int item, std::vector<std::string> clips) && {
  return std::move(*this).andThen(hideWithItemWord(item, std::move(clips)));
}
StageSpec StageSpec::moveOnWhenTaken(int item, std::string to) && {
  return std::move(*this).andThen(moveOnWhenTakenWord(item, std::move(to)));
}

StageSpec entryHook(std::string label) {
  // Only the label is filled in; play, lock, flag and offer keep the defaults of StageSpec until a
  // builder method changes them.
  StageSpec s;
  s.label = std::move(label);
  return s;
}

StageSpec startHook(std::string label, int flag) {
  StageSpec s;
  s.label = std::move(label);
  s.go = Go::Play;
  // Input is locked while the clip plays on from here. The endHook of the stage it plays to is
  // what unlocks it, so the two are used in pairs.
  s.lock = InputLock::On;
  s.sets = flag;
  return s;
}

StageSpec endHook(std::string label, std::vector<int> offer) {
  StageSpec s;
  s.label = std::move(label);
  // Releases the lock a startHook put on. An empty `offer` is fine and offers nothing, as for a
  // row without a found item.
  s.lock = InputLock::Off;
  s.offer = std::move(offer);
  return s;
}

// --- the words -------------------------------------------------------------------------

StageWord armLockWord() {
  return {.name = "arm the lock",
          .run = [](LevelBase& level,
                    const StageSite& site) { level.armLock(site.clip, site.zoomView); },
          .check = [](const LevelData& data, int zoomView) -> std::string {
            // Zoom view 0 is turned away before lockProblem is asked, so that call sees only
            // numbers of real close-ups or wrong ones it can report itself.
            if (zoomView == 0) return "arm the lock: only a zoom view's close-up has a lock";
            return lockProblem(data, zoomView);
          }};
}

StageWord clearSubViewWord() {
  // The word names no item, flag or clip, so it has neither a check nor anything to reach.
  return {.name = "clear the open sub-view",
          .run = [](LevelBase& level, const StageSite&) { level.DOWN_CLIP = nullptr; }};
}

StageWord takeOutWord(int item) {
  // The item is captured by value in both functions, because the word is stored in the stage and
  // runs long after this call has returned.
  return {.name = "item " + std::to_string(item) + " leaves the panel",
          .run = [item](LevelBase& level, const StageSite&) { level.OBJECT_SPLICE_FUN(item); },
          .check = [item](const LevelData& data, int) -> std::string {
            return itemProblem(data, item,
                               "item " + std::to_string(item) + " leaves the panel: it is");
          }};
}

StageWord hideTakenWord(std::vector<int> items) {
  return {.name = "hide the pictures of taken items",
          .run =
              [items](LevelBase& level, const StageSite& site) {
                if (!site.clip) return;
                for (int item : items) {
                  // Pictures are only ever hidden here: an item not yet taken keeps whatever
                  // visibility its picture has.
                  if (!level.takenIs(item)) continue;
                  // A picture the clip lacks at this moment is passed over, so one list can serve
                  // frames that show only some of the items.
                  if (ObjectRef picture = site.clip->child(itemClipName(item))) {
                    picture->visible = false;
                  }
                }
              },
          .check = [items](const LevelData& data, int) -> std::string {
            for (int item : items) {
              // Checking stops at the first bad item, so a list with two wrong numbers reports
              // them one at a time.
              std::string problem =
                  itemProblem(data, item, "hidden picture of item " + std::to_string(item) + ":");
              if (!problem.empty()) return problem;
            }
            return {};
          },
          .reaches =
              [items](const std::string& clipPath, const auto& need) {
                // Names each picture as a path below the clip: item 3 under "view" becomes
                // "view.obj3_0". Unlike the run, this covers all listed items, taken or not.
                for (int item : items) need(clipPath + "." + itemClipName(item), "");
              }};
}

StageWord itemUsesWord(ItemUses uses) {
  // The whole ItemUses value is copied into the word, so the caller's row need not outlive it.
  return {.name = "the test after a use of item " + std::to_string(uses.item),
          .run = [uses](LevelBase& level, const StageSite&) { level.itemUsesTest(uses); },
          .check = [uses](const LevelData& data, int) -> std::string {
            return itemProblem(data, uses.item,
                               "the uses of item " + std::to_string(uses.item) + ":");
          }};
}

StageWord hideSceneArrowsWord() {
  return {.name = "hide the scene arrows",
          .run = [](LevelBase& level, const StageSite&) { level.hideSceneArrows(); }};
}

StageWord startLevelCompleteAdWord() {
  return {.name = "start the level-complete ad",
          .run = [](LevelBase& level, const StageSite&) { level.startLevelCompleteAd(); }};
}

StageWord goToFinalPageWord() {
  return {.name = "go to the final page",
          .run = [](LevelBase& level, const StageSite&) { level.goToFinalPage(); }};
}

StageWord moveOnWhenTakenWord(int item, std::string to) {
  return {.name = "move on once item " + std::to_string(item) + " is taken",
          .run =
              [item, to](LevelBase& level, const StageSite& site) {
                // An item already taken leaves nothing to wait for, and the clip stays where it
                // is; a stage entered in that state needs a skip of its own.
                if (!site.clip || level.takenIs(item)) return;
                // The callback waits for a pickup that may come after the close-up is gone; a
                // strong reference would keep the clip alive until then.
                const std::weak_ptr<Clip> weak = site.clip;
                // Remembers the label shown at arming. If the clip has moved from "a3" to "a5" by
                // the time of the pickup, the callback does nothing and cannot pull it back.
                const std::string shown = site.clip->currentLabel();
                level.afterPickup(item, [weak, shown, to, item] {
                  ClipRef c = weak.lock();
                  if (!c || c->currentLabel() != shown) return;
                  c->gotoAndStop(to);
                  // Looked up after the jump, so that the picture hidden is the one on the frame
                  // now shown.
                  if (ObjectRef picture = c->child(itemClipName(item))) picture->visible = false;
                });
              },
          .check = [item](const LevelData& data, int) -> std::string {
            return itemProblem(data, item,
                               "move on once item " + std::to_string(item) + " is taken:");
          },
          .reaches =
              [item, to](const std::string& clipPath, const auto& need) {
                // Two things must exist: the label to stop at, and the item's picture that is
                // hidden there.
                need(clipPath, to);
                need(clipPath + "." + itemClipName(item), "");
              }};
}

StageWord thenSkipToWord(int flag, std::string to) {
  return {.name = "then, if flag " + std::to_string(flag) + ", stop at " + to,
          .run =
              [flag, to](LevelBase& level, const StageSite& site) {
                // The jump happens in the middle of the stage's words; words that run later find
                // the clip already at `to`.
                if (site.clip && level.hitIs(flag)) site.clip->gotoAndStop(to);
              },
          .check = [flag](const LevelData& data, int) -> std::string {
            // Flags count from 1, so 0, which startHook accepts, is refused here: this word is
            // pointless without a flag to test.
            if (flag < 1 || flag > data.hitFlags) {
              return "then skip: flag " + std::to_string(flag) + " is no hit flag";
            }
            return {};
          },
          .reaches = [to](const std::string& clipPath, const auto& need) { need(clipPath, to); }};
}

StageWord hideWithItemWord(int item, std::vector<std::string> clips) {
  return {.name = "hide the pictures that go with item " + std::to_string(item),
          .run =
              [item, clips](LevelBase& level, const StageSite& site) {
                // The reverse of moveOnWhenTakenWord: this one acts only if the item is already
                // gone when the stage is entered, and waits for no pickup.
                if (!site.clip || !level.takenIs(item)) return;
                for (const std::string& name : clips) {
                  // The names are used as given, with no "obj" pattern, since these pictures
                  // belong to the item without being its own.
                  if (ObjectRef picture = site.clip->child(name)) picture->visible = false;
                }
              },
          .check = [item](const LevelData& data, int) -> std::string {
            return itemProblem(data, item, "pictures with item " + std::to_string(item) + ":");
          },
          .reaches =
              [clips](const std::string& clipPath, const auto& need) {
                // Every named picture is reported as a path under the clip, so a misspelt name can
                // be found without playing; the run would just skip it.
                for (const std::string& name : clips) need(clipPath + "." + name, "");
              }};
}

// --- the exit door ---------------------------------------------------------------------

void LevelBase::hideSceneArrows() {
  // A scene may have one arrow, both or neither; a missing one is skipped.
  for (const char* arrow : {"LeftBtn", "RightBtn"}) {
    if (ClipRef a = levelChild(arrow)) a->visible = false;
  }
  // Set whether or not an arrow was found, so the level counts as complete in a scene without
  // arrows too.
  shell_.LevelCompletbg = true;
}

void LevelBase::startLevelCompleteAd() {
  if (ClipRef ad = shell_.nMcClip()) {
    // Made visible before it stops at "a2". The two clips are handled separately, so a missing ad
    // does not keep the countdown from starting.
    ad->visible = true;
    ad->gotoAndStop("a2");
  }
  // This clip plays on from "a2", while the ad itself stands still there.
  if (ClipRef countdown = shell_.adsSubClip()) countdown->gotoAndPlay("a2");
}

void LevelBase::goToFinalPage() {
  // Comes before the jump, while GAME_LEVEL still stands on the level's own frame.
  REMOVE_LIST();
  GAME_LEVEL->gotoAndStop("FinalPage");
}

}  // namespace kh::engine
