// A level's content checked against its data when the level object is
// built: each fault is named with its level, place and problem. The cases
// break the fixture level (tests/harness/fixture_level.h) one fault at a time.

#include "kh/engine/level_content.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fixture_level.h"
#include "temp_dir.h"

namespace kh::test {
namespace {

using namespace engine;

// Returns a reference into c, so assigning through it changes the content under test. An unknown
// number throws std::logic_error and not LevelDataError, so a mistake in a case is not taken for
// the fault it should cause.
ZoomViewSpec& view(LevelContent& c, int n) {
  for (ZoomViewSpec& z : c.zoomViews) {
    if (z.zoomView == n) return z;
  }
  throw std::logic_error("no zoom view " + std::to_string(n));
}

StageSpec& stage(std::vector<StageSpec>& stages, const std::string& label) {
  for (StageSpec& s : stages) {
    if (s.label == label) return s;
  }
  throw std::logic_error("no stage " + label);
}

struct Fault {
  const char* what;
  // Gets both halves because the check compares them: a case may break the data or the content,
  // and it touches only the copies made for it.
  std::function<void(LevelData&, LevelContent&)> breakIt;
  // The whole text of the error, compared for equality, so a change of wording in the check has to
  // be made here too.
  const char* message;
};

// Every case starts from an unbroken fixture, so its own change is what the message reports. Where
// two places clash, as with an item offered twice, the message names both.
const Fault kFaults[] = {
    {"a lock box whose lock names another zoom view",
     [](LevelData& d, LevelContent&) { d.wheelLocks[0].zoomView = 3; },
     "level 1 zoom view 2: lock box: the level data has no wheel or press-order lock, tile swap "
     "or track walk for zoom view 2"},
    {"a lock box on a zoom view without a lock",
     [](LevelData&, LevelContent& c) {
       view(c, 3) = lockBox(3, 0);
       // The assignment above replaces the whole spec, so the scene is written again; the lock box
       // without a lock is then the fault reported, and not the scene.
       view(c, 3).scene = "a2";
     },
     "level 1 zoom view 3: lock box: the level data has no wheel or press-order lock, tile swap "
     "or track walk for zoom view 3"},
    {"a skip to a stage the close-up lacks",
     [](LevelData&, LevelContent& c) { stage(view(c, 3).closeUp, "a3").skips[0].label = "a6"; },
     "level 1 zoom view 3: m3_1 \"a3\": skips to \"a6\", which is no stage of m3_1"},
    {"a press spot leading to a stage the clip lacks",
     [](LevelData&, LevelContent& c) { c.inspections[0].stages[0].spots[0].label = "a4"; },
     "level 1 inspection view 1: in_1 \"a1\": its press spot clickmc leads to \"a4\", which is no "
     "stage of in_1"},
    {"a use row hitting a stage the drop spot lacks",
     [](LevelData&, LevelContent& c) { c.dropSpots[0].stages.pop_back(); },
     "level 1 drop spot m5: m5 \"a3\": skips to \"a5\", which is no stage of m5"},
    {"a use row hitting a stage that plays on",
     [](LevelData&, LevelContent& c) { stage(view(c, 3).closeUp, "a1").go = Go::Play; },
     "level 1 zoom view 3: item 3's use row hits m3_1 at \"a1\", which plays on"},
    {"a use row hitting a missing stage",
     [](LevelData& d, LevelContent&) {
       // Breaks the data side: the row now aims at "a6" of view 3, while the close-up in the
       // content has no such stage.
       d.useRows[2].row = closeUp(kh::test::fixture_flag::kClockRuns, 3, "a6");
     },
     "level 1 zoom view 3: item 3's use row hits m3_1 at \"a6\", which is no stage of m3_1"},
    {"an item offered in two places",
     [](LevelData&, LevelContent& c) {
       // Item 3 stays because the level data finds it in this view; only item 2, which zoom view 1
       // offers too, is wrong.
       c.inspections[0].stages[2].offer = {3, 2};
     },
     "level 1 inspection view 1 in_1 \"a3\": offers item 2, which level 1 zoom view 1 m1_1 "
     "\"a3\" offers already"},
    {"an item found where the data says nothing is",
     [](LevelData&, LevelContent& c) { c.inspections[0].stages[2].offer = {}; },
     "level 1 inspection view 1: the level data finds item 3 here, but no stage offers it"},
    {"a lock armed on a drop spot",
     [](LevelData&, LevelContent& c) {
       c.dropSpots[0].stages[0] = std::move(c.dropSpots[0].stages[0]).armLock();
     },
     "level 1 drop spot m5: m5 \"a1\": arm the lock: only a zoom view's close-up has a lock"},
    {"a zoom view the level does not have",
     [](LevelData&, LevelContent& c) { view(c, 3).zoomView = 7; },
     "level 1 zoom view 7: outside 1..4"},
    {"a single-action row in the wrong scene",
     [](LevelData&, LevelContent& c) { view(c, 1).scene = "a2"; },
     "level 1 zoom view 1: written in scene \"a2\", but it lies in scene \"a1\""},
    {"a single-action row naming the wrong used item",
     [](LevelData&, LevelContent& c) { view(c, 1).used[0].item = 3; },
     "level 1 zoom view 1: item 3 is used here at \"a1\" with flag 1, but its use row says "
     "otherwise"},
    {"a closed look on the open close-up's label",
     [](LevelData&, LevelContent& c) {
       // The skip from the first look leads to the second, so it has a target; the fault is the
       // label "a2", on which m3 shows its open close-up.
       view(c, 3).looks = {entryHook("a1").skipTo(kh::test::fixture_flag::kClockRuns, "a2"),
                           entryHook("a2")};
     },
     "level 1 zoom view 3: m3 \"a2\" is the open close-up, not a closed look"},
    {"an offer of an item the data says no stage offers",
     [](LevelData& d, LevelContent&) { d.unofferedItems = {2}; },
     "level 1 zoom view 1 m1_1 \"a3\": offers item 2, which the level data says no stage "
     "offers"},
    {"an offer of an item the level does not have",
     [](LevelData&, LevelContent& c) { c.dropSpots[0].stages[4] = endHook("a5", {9}); },
     "level 1 drop spot m5: m5 \"a5\": item 9 is outside 1..5"},
};

TEST(LevelContentCheck, EachFaultIsNamedWithLevelPlaceAndProblem) {
  // Without this, a fault in the fixture itself would show up only as a wrong message in the cases
  // below.
  ASSERT_NO_THROW(validateContent(fixtureLevelData(), fixtureLevelContent()));
  for (const Fault& f : kFaults) {
    SCOPED_TRACE(f.what);
    LevelData data = fixtureLevelData();
    LevelContent content = fixtureLevelContent();
    // Called outside the try, so an exception from the case's own lookup ends the test instead of
    // being compared with the message.
    f.breakIt(data, content);
    try {
      validateContent(data, content);
      ADD_FAILURE() << "accepted";
    } catch (const LevelDataError& e) {
      EXPECT_EQ(std::string(e.what()), f.message);
    }
  }
}

// The check runs when the level object is built: no object, no hooks bound.
TEST(LevelContentCheck, RunsWhenTheLevelObjectIsBuilt) {
  TempDir dir;
  FixtureGame game(dir.path());
  LevelContent content = fixtureLevelContent();
  // The same fault as the table's skip case, which compares the full text, so the start of the
  // message is enough here.
  stage(view(content, 3).closeUp, "a3").skips[0].label = "a6";
  ClipRef clip = game.shell.rootClip()->childClip("MainGameMc1");
  try {
    LevelBase level(fixtureLevelData(), content, clip, game.shell, game.context);
    ADD_FAILURE() << "built";
  } catch (const LevelDataError& e) {
    EXPECT_NE(std::string(e.what()).find("level 1 zoom view 3: m3_1"), std::string::npos)
        << e.what();
  }
}

// Content written in part passes the check; what it still lacks is listed.
TEST(LevelContentCheck, GapsListWhatAPartWrittenLevelLacks) {
  EXPECT_EQ(contentGaps(fixtureLevelData(), fixtureLevelContent()), std::vector<std::string>{});
  LevelContent content = fixtureLevelContent();
  content.zoomViews.pop_back();  // the panel, zoom view 4
  content.inspections.clear();
  // A view left out altogether is no fault. The table has the contrast: there inspection view 1 is
  // present but no stage offers item 3, and that throws.
  EXPECT_NO_THROW(validateContent(fixtureLevelData(), content));
  // Taking out two views gives five gaps: the views themselves, items 3 and 5, which no remaining
  // stage offers, and Z4_ORDER_ARR, which no remaining stage arms.
  EXPECT_EQ(contentGaps(fixtureLevelData(), content),
            (std::vector<std::string>{
                "level 1 zoom view 4: no stages", "level 1 inspection view 1: no stages",
                "level 1 item 3: found nowhere", "level 1 item 5: found nowhere",
                "level 1 Z4_ORDER_ARR: never armed"}));
  // Items the data says no stage offers are no gap.
  LevelData data = fixtureLevelData();
  // Listing 3 and 5 removes just the two item lines; the gaps for the views and the lock remain.
  // Item 2 in the table shows the reverse: listed here but still offered, it is a fault.
  data.unofferedItems = {3, 5};
  EXPECT_EQ(contentGaps(data, content),
            (std::vector<std::string>{"level 1 zoom view 4: no stages",
                                      "level 1 inspection view 1: no stages",
                                      "level 1 Z4_ORDER_ARR: never armed"}));
}

}  // namespace
}  // namespace kh::test
