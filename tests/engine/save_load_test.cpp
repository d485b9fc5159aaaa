// The level's save store: what SAVE_FUN writes (the 17 keys and their
// shapes, per level), a mid-game state read back through the store file and
// played on with Continue, and damaged stores, which open as a new game
// without touching another level's store.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "level1/level1.h"
#include "level2/level2.h"
#include "level3/level3.h"
#include "save_dialogs_harness.h"

namespace kh::engine {
namespace {

using level1::Level1;
using test::SaveHarness;

constexpr std::int64_t kMs = 1000;

const std::set<std::string> kSaveKeys = {
    "SameCount",  "SAME_HIT_ARR",      "GME_TOPCOUNT", "GME_TOTAL",    "GME_FRAME",
    "GME_ID",     "GME_BTNARR",        "GME_ARRAY",    "COMPLETE_ARR", "OBJECTTAKE_ARR",
    "HIT_ID_ARR", "ZOOM_COMPLETE_ARR", "GME_STARTED",  "GME_FINKEY",   "TIMECNT",
    "Score",      "GameComplete"};

std::set<std::string> keysOf(const SaveStore& store) {
  std::set<std::string> keys;
  for (const auto& [key, value] : store.keys()) keys.insert(key);
  return keys;
}

std::string fileText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The copies of store `name` that were kept aside in `dir`.
std::vector<std::filesystem::path> keptAside(const std::filesystem::path& dir,
                                             const std::string& name) {
  std::vector<std::filesystem::path> copies;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().filename().string().rfind(name + ".damaged-", 0) == 0) {
      copies.push_back(entry.path());
    }
  }
  return copies;
}

// ["", v, v, ...] with `count` entries after the placeholder.
StoreValue listOf(int count, const StoreValue& v) {
  StoreValue::Array a{StoreValue{""}};
  a.insert(a.end(), static_cast<size_t>(count), v);
  return StoreValue{std::move(a)};
}

TEST(SaveStoreKeys, AResetLevelWritesAll17KeysInItsShape) {
  struct Sizes {
    int items;
    int zoomViews;
    int hitFlags;
    int lastSceneFrame;
  };
  const auto check = [](auto tag, const char* store, Sizes n) {
    using L = typename decltype(tag)::type;
    SCOPED_TRACE(store);
    SaveHarness h;
    auto level = h.playPage<L>();
    // A key SAVE_FUN does not write is dropped from the store.
    level->GAME_SO.write("Unknown", 1);
    // The shell saves whatever the level holds, also its reset state on the play page.
    level->SAVE_FUN();

    const SaveStore saved = h.saves.open(store);
    ASSERT_EQ(saved.openResult(), SaveStore::OpenResult::Loaded);
    EXPECT_EQ(keysOf(saved), kSaveKeys);
    const StoreValue missing{"<missing>"};
    const auto key = [&](const char* k) -> const StoreValue& {
      const StoreValue* v = saved.read(k);
      return v ? *v : missing;
    };
    EXPECT_EQ(key("GME_TOTAL"), StoreValue{n.items});
    EXPECT_EQ(key("GME_FRAME"), StoreValue{2});
    EXPECT_EQ(key("TIMECNT"), StoreValue{480});
    for (const char* k : {"SameCount", "GME_TOPCOUNT", "GME_ID", "Score"}) {
      EXPECT_EQ(key(k), StoreValue{0}) << k;
    }
    for (const char* k : {"SAME_HIT_ARR", "GME_STARTED", "GME_FINKEY", "GameComplete"}) {
      EXPECT_EQ(key(k), StoreValue{false}) << k;
    }
    EXPECT_EQ(key("GME_ARRAY"), StoreValue{StoreValue::Array{}});
    EXPECT_EQ(key("COMPLETE_ARR"), listOf(n.zoomViews, 0));
    EXPECT_EQ(key("HIT_ID_ARR"), listOf(n.hitFlags, 0));
    EXPECT_EQ(key("OBJECTTAKE_ARR"), listOf(n.items, StoreValue::list({"", 0})));
    EXPECT_EQ(key("ZOOM_COMPLETE_ARR"), listOf(n.zoomViews, StoreValue::list({"", 0})));
    // ["", "" (the play page), then one row per scene frame; the last scene has no Right].
    const StoreValue::Array* arrows = key("GME_BTNARR").array();
    ASSERT_TRUE(arrows);
    ASSERT_EQ(static_cast<int>(arrows->size()), n.lastSceneFrame + 1);
    EXPECT_EQ((*arrows)[0], StoreValue{""});
    EXPECT_EQ((*arrows)[1], StoreValue{""});
    EXPECT_EQ((*arrows)[2], StoreValue::list({"", 1, 0, 0, 0}));
    EXPECT_EQ((*arrows)[3], StoreValue::list({"", 1, 1, 0, 0}));
    EXPECT_EQ(arrows->back(), StoreValue::list({"", 0, 1, 0, 0}));

    // The next visit offers Continue.
    h.shell.held.reset();
    level.reset();
    h.newLevelClip();
    h.playPage<L>();
    EXPECT_EQ(h.child("LOADBTN")->currentFrame(), 2);
    EXPECT_TRUE(h.child("LOADBTN")->hasListener(EventType::Press, "LOADBTN_Fun"));
  };
  check(std::type_identity<Level1>{}, "Game01", {24, 25, 37, 6});
  check(std::type_identity<level2::Level2>{}, "trevolin", {17, 19, 32, 5});
  check(std::type_identity<level3::Level3>{}, "Game03", {38, 30, 55, 6});
}

