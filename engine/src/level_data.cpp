// The tables of a level's constant data in the forms the game reads: the
// use rows' kinds and columns, the arrow and inspection tables, the lock
// tables found by name.

#include "kh/engine/level_data.h"

#include <string>
#include <utility>
#include <vector>

#include "overloaded.h"

namespace kh::engine {

using detail::Overloaded;

namespace {

// Puts an empty string at index 0 so that the real values start at 1: flags 4 and 7 become "", 4,
// 7.
StoreValue listOf(const std::vector<StoreValue>& values) {
  StoreValue::Array a{StoreValue{""}};
  a.insert(a.end(), values.begin(), values.end());
  return StoreValue{std::move(a)};
}

}  // namespace

// Close-up and scene drops share kind 1; useRowColumns() tells them apart by its fifth column. For
// rows with a use, the result equals the column at index 1.
int useKind(const UseRow& row) {
  return std::visit(Overloaded{
                        [](const NoUse&) { return 0; },
                        [](const CloseUpUse&) { return 1; },
                        [](const SceneUse&) { return 1; },
                        [](const InspectUse&) { return 2; },
                    },
                    row);
}

// The NoUse lambda is needed because that kind has no targets; overload resolution prefers it to
// the generic one, which serves the other three.
int targetCount(const UseRow& row) {
  return std::visit(Overloaded{
                        [](const NoUse&) { return 0; },
                        [](const auto& u) { return static_cast<int>(u.targets.size()); },
                    },
                    row);
}

// Spells a use row out as columns, with an empty string at index 0 so that the columns count from
// 1. The lists at the end are parallel: index k in each of them belongs to target k. The kinds
// differ in length and position, so a reader must look at column 1 first, and at column 4 when
// that is 1. A row without a use is just the placeholder.
StoreValue useRowColumns(const UseRow& row) {
  return std::visit(
      Overloaded{
          [](const NoUse&) { return StoreValue::list({""}); },
          [](const CloseUpUse& u) {
            std::vector<StoreValue> flags, views, labels;
            for (const auto& t : u.targets) {
              flags.emplace_back(t.flag);
              views.emplace_back(t.zoomView);
              labels.emplace_back(t.label);
            }
            // The 1 at index 4 marks a close-up drop, and flags, views and labels follow at 5, 6
            // and 7.
            return StoreValue::list({"", 1, 1, 1, 1, listOf(flags), listOf(views), listOf(labels)});
          },
          [](const SceneUse& u) {
            std::vector<StoreValue> flags, clips, labels, frames;
            for (const auto& t : u.targets) {
              flags.emplace_back(t.flag);
              clips.emplace_back(t.clip);
              labels.emplace_back(t.label);
              frames.emplace_back(t.frame);
            }
            // The 2 at index 4 marks a scene drop, which carries a fourth list at index 8 with the
            // frames.
            return StoreValue::list(
                {"", 1, 1, 1, 2, listOf(flags), listOf(clips), listOf(labels), listOf(frames)});
          },
          [](const InspectUse& u) {
            std::vector<StoreValue> flags, views, labels;
            for (const auto& t : u.targets) {
              flags.emplace_back(t.flag);
              views.emplace_back(t.view);
              labels.emplace_back(t.label);
            }
            // Kind 2 has one fixed column fewer, so its lists start at index 4.
            return StoreValue::list({"", 2, 1, 1, listOf(flags), listOf(views), listOf(labels)});
          },
      },
      row);
}

// Rows are placed by position, not by ArrowRow::frame. The first arrow row lands on element 2, the
// frame of scene 1, which is right as long as the rows follow the scenes in order, as
// checkArrows() demands.
Table<std::optional<Table<int>>> arrowVisibilityTable(const LevelData& data) {
  // Element 1 is the play page's frame: a placeholder like element 0.
  std::vector<std::optional<Table<int>>> rows{std::nullopt};
  for (const ArrowRow& a : data.arrows) {
    // An arrow shows when its label is not empty. A row with right "a2" and no left gives 1, 0, 0,
    // 0.
    rows.emplace_back(Table<int>({a.right.empty() ? 0 : 1, a.left.empty() ? 0 : 1, 0, 0}));
  }
  return Table<std::optional<Table<int>>>(std::move(rows));
}

// Must keep the same leading placeholder and the same right-then-left order as
// arrowVisibilityTable(), so that a visible arrow and its label share one position.
Table<std::optional<Table<SceneLink>>> arrowLabelTable(const LevelData& data) {
  std::vector<std::optional<Table<SceneLink>>> rows{std::nullopt};
  for (const ArrowRow& a : data.arrows) {
    rows.emplace_back(Table<SceneLink>({{a.right}, {a.left}, {}, {}}));
  }
  return Table<std::optional<Table<SceneLink>>>(std::move(rows));
}

// The position in the list serves as the view number; InspectionView::view is not consulted.
// checkInspections() is what makes the two agree, and inspectionFindTable() depends on it too.
Table<int> inspectionItemTable(const LevelData& data) {
  std::vector<int> items;
  for (const InspectionView& v : data.inspections) items.push_back(v.item);
  return Table<int>(std::move(items));
}

Table<InWinPair> inspectionFindTable(const LevelData& data) {
  std::vector<InWinPair> pairs;
  for (const InspectionView& v : data.inspections) pairs.push_back(v.finds);
  return Table<InWinPair>(std::move(pairs));
}

// The item number of an entry is dropped and its position takes over, so the rows must be in item
// order, as checkUseRows() requires.
Table<UseRow> useRowTable(const LevelData& data) {
  std::vector<UseRow> rows;
  for (const UseRowEntry& e : data.useRows) rows.push_back(e.row);
  return Table<UseRow>(std::move(rows));
}

Table<int> solutionTable(const std::vector<int>& values) { return Table<int>(values); }

// Finds a lock by its exact table name and throws if there is none, unlike wheelLockOf(), which
// looks by view and gives null. The reference points into data and is valid only as long as that
// list is left alone.
const WheelLock& wheelLock(const LevelData& data, const std::string& name) {
  for (const WheelLock& w : data.wheelLocks) {
    if (w.table == name) return w;
  }
  throw LevelDataError("level " + std::to_string(data.number) + ": no wheel lock " + name);
}

const PressOrderLock& pressOrderLock(const LevelData& data, const std::string& name) {
  for (const PressOrderLock& p : data.pressOrderLocks) {
    if (p.table == name) return p;
  }
  throw LevelDataError("level " + std::to_string(data.number) + ": no press-order lock " + name);
}

}  // namespace kh::engine
