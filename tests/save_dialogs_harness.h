#pragma once

// Surroundings of a level object for the save-store and dialog tests: the
// fake shell of level_harness.h with a root clip that has the five screen
// labels, a scripted network, a save directory, and the fixture level clip of
// tests/fixtures/save_dialogs (whose dialogs hold their buttons).

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "kh/platform/application.h"
#include "kh/platform/library_loader.h"
#include "level_harness.h"

namespace kh::test {

inline const Library& saveDialogsLibrary() {
  static const Library lib = [] {
    LibraryLoader loader;
    const std::string dir = KH_FIXTURES;
    loader.addFile(dir + "/level/level.clips", "level/level.clips");
    loader.addFile(dir + "/save_dialogs/save_dialogs.clips", "save_dialogs/save_dialogs.clips");
    return loader.finish();
  }();
  return lib;
}

// The fake shell, with a root clip that can show the level-select page "a4".
class ScreensShell : public FakeShell {
 public:
  explicit ScreensShell(Stage& stage)
      : FakeShell(stage), screens_(std::make_shared<Clip>(saveDialogsLibrary().find("SdRoot"))) {
    screens_->name = "root";
    screens_->gotoAndStop("a5");
  }
  [[nodiscard]] ClipRef rootClip() const override { return screens_; }

 private:
  ClipRef screens_;
};

struct SaveHarness : LevelClipDriver<SaveHarness> {
  SaveHarness() : shell(stage), saves(dir.path()) {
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
  void newLevelClip() {
    if (levelClip) shell.rootClip()->removeChild(levelClip);
    levelClip = std::make_shared<Clip>(saveDialogsLibrary().find("SdLevelClip"));
    levelClip->name = "MainGameMc1";
    shell.rootClip()->addChild(levelClip);
  }

  // Builds a level object on the level clip and lets its play page come up.
  template <class L>
  std::shared_ptr<L> playPage() {
    auto level = std::make_shared<L>(levelClip, shell, context);
    shell.held = level;
    step();
    return level;
  }

  [[nodiscard]] std::filesystem::path storeFile(const std::string& store) const {
    return dir.path() / (store + ".json");
  }

  Stage stage;
  ScreensShell shell;
  TempDir dir;
  SaveStoreDir saves;
  RecordingSound sound;
  HeadlessApplication app;
  engine::LevelContext context;
  ClipRef levelClip;
};

}  // namespace kh::test
