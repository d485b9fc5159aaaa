#pragma once

#include <memory>
#include <string>

#include "kh/app/game.h"
#include "kh/platform/backend/backend.h"
#include "kh/platform/script/script.h"

namespace kh::app {

// The game with no window, for play scripts: recording sound and browser, a
// scripted network, a virtual clock. `restart` ends the game as if its
// process were killed and starts a new one on the same data directory.
class HeadlessHost : public ScriptHost {
 public:
  HeadlessHost(const Options& options, const Assets& assets);
  ~HeadlessHost() override;

  Stage& stage() override { return game_->stage(); }
  ClipRef rootClip() override { return game_->rootClip(); }
  ClipRef levelClip() override { return game_->levelClip(); }
  void advanceTo(std::int64_t timeUs) override;
  std::optional<std::string> fact(std::string_view what, std::string_view arg) override;
  std::string act(std::string_view action, std::string_view arg) override;
  bool hasQuit() override { return app_->hasQuit(); }
  // The panel slot md<item> of the live level, for `drag`.
  ObjectRef itemSlot(int item) override {
    ClipRef level = game_->levelClip();
    return level ? level->find("PAN_MC.CONT_MC.md" + std::to_string(item)) : nullptr;
  }

  [[nodiscard]] Game& game() { return *game_; }

 private:
  void start();

  Options options_;
  const Assets& assets_;
  std::unique_ptr<RecordingSound> sound_;
  std::unique_ptr<RecordingBrowser> browser_;
  std::unique_ptr<HeadlessApplication> app_;
  HeadlessBackend backend_;
  std::unique_ptr<Game> game_;
};

}  // namespace kh::app
