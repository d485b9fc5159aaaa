// Rows in the order of the level's tables: the zoom views a row of a
// content table stands for, made of declared stages.

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "kh/engine/level_content.h"
#include "kh/engine/puzzles.h"

namespace kh::engine {

namespace {

// Rows write 0 for "no item"; as items count from 1, it must become an empty list and not a list
// holding 0.
std::vector<int> itemOrNone(int item) { return item == 0 ? std::vector<int>{} : std::vector{item}; }

// One zoom view for each row, made by `make`.
template <class Row, class Make>
std::vector<ZoomViewSpec> viewsOf(const std::vector<Row>& rows, Make make) {
  std::vector<ZoomViewSpec> views;
  for (const Row& row : rows) views.push_back(make(row));
  return views;
}

}  // namespace

// --- rows ------------------------------------------------------------------------------

PressSpot pressSpot(std::string handler, std::string label, Go go, int flag, std::string name) {
  PressSpot s;
  s.spot = std::move(name);
  s.handler = std::move(handler);
  s.hitFlag = flag;
  s.label = std::move(label);
  s.go = go;
  return s;
}

PressSpot outOfTabOrder(PressSpot spot) {
  spot.tab = TabOrder::Leave;
  return spot;
}

ClosedSpot closedLook(int flag, std::vector<int> items, std::vector<SkipTo> later) {
  ClosedSpot c;
  c.actionFlag = flag;
  // The same items are hidden in the closed look once taken, which is why callers pass the list
  // they also offer in the close-up.
  c.items = std::move(items);
  c.itemsDo = ClosedItems::Hide;
  c.laterLooks = std::move(later);
  return c;
}

std::vector<StageSpec> looksOnView(std::vector<SkipTo> looks, std::vector<int> hiddenAtA3,
                                   std::vector<std::string> alsoHidden) {
  std::vector<StageSpec> stages;
  StageSpec first = entryHook("a1");
  // Copied, not moved, because the loop at the end still reads the labels of `looks`.
  first.skips = looks;
  stages.push_back(std::move(first));
  StageSpec third = entryHook("a3");
  if (!hiddenAtA3.empty()) third = std::move(third).hideTaken(hiddenAtA3);
  // The extra pictures are tied to the first item only: with items 4 and 6 they go when 4 is
  // taken. Without an item there is nothing to tie them to and they are left out.
  if (!alsoHidden.empty() && !hiddenAtA3.empty()) {
    third = std::move(third).hideWithItem(hiddenAtA3.front(), std::move(alsoHidden));
  }
  stages.push_back(std::move(third));
  for (const SkipTo& look : looks) {
    // "a1" and "a3" are there already, so looks at "a3" and "a4" add just "a4". A stage added here
    // hides no pictures.
    const bool listed = std::any_of(stages.begin(), stages.end(),
                                    [&](const StageSpec& s) { return s.label == look.label; });
    if (!listed) stages.push_back(entryHook(look.label));
  }
  return stages;
}

ZoomViewSpec takenAtOnce(int zoomView, std::string scene, int item, bool lookAtA3) {
  ZoomViewSpec z;
  z.zoomView = zoomView;
  z.scene = std::move(scene);
  // The close-up has a single stage, which offers the item at once with no action before it.
  z.closeUp = {endHook("a1", {item})};
  if (lookAtA3) {
    // The `true` makes this a skip on the taken item; there is no hit flag in this kind of view.
    z.looks = looksOnView({{item, "a3", true}});
  } else {
    z.looks = {entryHook("a1")};
  }
  return z;
}

ZoomViewSpec singleActionOnView(const SingleActionRow& row, std::vector<std::string> alsoHidden) {
  const std::vector<int> found = itemOrNone(row.found);
  ZoomViewSpec z;
  z.zoomView = row.zoomView;
  z.scene = row.scene;
  z.looks = looksOnView({{row.flag, "a3"}}, found, std::move(alsoHidden));
  // Before the action the close-up rests at "a1"; "a2" plays the action and "a3" offers the find.
  // Coming back with the flag set skips straight to "a3". The start hook gets 0, so the flag is
  // left to the `used` entry.
  z.closeUp = {entryHook().skipTo(row.flag, "a3"), startHook("a2", 0), endHook("a3", found)};
  z.used = {{.item = row.used, .flag = row.flag, .label = "a1"}};
  return z;
}

std::vector<ZoomViewSpec> singleActionsOnView(const std::vector<SingleActionRow>& rows) {
  return viewsOf(rows, [](const SingleActionRow& row) { return singleActionOnView(row); });
}

std::vector<ZoomViewSpec> useThenPressOnView(const std::vector<UseThenPressRow>& rows) {
  std::vector<ZoomViewSpec> views;
  for (const UseThenPressRow& r : rows) {
    const std::vector<int> found = itemOrNone(r.found);
    ZoomViewSpec z;
    z.zoomView = r.zoomView;
    z.scene = r.scene;
    // The later state comes first: once the spot is pressed both flags are set, and "a3" has to be
    // met before "a4". These labels are the scene picture's and do not match the close-up's.
    z.looks = looksOnView({{r.pressed, "a3"}, {r.used, "a4"}}, found);
    PressSpot spot = pressSpot(pressSpotHandler(r.zoomView), "a4", Go::Play, r.pressed);
    spot.tab = r.spotTab;
    // Two actions in a row: the item plays "a2" to "a3", where the spot is armed, and the press
    // plays "a4" to "a5". With both flags set, a return goes from "a1" to "a3" and on to "a5".
    z.closeUp = {entryHook().skipTo(r.used, "a3"), startHook("a2", 0),
                 endHook("a3").skipTo(r.pressed, "a5").arm(std::move(spot)), startHook("a4", 0),
                 endHook("a5", found)};
    z.used = {{.item = r.usedItem, .flag = r.used, .label = "a1"}};
    views.push_back(std::move(z));
  }
  return views;
}

ZoomViewSpec itemsInTurnOnView(const ItemsInTurnRow& row) {
  // A row with fewer than three uses gives flag 0 for the missing ones, which keeps the stage list
  // below the same length for every row.
  auto flag = [&](size_t k) { return k < row.uses.size() ? row.uses[k].flag : 0; };
  ZoomViewSpec z;
  z.zoomView = row.zoomView;
  z.scene = row.scene;
  // Newest use first, since the flags of earlier uses stay set.
  z.looks = looksOnView({{flag(2), "a3"}, {flag(1), "a5"}, {flag(0), "a4"}}, itemOrNone(row.found));
  // Resting stages are odd, playing ones even. The skips form a chain: with two uses done, entry
  // goes from "a1" to "a3" to "a5" and waits there for the third item.
  z.closeUp = {entryHook().skipTo(flag(0), "a3"),   startHook("a2", 0),
               endHook("a3").skipTo(flag(1), "a5"), startHook("a4", 0),
               endHook("a5").skipTo(flag(2), "a7"), startHook("a6", 0),
               endHook("a7", itemOrNone(row.found))};
  const char* labels[] = {"a1", "a3", "a5"};
  // Use k belongs to the resting stage before it: the second item works at "a3". The chain has
  // room for three uses, so further ones are not added.
  for (size_t k = 0; k < row.uses.size() && k < 3; ++k) {
    z.used.push_back({.item = row.uses[k].item, .flag = row.uses[k].flag, .label = labels[k]});
  }
  return z;
}

ZoomViewSpec lockBoxOnView(const LevelData& data, const LockBoxRow& row,
                           std::vector<std::string> alsoHidden) {
  // Starts from the plain lock box and adds the look on the view; lockBox has filled `lockBox`, so
  // the next lines may write through it.
  ZoomViewSpec z = lockBox(row.zoomView, row.reward);
  z.scene = row.scene;
  z.lockBox->spotTab = row.spotTab;
  // With the level's data at hand the solved flag can be looked up right away, which lockBox
  // cannot do.
  z.looks = looksOnView({{lockSolvedFlag(data, row.zoomView), "a3"}}, itemOrNone(row.reward),
                        std::move(alsoHidden));
  return z;
}

ZoomViewSpec zoomViewSpec(int zoomView, ClosedSpot closed, std::vector<StageSpec> closeUp) {
  ZoomViewSpec z;
  z.zoomView = zoomView;
  z.closed = std::move(closed);
  z.closeUp = std::move(closeUp);
  return z;
}

ZoomViewSpec singleAction(const SingleActionRow& row) {
  const std::vector<int> found = itemOrNone(row.found);
  // Unlike singleActionOnView, the picture is a closed look in the scene and the start hook sets
  // the flag itself as "a2" begins.
  ZoomViewSpec z = zoomViewSpec(
      row.zoomView, closedLook(row.flag, found),
      {entryHook().skipTo(row.flag, "a3"), startHook("a2", row.flag), endHook("a3", found)});
  z.scene = row.scene;
  z.used = {{.item = row.used, .flag = row.flag, .label = "a1"}};
  return z;
}

std::vector<ZoomViewSpec> singleActions(const std::vector<SingleActionRow>& rows) {
  return viewsOf(rows, [](const SingleActionRow& row) { return singleAction(row); });
}

ZoomViewSpec lockBox(int zoomView, int reward) {
  // The closed look's flag is the lock's solved flag, filled in when the
  // level binds the row (the row itself knows only its zoom view).
  ZoomViewSpec z;
  z.zoomView = zoomView;
  // The reward goes in twice: here to be hidden once taken, and below as what the opened box
  // offers.
  z.closed = closedLook(0, itemOrNone(reward));
  z.lockBox = LockBoxSpec{itemOrNone(reward)};
  return z;
}

std::vector<ZoomViewSpec> lockBoxes(const std::vector<LockBoxRow>& rows) {
  std::vector<ZoomViewSpec> views;
  for (const LockBoxRow& row : rows) {
    views.push_back(lockBox(row.zoomView, row.reward));
    // lockBox takes no scene, so it is added to the view just stored.
    views.back().scene = row.scene;
  }
  return views;
}

}  // namespace kh::engine