// Every key written is also read back under the same name: a save lacking
// just that key, or holding a text in its place, is refused by the check at
// construction, and the problem names the key.
TEST(SaveStoreKeys, EachKeyIsReadBackAndNamedWhenMissingOrMisshapen) {
  for (const std::string& key : kSaveKeys) {
    for (const bool missing : {true, false}) {
      SCOPED_TRACE(key + (missing ? " missing" : " holding a text"));
      SaveHarness h;
      {
        auto level = h.playPage<Level1>();
        level->SAVE_FUN();
        h.shell.held.reset();
      }
      {
        SaveStore s = h.saves.open("Game01");
        if (missing) {
          std::vector<std::string> others(kSaveKeys.begin(), kSaveKeys.end());
          std::erase(others, key);
          s.keepOnly(others);
        } else {
          s.write(key, StoreValue{"?"});
        }
        ASSERT_TRUE(s.flush());
      }
      h.newLevelClip();
      auto level = h.playPage<Level1>();
      const std::string expected = "key \"" + key + (missing ? "\" is missing" : "\" should hold ");
      EXPECT_NE(level->loadProblem().find(expected), std::string::npos) << level->loadProblem();
      EXPECT_EQ(h.child("LOADBTN")->currentFrame(), 1);
    }
  }
}

