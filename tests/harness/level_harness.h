#pragma once

// A level object's surroundings for tests: a stage, the recording shell, a
// save directory, and the fixture level clip (tests/fixtures/level) under a
// root clip.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fixture_library.h"
#include "kh/engine/level_base.h"
#include "kh/engine/level_context.h"
#include "kh/platform/runtime/stage.h"
#include "kh/platform/services/sound.h"
#include "recording_shell.h"
#include "temp_dir.h"

namespace kh::test {

inline const Library& levelFixtureLibrary() { return fixtureLibrary("level"); }

// The fixture's level-complete advert clip, hidden at its frame "a2", as the
// shell's nMc.
inline ClipRef levelCompleteAd() {
  auto ad = std::make_shared<Clip>(levelFixtureLibrary().find("TestLevelCompleteAd"));
  ad->name = "nMc";
  ad->gotoAndStop("a2");
  ad->visible = false;
  return ad;
}

// What a harness with a `stage`, a `shell`, a `context` and a `levelClip`
// does to drive and read the level clip: frame steps, children, texts,
// presses; a fresh level clip, a level object on it.
template <class Harness>
struct LevelClipDriver {
  // One frame step: hooks bound to the shown frame run at its end.
  void step() {
    Stage& stage = self().stage;
    stage.advanceBy(1000 / stage.framesPerSecond() + 1);
  }
  [[nodiscard]] ClipRef child(const std::string& path) const {
    // A missing child fails the test without bringing the binary down.
    const ClipRef& levelClip = self().levelClip;
    auto obj = levelClip->find(path);
    if (obj && obj->asClip()) return std::static_pointer_cast<Clip>(obj);
    ADD_FAILURE() << "the level clip shows no clip " << path << " on frame "
                  << levelClip->currentFrame();
    return std::make_shared<Clip>();
  }
  [[nodiscard]] std::string text(const std::string& field) const {
    auto* t = dynamic_cast<TextField*>(self().levelClip->child(field).get());
    return t ? t->text() : "<no " + field + ">";
  }
  // Presses the named child through the stage's pointer input, at its centre.
  void press(const std::string& path) {
    auto obj = self().levelClip->find(path);
    ASSERT_TRUE(obj) << path;
    const Rect b = obj->stageBounds();
    self().stage.pointerDown(b.x + b.w / 2, b.y + b.h / 2);
    self().stage.pointerUp(b.x + b.w / 2, b.y + b.h / 2);
    step();
  }
  // Puts a fresh clip of `symbol` on the shell's root clip as the level clip
  // (a new game-screen entry), in place of the one there.
  void useLevelClip(std::shared_ptr<const Symbol> symbol) {
    Harness& h = self();
    if (h.levelClip) h.shell.rootClip()->removeChild(h.levelClip);
    h.levelClip = std::make_shared<Clip>(std::move(symbol));
    h.levelClip->name = "MainGameMc1";
    h.shell.rootClip()->addChild(h.levelClip);
  }
  // A level object of type L on the level clip, held as the shell's Obj<n>.
  template <class L>
  std::shared_ptr<L> build() {
    Harness& h = self();
    auto level = std::make_shared<L>(h.levelClip, h.shell, h.context);
    h.shell.held = level;
    return level;
  }

 private:
  Harness& self() { return static_cast<Harness&>(*this); }
  const Harness& self() const { return static_cast<const Harness&>(*this); }
};

// One game screen: the stage, the shell, a fresh level clip on the root clip.
struct LevelHarness : LevelClipDriver<LevelHarness> {
  LevelHarness() : shell(nullptr, levelCompleteAd(), &stage), saves(dir.path()) {
    context.stage = &stage;
    context.saves = &saves;
    context.sound = &sound;
    stage.root()->addChild(shell.rootClip());
    shell.rootClip()->addChild(shell.nMcClip());
    newLevelClip();
    stage.trace = [this](const std::string& name) { hooks.push_back(name); };
  }

  // Replaces the level clip by a fresh instance (a new game-screen entry).
  void newLevelClip() { useLevelClip(levelFixtureLibrary().find("TestLevelClip")); }

  // Leaves a saved game of level L in its store, as its SAVE_FUN writes it
  // (all 17 keys, score 14), from a level object on a clip of its own.
  template <class L>
  void saveSomething() {
    auto clip = std::make_shared<Clip>(levelFixtureLibrary().find("TestLevelClip"));
    clip->name = "MainGameMc1";
    auto level = std::make_shared<L>(clip, shell, context);
    level->Score = 14;
    level->SAVE_FUN();
    hooks.clear();
  }
  [[nodiscard]] size_t storedKeys(const std::string& store) const {
    return saves.open(store).size();
  }

  Stage stage;
  RecordingShell shell;
  TempDir dir;
  SaveStoreDir saves;
  RecordingSound sound;
  engine::LevelContext context;
  ClipRef levelClip;
  std::vector<std::string> hooks;
};

}  // namespace kh::test
