// Keyboard play on a small stage built in code: the focus ring's order and
// moves, Enter through the pointer path (and the input lock), a drag played
// by keys, the ring kept out of the scene digest while hidden, and the
// hotspot reveal.

#include "kh/platform/runtime/key_focus.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "built_symbols.h"
#include "kh/platform/render/scene_digest.h"
#include "kh/platform/runtime/stage.h"

namespace kh {
namespace {

using test::box;

ClipRef clipAt(const ClipRef& parent, const std::string& name, double x, double y, double w = 80,
               double h = 40) {
  auto c = std::make_shared<Clip>();
  c->name = name;
  c->x = x;
  c->y = y;
  c->addChild(std::make_shared<Graphic>(box(w, h)));
  parent->addChild(c);
  return c;
}

// A game clip holding, back to front: a scene behind everything, `a` (100,100), `b` (300,100, out
// of the tab order), `c` (100,300), `hidden`, `idle` (hand cursor, no handler), `under` with a
// cover over it, `slot` (its press-down starts a drag that the game clip's release ends) and the
// drop area `area`.
struct FocusFixture : ::testing::Test {
  Stage stage;
  ClipRef game = std::make_shared<Clip>();
  std::map<std::string, int> presses;
  std::optional<Point> releasedAt;

  ClipRef button(const std::string& name, double x, double y) {
    ClipRef b = clipAt(game, name, x, y);
    b->buttonMode = true;
    b->addListener(EventType::Press, "P", [this, name](const Event&) { ++presses[name]; });
    return b;
  }

  ClipRef a, b, c, slot, area;

  void SetUp() override {
    game->name = "game";
    stage.root()->addChild(game);
    clipAt(game, "scene", 0, 0, 800, 480);  // releases anywhere land on the game clip
    a = button("a", 100, 100);
    b = button("b", 300, 100);
    b->tabEnabled = false;
    c = button("c", 100, 300);
    button("hidden", 500, 300)->visible = false;
    clipAt(game, "idle", 500, 100)->buttonMode = true;
    button("under", 650, 100);
    clipAt(game, "cover", 640, 90, 120, 60);
    slot = clipAt(game, "slot", 700, 400, 40, 40);
    slot->buttonMode = true;
    slot->addListener(EventType::PressDown, "DOWN", [this](const Event&) {
      slot->visible = false;
      game->addListener(EventType::Release, "UP", [this](const Event& e) {
        releasedAt = e.stagePos;
        slot->visible = true;
        game->removeListener(EventType::Release, "UP");
      });
    });
    area = clipAt(game, "area", 300, 300, 100, 100);
    stage.focus().dropAreas = [this] { return std::vector<ObjectRef>{area}; };
  }