TEST(SaveStoreRoundTrip, AMidGameStateComesBackFromTheFileAndPlaysOnWithContinue) {
  SaveHarness h;
  auto first = h.playPage<Level1>();
  first->Play_level_Fun(Event{});
  // Scene "a3" (frame 4) with zoom view 11 open, which lay at stacking
  // position 1 of its scene clip; items 8 and 9 taken, 9 newest.
  h.levelClip->gotoAndStop("a3");
  first->GME_FRAME = 4;
  first->GME_TOPCOUNT = 11;
  first->GME_ID = 1;
  first->HIT_ID_ARR[5] = 1;
  first->HIT_ID_ARR[37] = 1;
  first->COMPLETE_ARR[5] = 1;
  first->OBJECTTAKE_ARR[8][1] = 1;
  first->OBJECTTAKE_ARR[9][1] = 1;
  first->GME_ARRAY = {9, 8};
  first->Score = 49;
  first->TIMECNT = 473;
  first->SAVE_FUN();
  // A second save replaces the first.
  first->Score = 56;
  first->TIMECNT = 472;
  first->SAVE_FUN();

  {
    const SaveStore file = h.saves.open("Game01");
    ASSERT_EQ(file.openResult(), SaveStore::OpenResult::Loaded);
    EXPECT_EQ(keysOf(file), kSaveKeys);
    EXPECT_EQ(*file.read("Score"), StoreValue{56});
    EXPECT_EQ(*file.read("TIMECNT"), StoreValue{472});
    EXPECT_EQ(*file.read("GME_ARRAY"), StoreValue::list({9, 8}));
    EXPECT_EQ(*file.read("GME_STARTED"), StoreValue{true});
    EXPECT_EQ(file.read("OBJECTTAKE_ARR")->array()->at(9), StoreValue::list({"", 1}));
  }

  // A new game-screen entry: a fresh level object on a fresh clip reads it back.
  h.shell.held.reset();
  h.newLevelClip();
  auto second = h.playPage<Level1>();
  EXPECT_EQ(second->loadProblem(), "");
  EXPECT_TRUE(keptAside(h.dir.path(), "Game01").empty());
  EXPECT_EQ(second->SameCount, first->SameCount);
  EXPECT_EQ(second->SAME_HIT_ARR, first->SAME_HIT_ARR);
  EXPECT_EQ(second->GME_TOPCOUNT, 11);
  EXPECT_EQ(second->GME_TOTAL, 24);
  EXPECT_EQ(second->GME_FRAME, 4);
  EXPECT_EQ(second->GME_ID, 1);
  EXPECT_EQ(second->GME_BTNARR, first->GME_BTNARR);
  EXPECT_EQ(second->GME_ARRAY, (std::vector<int>{9, 8}));
  EXPECT_EQ(second->COMPLETE_ARR, first->COMPLETE_ARR);
  EXPECT_EQ(second->OBJECTTAKE_ARR, first->OBJECTTAKE_ARR);
  EXPECT_EQ(second->HIT_ID_ARR, first->HIT_ID_ARR);
  EXPECT_EQ(second->ZOOM_COMPLETE_ARR, first->ZOOM_COMPLETE_ARR);
  EXPECT_TRUE(second->GME_STARTED);
  EXPECT_EQ(second->GME_FINKEY, first->GME_FINKEY);
  EXPECT_EQ(second->TIMECNT, 472);
  EXPECT_EQ(second->Score, 56);
  EXPECT_FALSE(second->GameComplete);
  // Element 0 of every table and row came back as the empty text.
  EXPECT_EQ(second->HIT_ID_ARR.placeholder(), StoreValue{""});
  EXPECT_EQ(second->OBJECTTAKE_ARR[9].placeholder(), StoreValue{""});
  first.reset();

  // Continue: the saved scene with its zoom view open, the panel laid out,
  // and the clock going on from the saved score and countdown.
  second->LOADBTN_Fun(Event{});
  const std::int64_t start = h.stage.nowUs();
  EXPECT_EQ(h.levelClip->currentFrame(), 4);
  EXPECT_TRUE(h.shell.GAME_STARTED);
  ClipRef scene = h.child("Clip3");
  ClipRef zoom = h.child("Clip3.m11");
  EXPECT_EQ(zoom->currentFrame(), 2);
  EXPECT_EQ(scene->childIndex(*zoom), scene->numChildren() - 1);
  EXPECT_EQ(second->GME_CLIP, zoom);
  EXPECT_TRUE(h.child("DownBtn")->visible);
  EXPECT_FALSE(h.child("RightBtn")->visible);
  EXPECT_EQ(h.child("PAN_MC.CONT_MC.md9")->x, h.child("PAN_MC.CONT_MC.nn0")->x);
  EXPECT_EQ(h.child("PAN_MC.CONT_MC.md9")->y, h.child("PAN_MC.CONT_MC.nn0")->y);
  EXPECT_EQ(h.child("PAN_MC.CONT_MC.md8")->y, h.child("PAN_MC.CONT_MC.nn1")->y);
  h.stage.advanceTo(start + 1000 * kMs);
  EXPECT_EQ(h.text("Scoretxt"), "63");
  EXPECT_EQ(h.text("TimeTxt"), "471");
}

