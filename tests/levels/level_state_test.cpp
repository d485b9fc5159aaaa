// The level's state and tables: reset values and sizes, the arrow, inspection
// and use tables of the three levels, saving the tables exactly, rejection of
// malformed data, and the names the engine needs of a level clip.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "kh/engine/level_data.h"
#include "kh/engine/level_manifest.h"
#include "level1/level1.h"
#include "level2/level2.h"
#include "level3/level3.h"
#include "level_harness.h"

namespace kh::engine {
namespace {

using test::LevelHarness;
using L = StoreValue;

// Gives the tests that loop over levels one base pointer for any level. Numbers other than 1 and 2
// fall through to level 3, so a mistyped level number builds level 3 instead of failing.
std::shared_ptr<LevelBase> buildLevel(LevelHarness& h, int level) {
  switch (level) {
    case 1:
      return h.build<level1::Level1>();
    case 2:
      return h.build<level2::Level2>();
    default:
      return h.build<level3::Level3>();
  }
}

// Expected table sizes of one level, counted without the placeholder that each table keeps at
// index 0.
struct Sizes {
  int level;
  int zoomViews;
  int hitFlags;
  int items;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Sizes;
// without it a failing case would print the struct as raw bytes.
void PrintTo(const Sizes& s, std::ostream* os) { *os << "level " << s.level; }

class ResetSizes : public ::testing::TestWithParam<Sizes> {};

// Sets fields to values a reset must undo, resets, then compares each table in its stored form
// with one built from the expected sizes. The comparison therefore covers length, placeholder and
// row shape as well as the zeros.
TEST_P(ResetSizes, ResetRebuildsEveryTableAtTheLevelsSize) {
  const Sizes s = GetParam();
  LevelHarness h;
  auto level = buildLevel(h, s.level);
  // Dirty every field the reset names, and two it does not.
  level->HIT_ID_ARR[1] = 1;
  level->COMPLETE_ARR[2] = 1;
  // Rows of this table are tables themselves, with their single flag at index 1 behind a
  // placeholder of their own.
  level->OBJECTTAKE_ARR[3][1] = 1;
  level->ZOOM_COMPLETE_ARR[1][1] = 1;
  level->GME_ARRAY = {3, 1};
  level->GME_FRAME = 4;
  level->GME_TOPCOUNT = 7;
  level->GME_ID = 5;
  level->TIMECNT = 12;
  level->Score = 70;
  level->GameComplete = level->GME_STARTED = level->GME_FINKEY = level->SAME_HIT_ARR = true;
  level->SameCount = 2;
  level->GME_IN_WIN_NUM = 2;
  level->PAN_PRESSED = true;
  // This flag lives on the shell, not on the level: the reset has to reach out and clear it there.
  h.shell.adIsshowed = true;
  // Counted after the level is built and compared as a difference, so preloads made during the
  // build cannot upset the check.
  const int preloads = h.shell.count("preloadInterstitialAd");

  level->GAME_RESET_FUN();

  EXPECT_EQ(h.shell.count("preloadInterstitialAd"), preloads + 1);
  EXPECT_FALSE(h.shell.adIsshowed);
  EXPECT_EQ(level->GME_TOTAL, s.items);
  EXPECT_EQ(level->GME_FRAME, 2);  // a frame number: scene "a1"
  EXPECT_EQ(level->GME_TOPCOUNT, 0);
  EXPECT_EQ(level->GME_ID, 0);
  EXPECT_EQ(level->TIMECNT, 480);
  EXPECT_EQ(level->Score, 0);
  EXPECT_TRUE(level->GME_ARRAY.empty());
  EXPECT_FALSE(level->GameComplete || level->GME_STARTED || level->GME_FINKEY ||
               level->SAME_HIT_ARR);
  EXPECT_EQ(level->SameCount, 0);
  // Fields the reset does not name keep their values.
  EXPECT_EQ(level->GME_IN_WIN_NUM, 2);
  EXPECT_TRUE(level->PAN_PRESSED);

  // The stored forms: "" first, then the flags or rows.
  auto zeros = [](int n, const StoreValue& each) {
    // With n = 2 and each = 0 this gives ["", 0, 0]. The placeholder makes entry k sit at index k,
    // so items, flags and views are looked up by their own numbers.
    StoreValue::Array a{L{""}};
    a.insert(a.end(), static_cast<size_t>(n), each);
    return L{a};
  };
  const L zeroRow = L::list({"", 0});
  // This table and COMPLETE_ARR both have one entry per zoom view but differ in shape: for level
  // 1, 25 rows of ["", 0] here against 25 plain zeros there.
  EXPECT_EQ(toStore(level->ZOOM_COMPLETE_ARR), zeros(s.zoomViews, zeroRow));
  EXPECT_EQ(toStore(level->COMPLETE_ARR), zeros(s.zoomViews, 0));
  EXPECT_EQ(toStore(level->HIT_ID_ARR), zeros(s.hitFlags, 0));
  EXPECT_EQ(toStore(level->OBJECTTAKE_ARR), zeros(s.items, zeroRow));
  // length() includes the placeholder and count() leaves it out: level 1 has 37 hit flags and
  // length 38, while its 24 items give a count of 24.
  EXPECT_EQ(level->HIT_ID_ARR.length(), s.hitFlags + 1);
  EXPECT_EQ(level->OBJECT_PROC_ARR.count(), s.items);
}

// The last argument names the cases Level1 to Level3 in the test output. GoogleTest needs these
// names to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Levels, ResetSizes,
                         ::testing::Values(Sizes{1, 25, 37, 24}, Sizes{2, 19, 32, 17},
                                           Sizes{3, 30, 55, 38}),
                         [](const auto& p) { return "Level" + std::to_string(p.param.level); });

// Both tables have one row per scene frame, and their columns after the placeholder are right,
// left, then the two vertical arrows, which stay 0. At frame 3, scene "a2", the buttons are 1, 1,
// 0, 0 and the labels "a3", "a1", 0, 0: right leads to "a3" and left back to "a1". The ends of the
// line lack one arrow, so frame 2 has no left and the last frame no right.
TEST(LevelTables, ArrowTablesShowRightAndLeftAlongTheLineAndNeverUpOrDown) {
  const L line5Buttons =
      L::list({"", "", L::list({"", 1, 0, 0, 0}), L::list({"", 1, 1, 0, 0}),
               L::list({"", 1, 1, 0, 0}), L::list({"", 1, 1, 0, 0}), L::list({"", 0, 1, 0, 0})});
  const L line5Labels = L::list({"", "", L::list({"", "a2", 0, 0, 0}),
                                 L::list({"", "a3", "a1", 0, 0}), L::list({"", "a4", "a2", 0, 0}),
                                 L::list({"", "a5", "a3", 0, 0}), L::list({"", 0, "a4", 0, 0})});
  // Level 2 has four scenes, so its line ends at frame 5, one row earlier than in the other two
  // levels.
  const L line4Buttons = L::list({"", "", L::list({"", 1, 0, 0, 0}), L::list({"", 1, 1, 0, 0}),
                                  L::list({"", 1, 1, 0, 0}), L::list({"", 0, 1, 0, 0})});
  const L line4Labels =
      L::list({"", "", L::list({"", "a2", 0, 0, 0}), L::list({"", "a3", "a1", 0, 0}),
               L::list({"", "a4", "a2", 0, 0}), L::list({"", 0, "a3", 0, 0})});
  for (int n : {1, 2, 3}) {
    SCOPED_TRACE("level " + std::to_string(n));
    LevelHarness h;
    auto level = buildLevel(h, n);
    EXPECT_EQ(toStore(level->GME_BTNARR), n == 2 ? line4Buttons : line5Buttons);
    EXPECT_EQ(toStore(level->GME_LBLARR), n == 2 ? line4Labels : line5Labels);
    // Indexed by scene frame: frame 1 is the play page's placeholder.
    EXPECT_FALSE(level->GME_BTNARR[1].has_value());
    EXPECT_EQ((*level->GME_LBLARR[2])[1], SceneLink{"a2"});
  }
}

// Both tables are indexed by inspection view: the first names the item that opens the view, the
// second holds a code and an entry. In level 1, view 1 is opened by item 17 and carries code 0
// with entry 24. Code 1 goes with entry 0, a pairing that validateLevelData also enforces.
TEST(LevelTables, InspectionTablesOfEachLevel) {
  struct Case {
    int level;
    L items;
    L finds;
  };
  // Each number sits in a list of its own, without a placeholder: pair(0, 24) is [[0], [24]].
  auto pair = [](int code, int entry) { return L::list({L::list({code}), L::list({entry})}); };
  const Case cases[] = {
      {1, L::list({"", 17, 15, 18}), L::list({"", pair(0, 24), pair(1, 0), pair(0, 19)})},
      {2, L::list({"", 15, 17}), L::list({"", pair(1, 0), pair(0, 12)})},
      {3, L::list({"", 11, 4, 28, 26, 22, 0, 36, 33}),
       L::list({"", pair(0, 29), pair(0, 30), pair(0, 31), pair(1, 0), pair(0, 32), pair(1, 0),
                pair(0, 33), pair(1, 0)})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("level " + std::to_string(c.level));
    LevelHarness h;
    auto level = buildLevel(h, c.level);
    EXPECT_EQ(toStore(level->GME_IN_WIN_ARR), c.items);
    EXPECT_EQ(toStore(level->GME_IN_WIN_OBJ_ARR), c.finds);
  }
  LevelHarness h;
  auto level3 = h.build<level3::Level3>();
  EXPECT_EQ(level3->GME_IN_WIN_ARR[6], 0);  // view 6 is opened by no item
}

// A row starts with plain numbers and ends with parallel lists. The first column is 1 for zoom
// views and scene clips and 2 for inspection views; in rows that start with 1, the fourth column
// tells a close-up (1) from a scene clip (2). The lists hold the hit flags, the view or clip
// numbers and the labels, and a scene clip adds its scene frame.
TEST(LevelTables, UseRowsInTheGamesColumnForm) {
  const auto& l1 = level1::levelData();
  const auto& l2 = level2::levelData();
  const auto& l3 = level3::levelData();
  // The row table is looked up by item number, from 1, unlike the zero-based useRows vector in the
  // level data.
  auto row = [](const LevelData& d, int item) { return useRowColumns(useRowTable(d)[item]); };
  // 1; 1; 1; 1; (1); (1); ("a1")
  EXPECT_EQ(row(l1, 1),
            L::list({"", 1, 1, 1, 1, L::list({"", 1}), L::list({"", 1}), L::list({"", "a1"})}));
  // 1; 1; 1; 2; (37); (26); ("a1"); (2)
  EXPECT_EQ(row(l1, 24), L::list({"", 1, 1, 1, 2, L::list({"", 37}), L::list({"", 26}),
                                  L::list({"", "a1"}), L::list({"", 2})}));
  // 2; 1; 1; (35); (3); ("a1")
  EXPECT_EQ(row(l1, 11),
            L::list({"", 2, 1, 1, L::list({"", 35}), L::list({"", 3}), L::list({"", "a1"})}));
  // An item without a use keeps its row, holding the placeholder alone, so the rows after it stay
  // at their item numbers.
  EXPECT_EQ(row(l1, 15), L::list({""}));
  // A scene clip target: flag 26, clip 20, label "a1", frame 3. Scene k is frame k + 1, so this is
  // m20 in scene 2. Clip 20 lies past the level's 19 zoom views, as such targets may.
  EXPECT_EQ(row(l2, 14), L::list({"", 1, 1, 1, 2, L::list({"", 26}), L::list({"", 20}),
                                  L::list({"", "a1"}), L::list({"", 3})}));
  EXPECT_EQ(row(l2, 2),
            L::list({"", 1, 1, 1, 1, L::list({"", 12}), L::list({"", 9}), L::list({"", "a3"})}));
  // Item 3 of level 3 has three targets in parallel lists.
  EXPECT_EQ(row(l3, 3), L::list({"", 1, 1, 1, 1, L::list({"", 9, 18, 16}),
                                 L::list({"", 11, 18, 14}), L::list({"", "a1", "a1", "a1"})}));
  // The same form in level 3: frame 5 is scene 4, and the key fits clip 20 there only at label
  // "a5".
  EXPECT_EQ(row(l3, 23), L::list({"", 1, 1, 1, 2, L::list({"", 29}), L::list({"", 20}),
                                  L::list({"", "a5"}), L::list({"", 5})}));

  // Which items are never dragged.
  auto emptyRows = [](const LevelData& d) {
    std::vector<int> items;
    for (const auto& e : d.useRows) {
      // Kind 0 is the row without any use, the one that turns into the bare placeholder in column
      // form.
      if (useKind(e.row) == 0) items.push_back(e.item);
    }
    return items;
  };
  // Items that open an inspection view are in these lists. In levels 1 and 2 they make up the
  // whole list; level 3 adds 19, 21, 37 and 38.
  EXPECT_EQ(emptyRows(l1), (std::vector<int>{15, 17, 18}));
  EXPECT_EQ(emptyRows(l2), (std::vector<int>{15, 17}));
  EXPECT_EQ(emptyRows(l3), (std::vector<int>{4, 11, 19, 21, 22, 26, 28, 33, 36, 37, 38}));
}

TEST(LevelTables, LockTablesCarryTheirPlaceholder) {
  LevelHarness h1;
  // Built by its concrete type, because buildLevel would hand back only a LevelBase pointer and
  // the lock tables belong to the single level.
  auto l1 = h1.build<level1::Level1>();
  EXPECT_EQ(toStore(l1->Z4_FIN_ARR), L::list({"", 8, 2, 4, 6}));
  EXPECT_EQ(toStore(l1->Z14_ORDER_ARR), L::list({"", 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2}));
  LevelHarness h3;
  auto l3 = h3.build<level3::Level3>();
  EXPECT_EQ(toStore(l3->Z22_ORDER_ARR), L::list({"", 16, 1, 7, 6, 13, 8, 4}));
  EXPECT_EQ(l3->Z_16_CLIP_frmArr.count(), 15);
  EXPECT_EQ(toStore(l3->Z_16_CLIP_nextArr[10]), L::list({"", 11, 9}));
  EXPECT_EQ(l3->glow.color, (Color{0, 255, 0, 255}));
}

TEST(LevelTables, TablesSurviveTheSaveStoreExactly) {
  LevelHarness h;
  auto level = h.build<level1::Level1>();
  // The highest flag and the highest item are set, so a table that loses its last entry on the way
  // through the store shows up below.
  level->HIT_ID_ARR[37] = 1;
  level->OBJECTTAKE_ARR[24][1] = 1;
  // Deliberately not in ascending order: the panel's list has to come back in the same order, not
  // merely with the same items.
  level->GME_ARRAY = {24, 3};
  {
    // The block ends the writing store before the same name is opened again for reading.
    SaveStore store = h.saves.open("Game01");
    store.write("HIT_ID_ARR", toStore(level->HIT_ID_ARR));
    store.write("OBJECTTAKE_ARR", toStore(level->OBJECTTAKE_ARR));
    store.write("GME_BTNARR", toStore(level->GME_BTNARR));
    store.write("GME_LBLARR", toStore(level->GME_LBLARR));
    store.write("GME_ARRAY", toStore(level->GME_ARRAY));
    store.write("GME_IN_WIN_OBJ_ARR", toStore(level->GME_IN_WIN_OBJ_ARR));
    ASSERT_TRUE(store.flush());
  }
  const SaveStore back = h.saves.open("Game01");
  Table<int> hits;
  Table<Table<int>> taken;
  // Rows are optional because a frame may have none: frame 1 is stored as "" and has to come back
  // as an empty optional, not as an empty table.
  Table<std::optional<Table<int>>> buttons;
  Table<std::optional<Table<SceneLink>>> labels;
  std::vector<int> panel;
  Table<InWinPair> finds;
  ASSERT_TRUE(fromStore(*back.read("HIT_ID_ARR"), hits));
  ASSERT_TRUE(fromStore(*back.read("OBJECTTAKE_ARR"), taken));
  ASSERT_TRUE(fromStore(*back.read("GME_BTNARR"), buttons));
  ASSERT_TRUE(fromStore(*back.read("GME_LBLARR"), labels));
  ASSERT_TRUE(fromStore(*back.read("GME_ARRAY"), panel));
  ASSERT_TRUE(fromStore(*back.read("GME_IN_WIN_OBJ_ARR"), finds));
  EXPECT_EQ(hits, level->HIT_ID_ARR);
  EXPECT_EQ(taken, level->OBJECTTAKE_ARR);
  EXPECT_EQ(buttons, level->GME_BTNARR);
  EXPECT_EQ(labels, level->GME_LBLARR);
  EXPECT_EQ(panel, level->GME_ARRAY);
  EXPECT_EQ(finds, level->GME_IN_WIN_OBJ_ARR);
  // Index 0 has to come back as the text "", not as the number 0.
  EXPECT_EQ(hits.placeholder(), L{""});

  // A value of another shape is refused and leaves the table as it was.
  EXPECT_FALSE(fromStore(L::list({"", 0, "x"}), hits));
  EXPECT_FALSE(fromStore(L{3}, taken));
  // The refused list ["", 0, "x"] goes wrong only at its last entry, after a good 0, so this
  // catches a reader that fills the table while it is still checking.
  EXPECT_EQ(hits, level->HIT_ID_ARR);
}

// --- malformed data ----------------------------------------------------------------

struct Fault {
  // Also becomes the name of the test case, so it may hold only letters, digits and underscores.
  const char* name;
  // Breaks one rule in a level's data, so that the message can be traced to that rule.
  std::function<void(LevelData&)> spoil;
  // Compared with the whole exception text: rewording a message in the validator means changing it
  // here too.
  const char* message;
};

void PrintTo(const Fault& f, std::ostream* os) { *os << f.name; }

class MalformedData : public ::testing::TestWithParam<Fault> {};

TEST_P(MalformedData, IsRejectedNamingTableRowAndProblem) {
  // A copy, so that one case's damage does not reach the shared level data the other cases start
  // from.
  LevelData data = level1::levelData();
  GetParam().spoil(data);
  try {
    validateLevelData(data);
    // Reached only when validation returns normally. An exception of another type is not caught
    // below and fails the test as well.
    FAIL() << "accepted";
  } catch (const LevelDataError& e) {
    EXPECT_EQ(std::string(e.what()), GetParam().message);
  }
}

// The vectors count from 0 and the messages from 1: useRows[23] is row 24. Arrow rows are named by
// scene frame and start at frame 2, so arrows[4] is row 6. Swapping useRows[4] and useRows[5] puts
// item 6 into row 5, the first row found out of order. The limits in the messages are level 1's
// own sizes: 37 flags, 25 zoom views, 24 items and 3 inspection views.
INSTANTIATE_TEST_SUITE_P(
    Level1, MalformedData,
    ::testing::Values(
        Fault{"FlagOutOfRange",
              [](LevelData& d) { d.useRows[23].row = sceneClip(40, 26, "a1", 2); },
              "level 1 OBJECT_PROC_ARR row 24, target 1: hit flag 40 is outside 1..37"},
        Fault{"SceneRowOnNoSceneFrame",
              [](LevelData& d) { d.useRows[23].row = sceneClip(37, 26, "a1", 9); },
              "level 1 OBJECT_PROC_ARR row 24, target 1: frame 9 is no scene frame"},
        Fault{"ZoomViewOutOfRange", [](LevelData& d) { d.useRows[0].row = closeUp(1, 26, "a1"); },
              "level 1 OBJECT_PROC_ARR row 1, target 1: zoom view 26 is outside 1..25"},
        Fault{"InspectionViewOutOfRange",
              [](LevelData& d) { d.useRows[10].row = inspection(35, 4, "a1"); },
              "level 1 OBJECT_PROC_ARR row 11, target 1: inspection view 4 is outside 1..3"},
        Fault{"EmptyLabel", [](LevelData& d) { d.useRows[1].row = closeUp(11, 10, ""); },
              "level 1 OBJECT_PROC_ARR row 2, target 1: empty label"},
        Fault{"RowWithoutTarget", [](LevelData& d) { d.useRows[2].row = CloseUpUse{}; },
              "level 1 OBJECT_PROC_ARR row 3: no target"},
        Fault{"MissingRow", [](LevelData& d) { d.useRows.pop_back(); },
              "level 1 OBJECT_PROC_ARR: 23 rows for 24 items"},
        Fault{"RowsOutOfOrder", [](LevelData& d) { std::swap(d.useRows[4], d.useRows[5]); },
              "level 1 OBJECT_PROC_ARR row 5: listed as item 6"},
        Fault{"CompletionOfUnknownItem",
              [](LevelData& d) { d.zoomCompletion[0].conditions = {taken(30)}; },
              "level 1 zoom-completion list row 1: item 30 is outside 1..24"},
        Fault{"InspectionCodeOneWithAnItem",
              [](LevelData& d) {
                // View 2 has code 1 with entry 0 in the real data; only the entry changes here,
                // which breaks the pairing of the two.
                d.inspections[1].finds = {{1}, {5}};
              },
              "level 1 GME_IN_WIN_OBJ_ARR row 2: code 1 with entry 5, not 0"},
        Fault{"ArrowToNoScene", [](LevelData& d) { d.arrows[4].left = "a9"; },
              "level 1 GME_LBLARR row 6: leads to \"a9\", which is no scene"},
        Fault{"LockSolvedFlagOutOfRange", [](LevelData& d) { d.wheelLocks[0].solvedFlag = 0; },
              "level 1 Z4_FIN_ARR solved flag: hit flag 0 is outside 1..37"}),
    [](const auto& p) { return std::string(p.param.name); });

// The constructor runs the data check itself, so a level cannot come into being on bad tables. A
// null clip is refused with a different exception type, even when the data is good.
TEST(MalformedDataAtStart, BuildingALevelOnBadDataThrows) {
  LevelHarness h;
  LevelData data = level1::levelData();
  data.zoomViews = 24;  // one zoom view fewer than the scenes arm
  EXPECT_THROW(LevelBase(data, h.levelClip, h.shell, h.context), LevelDataError);
  EXPECT_THROW(LevelBase(level1::levelData(), nullptr, h.shell, h.context), std::invalid_argument);
}

// --- manifest --------------------------------------------------------------------------

TEST(LevelManifest, FixtureLevelClipHasEveryNameTheEngineNeeds) {
  // Each level's data is pointed at the fixture's clip symbol, so the one fixture clip has to
  // carry the names that all three levels ask for.
  for (const LevelData* real : {&level1::levelData(), &level2::levelData(), &level3::levelData()}) {
    LevelData data = *real;
    data.clipSymbol = "TestLevelClip";
    Manifest m;
    addLevelManifest(m, data);
    // LevelCompleteAd belongs to the shell's art; the fixture names it differently.
    std::vector<std::string> missing = checkManifest(test::levelFixtureLibrary(), m);
    std::erase_if(missing, [](const std::string& s) {
      return s.find("LevelCompleteAd") != std::string::npos;
    });
    // The message is evaluated only when the check fails, and then the list has a first entry to
    // show.
    EXPECT_TRUE(missing.empty()) << missing.front();
  }
  // Here the data keeps its real clip symbol and only the manifest's text is examined, with no
  // library involved. The samples include the last scene label, a5, and the last item slot, md38,
  // so a loop that stops one short is noticed.
  Manifest all;
  addLevelManifest(all, level3::levelData());
  const std::string text = all.toText();
  for (const char* needed :
       {"need Level3Clip label PLAYPAGE", "need Level3Clip label a5",
        "need Level3Clip label FinalPage", "need Level3Clip LOADBTN",
        "need Level3Clip PAN_MC.CONT_MC.md38", "need Level3Clip IN_WIN_PAN label empty"}) {
    EXPECT_NE(text.find(needed), std::string::npos) << needed << "\n" << text;
  }
}

}  // namespace
}  // namespace kh::engine