  // Enter, then the frame steps until its press has played out.
  void enter() {
    stage.focus().key(FocusKey::Enter);
    do {
      stage.advanceBy(34);
    } while (stage.focus().busy());
  }
  std::string focused() const {
    ObjectRef f = stage.focus().focused();
    return f ? f->name : "none";
  }
  bool ringShows() const {
    for (const OverlayMark& m : stage.focus().marks()) {
      if (m.kind == OverlayMark::Kind::Ring) return true;
    }
    return false;
  }
};

std::vector<std::string> names(const std::vector<ObjectRef>& objs) {
  std::vector<std::string> out;
  for (const auto& o : objs) out.push_back(o->name);
  return out;
}

TEST_F(FocusFixture, TabFollowsTheDisplayOrderOverWhatCanBePressedArrowsReachTheRest) {
  KeyFocus& f = stage.focus();
  // Hidden, handler-less and covered objects are never candidates; b is out
  // of the tab order but the arrows reach it.
  EXPECT_EQ(names(f.candidates(true)), (std::vector<std::string>{"a", "c", "slot"}));
  EXPECT_EQ(names(f.candidates(false)), (std::vector<std::string>{"a", "b", "c", "slot"}));
  const std::vector<std::pair<FocusKey, std::string>> moves = {
      {FocusKey::Tab, "a"},      {FocusKey::Tab, "c"},         {FocusKey::Tab, "slot"},
      {FocusKey::Tab, "a"},      {FocusKey::ShiftTab, "slot"}, {FocusKey::ShiftTab, "c"},
      {FocusKey::Up, "a"},       {FocusKey::Right, "b"},       {FocusKey::Tab, "c"},
      {FocusKey::ShiftTab, "a"}, {FocusKey::Left, "a"},        {FocusKey::Down, "c"},
  };
  for (const auto& [k, want] : moves) {
    f.key(k);
    EXPECT_EQ(focused(), want) << "after key " << static_cast<int>(k);
  }
  // The shortest run of keys from c: b is the nearest to the right.
  EXPECT_EQ(f.route(b).value(), (std::vector<FocusKey>{FocusKey::Right}));
  EXPECT_EQ(f.route(c).value(), (std::vector<FocusKey>{}));
  EXPECT_FALSE(f.route(area).has_value());  // a drop area only while an item is held
}

TEST_F(FocusFixture, EnterPressesThroughThePointerPathAndTheInputLockHolds) {
  KeyFocus& f = stage.focus();
  f.key(FocusKey::Tab);
  enter();
  EXPECT_EQ(presses["a"], 1);
  EXPECT_FALSE(stage.pointerIsDown());
  // Locked: nothing can be pressed, the focus stays where it was and Enter
  // presses nothing.
  game->setInputEnabled(false);
  EXPECT_TRUE(f.candidates(false).empty());
  f.key(FocusKey::Tab);
  EXPECT_EQ(focused(), "a");
  enter();
  EXPECT_EQ(presses["a"], 1);
  game->setInputEnabled(true);
  enter();
  EXPECT_EQ(presses["a"], 2);
}

TEST_F(FocusFixture, AnItemIsCarriedByKeysAndLetGoWhereTheFocusIs) {
  KeyFocus& f = stage.focus();
  ASSERT_TRUE(f.focus(slot));
  enter();
  ASSERT_TRUE(f.holding());
  EXPECT_FALSE(slot->visible);
  // While an item is held the drop area is a stop too.
  EXPECT_EQ(names(f.candidates(false)), (std::vector<std::string>{"a", "b", "c", "area"}));
  ASSERT_TRUE(f.focus(area));
  stage.advanceBy(34);
  EXPECT_EQ(stage.pointer(), (Point{350, 350}));  // the pointer follows the focus
  enter();
  EXPECT_FALSE(f.holding());
  ASSERT_TRUE(releasedAt.has_value());
  EXPECT_EQ(*releasedAt, (Point{350, 350}));
  EXPECT_TRUE(slot->visible);
  EXPECT_EQ(names(f.candidates(false)), (std::vector<std::string>{"a", "b", "c", "slot"}));
}

TEST_F(FocusFixture, APointerMoveLetsGoOfAHeldItemWhereThePointerIs) {
  KeyFocus& f = stage.focus();
  ASSERT_TRUE(f.focus(slot));
  enter();
  ASSERT_TRUE(f.holding());
  stage.pointerMove(20, 20);
  stage.advanceBy(34);
  EXPECT_FALSE(f.holding());
  ASSERT_TRUE(releasedAt.has_value());
  EXPECT_FALSE(ringShows());
}

TEST_F(FocusFixture, TheRingCountsInTheDigestOnlyWhileItShowsAndGoesAtThePointersFirstMove) {
  const std::uint64_t plain = sceneDigest(stage);
  EXPECT_EQ(sceneDigest(stage), sceneDigest(*stage.root()));
  stage.focus().key(FocusKey::Tab);
  ASSERT_TRUE(ringShows());
  const std::vector<OverlayMark> marks = stage.focus().marks();
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_EQ(marks[0].rect, (Rect{97, 97, 86, 46}));  // a's bounds and a margin
  EXPECT_NE(sceneDigest(stage), plain);
  stage.focus().key(FocusKey::Tab);
  const std::uint64_t onC = sceneDigest(stage);
  EXPECT_NE(onC, plain);
  // A move to where the pointer already is is no move.
  stage.pointerMove(stage.pointer().x, stage.pointer().y);
  stage.advanceBy(34);
  EXPECT_TRUE(ringShows());
  stage.pointerMove(5, 5);
  stage.advanceBy(34);
  EXPECT_FALSE(ringShows());
  EXPECT_EQ(sceneDigest(stage), plain);
  // The next key brings the ring back where it was, then moves on.
  stage.focus().key(FocusKey::Tab);
  EXPECT_EQ(focused(), "c");
  EXPECT_TRUE(ringShows());
  stage.focus().key(FocusKey::Tab);
  EXPECT_EQ(focused(), "slot");
}

TEST_F(FocusFixture, TheRevealSparklesOnEveryPressableSpotForASecondAndCanBeTurnedOff) {
  KeyFocus& f = stage.focus();
  f.reveal();
  EXPECT_EQ(f.marks().size(), 4u);  // a, b, c, slot
  stage.advanceBy(500);
  ASSERT_EQ(f.marks().size(), 4u);
  EXPECT_LT(f.marks()[0].alpha, 1.0);
  stage.advanceBy(520);
  EXPECT_TRUE(f.marks().empty());
  EXPECT_EQ(presses["a"] + presses["b"] + presses["c"], 0);
  f.revealEnabled = false;
  f.reveal();
  EXPECT_TRUE(f.marks().empty());
}

}  // namespace
}  // namespace kh