TEST(SaveStoreDamage, ADamagedStoreOpensAsANewGameAndSparesTheOtherLevels) {
  struct Case {
    const char* name;
    // Spoils level 1's store file; empty: writes the key below instead.
    std::string fileText;
    std::string key;
    StoreValue value;
    // The problem LOAD_FUN names, or "" when the store itself set it aside.
    std::string problem;
    // Keys of the save left in the store before `key` is written ("*": all).
    std::vector<std::string> kept{"*"};
  };
  // Level 1's save holds item 18 taken, in the panel.
  StoreValue taken = listOf(24, StoreValue::list({"", 0}));
  (*taken.array())[18] = StoreValue::list({"", 1});
  StoreValue untaken18 = listOf(24, StoreValue::list({"", 0}));
  StoreValue hitsWithZero7 = listOf(37, 0);
  (*hitsWithZero7.array())[0] = StoreValue{7};
  StoreValue rowWithZero1 = taken;
  (*rowWithZero1.array())[18] = StoreValue::list({1, 1});
  StoreValue arrowsAllZero = StoreValue::list({"", ""});
  for (int f = 2; f <= 6; ++f) arrowsAllZero.array()->push_back(StoreValue::list({"", 0, 0, 0, 0}));
  std::vector<std::string> allButScore(kSaveKeys.begin(), kSaveKeys.end());
  std::erase(allButScore, "Score");
  const Case cases[] = {
      {"unreadable file", "{\"format\": \"keyhole-save\", \"keys\": {\"Score\": ", "", {}, ""},
      {"flag list too short", "", "HIT_ID_ARR", StoreValue::list({"", 0, 1}), "HIT_ID_ARR"},
      {"flag that is not 0 or 1", "", "COMPLETE_ARR", listOf(25, 2), "COMPLETE_ARR"},
      {"text for a number", "", "Score", StoreValue{"lots"}, "Score"},
      {"fraction for an integer", "", "TIMECNT", StoreValue{12.5}, "TIMECNT"},
      {"frame of no scene", "", "GME_FRAME", StoreValue{9}, "GME_FRAME"},
      {"zoom view of no scene", "", "GME_TOPCOUNT", StoreValue{26}, "GME_TOPCOUNT"},
      // The save's scene "a1" (frame 2) holds zoom views 1..4.
      {"zoom view of another scene", "", "GME_TOPCOUNT", StoreValue{11}, "GME_TOPCOUNT"},
      {"panel item out of range", "", "GME_ARRAY", StoreValue::list({8, 25}), "GME_ARRAY"},
      {"panel item twice", "", "GME_ARRAY", StoreValue::list({8, 8}), "GME_ARRAY"},
      {"number for a boolean", "", "GME_STARTED", StoreValue{1}, "GME_STARTED"},
      {"row of the wrong length", "", "OBJECTTAKE_ARR", listOf(24, StoreValue::list({"", 0, 0})),
       "OBJECTTAKE_ARR"},
      {"arrow table of another level", "", "GME_BTNARR",
       StoreValue::list({"", "", StoreValue::list({"", 1, 0, 0, 0})}), "GME_BTNARR"},
      // Saves that SAVE_FUN could not have written.
      {"a key missing", "", "", {}, "Score", allButScore},
      {"only an unknown key", "", "Unknown", StoreValue{1}, "SameCount", {}},
      {"flag list whose element 0 is not \"\"", "", "HIT_ID_ARR", hitsWithZero7, "HIT_ID_ARR"},
      {"row whose element 0 is not \"\"", "", "OBJECTTAKE_ARR", rowWithZero1, "OBJECTTAKE_ARR"},
      {"panel item not taken", "", "OBJECTTAKE_ARR", untaken18, "GME_ARRAY"},
      {"arrows all hidden", "", "GME_BTNARR", arrowsAllZero, "GME_BTNARR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SaveHarness h;
    // Level 3 has a saved game.
    {
      auto other = h.playPage<level3::Level3>();
      other->Score = 77;
      other->SAVE_FUN();
      h.shell.held.reset();
    }
    const std::string otherBefore = fileText(h.storeFile("Game03"));
    // Level 1's save, then spoiled.
    {
      h.newLevelClip();
      auto level = h.playPage<Level1>();
      level->Score = 700;
      level->HIT_ID_ARR[4] = 1;
      level->OBJECTTAKE_ARR[18][1] = 1;
      level->GME_ARRAY = {18};
      level->SAVE_FUN();
      h.shell.held.reset();
    }
    if (!c.fileText.empty()) {
      std::ofstream(h.storeFile("Game01"), std::ios::binary | std::ios::trunc) << c.fileText;
    } else {
      SaveStore s = h.saves.open("Game01");
      if (c.kept != std::vector<std::string>{"*"}) s.keepOnly(c.kept);
      if (!c.key.empty()) s.write(c.key, c.value);
      ASSERT_TRUE(s.flush());
    }

    const std::string spoilt = fileText(h.storeFile("Game01"));

    // Continue is not offered from the start, and the file is kept aside
    // untouched before anything could clear or overwrite it.
    h.newLevelClip();
    auto level = std::make_shared<Level1>(h.levelClip, h.shell, h.context);
    h.shell.held = level;
    EXPECT_EQ(h.child("LOADBTN")->currentFrame(), 1);
    EXPECT_FALSE(std::filesystem::exists(h.storeFile("Game01")));
    const auto copies = keptAside(h.dir.path(), "Game01");
    if (copies.size() != 1u) {
      ADD_FAILURE() << "the store was not kept aside";  // the next case still runs
      continue;
    }
    EXPECT_EQ(fileText(copies[0]), spoilt);
    EXPECT_EQ(level->GAME_SO.openResult(), SaveStore::OpenResult::Damaged);
    h.step();
    // Nothing of the damaged store was taken: a new game, and the store is empty.
    EXPECT_EQ(level->Score, 0);
    EXPECT_EQ(level->HIT_ID_ARR[4], 0);
    EXPECT_EQ(h.child("LOADBTN")->currentFrame(), 1);
    EXPECT_FALSE(h.child("LOADBTN")->hasListener(EventType::Press, "LOADBTN_Fun"));
    EXPECT_EQ(h.saves.open("Game01").size(), 0u);
    if (c.problem.empty()) {
      EXPECT_EQ(level->loadProblem(), "");
    } else {
      EXPECT_NE(level->loadProblem().find("save store \"Game01\""), std::string::npos)
          << level->loadProblem();
      EXPECT_NE(level->loadProblem().find("\"" + c.problem + "\""), std::string::npos)
          << level->loadProblem();
    }
    level->Play_level_Fun(Event{});
    EXPECT_EQ(h.levelClip->currentFrame(), 2);
    h.shell.held.reset();
    level.reset();

    // Level 3's store is as it was and still offers its game.
    EXPECT_EQ(fileText(h.storeFile("Game03")), otherBefore);
    EXPECT_TRUE(keptAside(h.dir.path(), "Game03").empty());
    EXPECT_EQ(keptAside(h.dir.path(), "Game01").size(), 1u);
    h.newLevelClip();
    auto other = h.playPage<level3::Level3>();
    EXPECT_EQ(other->Score, 77);
    EXPECT_TRUE(h.child("LOADBTN")->hasListener(EventType::Press, "LOADBTN_Fun"));
  }
}

TEST(SaveStoreLevels, PlayingAndFinishingOneLevelLeavesTheOtherLevelsSaves) {
  SaveHarness h;
  std::vector<std::string> before;
  {
    auto two = h.playPage<level2::Level2>();
    two->Score = 21;
    two->SAVE_FUN();
    h.shell.held.reset();
    h.newLevelClip();
    auto three = h.playPage<level3::Level3>();
    three->Score = 35;
    three->SAVE_FUN();
    h.shell.held.reset();
  }
  for (const char* store : {"trevolin", "Game03"}) before.push_back(fileText(h.storeFile(store)));

  // Level 1: saved, played anew, saved again and finished.
  h.newLevelClip();
  {
    auto one = h.playPage<Level1>();
    one->SAVE_FUN();
    one->Play_level_Fun(Event{});
    one->Score = 700;
    one->SAVE_FUN();
    one->REMOVE_LIST();
    one->FINAL_PAGE_FUN();
    EXPECT_EQ(h.saves.open("Game01").size(), 0u);
    h.shell.held.reset();
  }
  EXPECT_EQ(fileText(h.storeFile("trevolin")), before[0]);
  EXPECT_EQ(fileText(h.storeFile("Game03")), before[1]);
  EXPECT_EQ(*h.saves.open("trevolin").read("Score"), StoreValue{21});
}

TEST(SaveStoreDamage, AStoredFinishedGameIsDiscarded) {
  SaveHarness h;
  {
    auto level = h.playPage<Level1>();
    level->Score = 700;
    level->GameComplete = true;
    level->SAVE_FUN();
    h.shell.held.reset();
  }
  h.newLevelClip();
  auto level = h.playPage<Level1>();
  EXPECT_EQ(level->loadProblem(), "");
  EXPECT_FALSE(level->GameComplete);
  EXPECT_EQ(level->Score, 0);
  EXPECT_EQ(h.child("LOADBTN")->currentFrame(), 1);
  EXPECT_EQ(h.saves.open("Game01").size(), 0u);
}

}  // namespace
}  // namespace kh::engine
