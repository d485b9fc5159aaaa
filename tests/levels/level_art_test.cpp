// The level clips' art in assets/levels: the frame structure and the panel
// geometry that the level code relies on and that a manifest of names cannot
// express (frame numbers, frame ranges of placements, positions).

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "fixture_library.h"
#include "kh/platform/library/library_loader.h"

namespace kh {
namespace {

const Library& assets() { return test::assetLibrary(); }

const Symbol& symbol(const std::string& name) {
  const auto s = assets().find(name);
  if (!s) throw std::runtime_error("no symbol " + name);
  return *s;
}

std::vector<const Placement*> placementsNamed(const Symbol& s, const std::string& name) {
  std::vector<const Placement*> out;
  for (const Placement& p : s.placements) {
    if (p.name == name) out.push_back(&p);
  }
  return out;
}

// The one placement called `name`; throws (failing the test) unless there is exactly one.
const Placement& only(const Symbol& s, const std::string& name) {
  const auto all = placementsNamed(s, name);
  if (all.size() != 1) {
    throw std::runtime_error(s.name + ": " + std::to_string(all.size()) + " placements named " +
                             name);
  }
  return *all.front();
}

int labelFrame(const Symbol& s, const std::string& label) {
  for (const FrameLabel& l : s.labels) {
    if (l.name == label) return l.frame;
  }
  return 0;
}

Point at(const Placement& p) { return {p.keys.front().props.x, p.keys.front().props.y}; }

struct LevelArt {
  int level;
  int scenes;
  int items;
  int views;
  Point flightEnd;  // where a picked-up item's flight ends: the first slot marker
};

const LevelArt kLevels[] = {
    {1, 5, 24, 3, {745.5, 81}},
    {2, 4, 17, 2, {745.5, 81}},
    {3, 5, 38, 8, {741.5, 81}},
};

TEST(LevelArtTest, LevelSlotShowsOneLevelClipPerFrame) {
  const Symbol& slot = symbol("LevelSlot");
  EXPECT_EQ(slot.frames, 4);
  ASSERT_EQ(slot.labels.size(), 3u);  // frame 4 has no label
  for (int k = 1; k <= 3; ++k) {
    EXPECT_EQ(labelFrame(slot, "a" + std::to_string(k)), k);
    const Placement& p = only(slot, "MainGameMc" + std::to_string(k));
    EXPECT_EQ(p.first, k);
    EXPECT_EQ(p.last, k);
    EXPECT_EQ(p.symbol->name, "Level" + std::to_string(k) + "Clip");
  }
}

TEST(LevelArtTest, LevelClipFrames) {
  for (const LevelArt& lv : kLevels) {
    SCOPED_TRACE("level " + std::to_string(lv.level));
    const Symbol& clip = symbol("Level" + std::to_string(lv.level) + "Clip");
    const int lastScene = lv.scenes + 1;
    EXPECT_EQ(clip.frames, lastScene + 1);
    EXPECT_EQ(labelFrame(clip, "PLAYPAGE"), 1);
    EXPECT_EQ(labelFrame(clip, "FinalPage"), lastScene + 1);
    for (int k = 1; k <= lv.scenes; ++k) {
      // Scene frame numbers index the level's tables: scene k is frame k + 1.
      EXPECT_EQ(labelFrame(clip, "a" + std::to_string(k)), k + 1);
      const Placement& scene = only(clip, "Clip" + std::to_string(k));
      EXPECT_EQ(scene.first, k + 1);
      EXPECT_EQ(scene.last, k + 1);
    }
    // One instance each over all scene frames, so it lives on between scenes.
    for (const char* name :
         {"RightBtn", "LeftBtn", "UpBtn", "DownBtn", "CloseBtn", "PAN_MC", "called", "IN_WIN_PAN",
          "HOME_BTN", "HomeMc", "HINT_BTN", "watch_vid", "popUp", "Scoretxt", "TimeTxt"}) {
      const Placement& p = only(clip, name);
      EXPECT_EQ(p.first, 2) << name;
      EXPECT_EQ(p.last, lastScene) << name;
    }
    EXPECT_EQ(only(clip, "LOADBTN").symbol->frames, 2);
    EXPECT_EQ(only(clip, "called").symbol->frames, lv.items);

    const Symbol& window = *only(clip, "IN_WIN_PAN").symbol;
    EXPECT_EQ(window.frames, lv.views + 1);
    EXPECT_EQ(labelFrame(window, "empty"), lv.views + 1);
    for (int k = 1; k <= lv.views; ++k) {
      EXPECT_EQ(labelFrame(window, "a" + std::to_string(k)), k);
      const Placement& view = only(window, "in_" + std::to_string(k));
      EXPECT_EQ(view.first, k);
      EXPECT_EQ(view.last, k);
    }
  }
}

TEST(LevelArtTest, PanelGeometry) {
  constexpr double kPage = 399;
  constexpr int kPages = 9;  // scroll offsets 0, -399, ..., -3192
  // The panel's window between its caps (y 50 to 430 in the panel), less half a tile.
  constexpr double kWindowTop = 50 + 32;
  constexpr double kWindowBottom = 430 - 32;
  for (const LevelArt& lv : kLevels) {
    SCOPED_TRACE("level " + std::to_string(lv.level));
    const Symbol& clip = symbol("Level" + std::to_string(lv.level) + "Clip");
    const Placement& panel = only(clip, "PAN_MC");
    const Placement& content = only(*panel.symbol, "CONT_MC");
    EXPECT_EQ(at(content).y, 0);  // the content's y is the scroll offset: 0 is the first page
    // The panel is scaled down so that its bottom scroll button clears the
    // advert banner (y 430 up on the stage).
    const double scale = panel.keys.front().props.scaleX;
    EXPECT_EQ(panel.keys.front().props.scaleY, scale);
    EXPECT_LE(at(panel).y + scale * (at(only(*panel.symbol, "Up_Arr")).y + 36), 430);
    const Point origin{at(panel).x + scale * at(content).x, at(panel).y + scale * at(content).y};
    const Symbol& slots = *content.symbol;

    const Point first = at(only(slots, "nn0"));
    EXPECT_EQ(origin.x + scale * first.x, lv.flightEnd.x);
    EXPECT_EQ(origin.y + scale * first.y, lv.flightEnd.y);
    for (int j = 0; j < lv.items; ++j) {
      const Point m = at(only(slots, "nn" + std::to_string(j)));
      bool shown = false;
      for (int page = 0; page < kPages; ++page) {
        const double y = at(content).y + m.y - page * kPage;
        shown = shown || (y >= kWindowTop && y <= kWindowBottom);
      }
      EXPECT_TRUE(shown) << "marker nn" << j << " is on no page of the panel";
      EXPECT_EQ(origin.x + scale * m.x, lv.flightEnd.x) << "nn" << j;
    }
    // A slot whose item is not in the panel waits at home, off the stage.
    for (int i = 1; i <= lv.items; ++i) {
      EXPECT_GE(origin.x + scale * (at(only(slots, "md" + std::to_string(i))).x - 32), 800)
          << "md" << i;
    }
  }
}

}  // namespace
}  // namespace kh
