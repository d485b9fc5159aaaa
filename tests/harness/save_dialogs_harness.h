#pragma once

// Surroundings of a level object for the save-store and dialog tests: the
// recording shell with a root clip that has the five screen
// labels, a scripted network, a save directory, and the fixture level clip of
// tests/fixtures/save_dialogs (whose dialogs hold their buttons).

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "fixture_library.h"
#include "kh/platform/services/application.h"
#include "level_harness.h"

namespace kh::test {

inline const Library& saveDialogsLibrary() { return fixtureLibrary({"level", "save_dialogs"}); }

// The shell's root clip, which can show the level-select page "a4"; shown at
// the game screen "a5".
inline ClipRef screensRoot() {
  auto screens = std::make_shared<Clip>(saveDialogsLibrary().find("SdRoot"));
  screens->name = "root";
  screens->gotoAndStop("a5");
  return screens;
}

struct SaveHarness : LevelClipDriver<SaveHarness> {
  SaveHarness() : shell(screensRoot(), levelCompleteAd(), &stage), saves(dir.path()) {
    context.stage = &stage;
    context.saves = &saves;
    context.sound = &sound;
    context.application = &app;
    stage.root()->addChild(shell.rootClip());
    shell.rootClip()->addChild(shell.nMcClip());
    newLevelClip();
  }
  // The level object goes before the application it is subscribed to.
  ~SaveHarness() { shell.held.reset(); }
  SaveHarness(const SaveHarness&) = delete;
  SaveHarness& operator=(const SaveHarness&) = delete;

  // Replaces the level clip by a fresh instance (a new game-screen entry).
  void newLevelClip() { useLevelClip(saveDialogsLibrary().find("SdLevelClip")); }

  // Builds a level object on the level clip and lets its play page come up.
  template <class L>
  std::shared_ptr<L> playPage() {
    auto level = build<L>();
    step();
    return level;
  }

  [[nodiscard]] std::filesystem::path storeFile(const std::string& store) const {
    return dir.path() / (store + ".json");
  }

  Stage stage;
  RecordingShell shell;
  TempDir dir;
  SaveStoreDir saves;
  RecordingSound sound;
  HeadlessApplication app;
  engine::LevelContext context;
  ClipRef levelClip;
};

}  // namespace kh::test
