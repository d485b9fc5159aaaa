#pragma once

// The shell a level object talks to in tests, benchmarks and fuzz targets:
// it does nothing a real shell does, and records what it was asked, so a
// test can read the sounds played and the calls made.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kh/engine/level_base.h"
#include "kh/engine/shell.h"
#include "kh/platform/runtime/clip.h"
#include "kh/platform/runtime/stage.h"

namespace kh::test {

class RecordingShell : public engine::Shell {
 public:
  // `root` is the shell's root clip, named "root" (a fresh empty clip when
  // none is given), `nMc` its level-complete advert clip (none by default).
  // With a `clock`, each sound notes the stage time it was played at.
  explicit RecordingShell(ClipRef root = nullptr, ClipRef nMc = nullptr,
                          const Stage* clock = nullptr)
      : clock_(clock),
        root_(root ? std::move(root) : std::make_shared<Clip>()),
        nMc_(std::move(nMc)) {
    root_->name = "root";
  }

  void playSound(const std::string& name) override {
    sounds.push_back(name);
    if (clock_) lastSoundUs = clock_->nowUs();
  }
  void rateBtnFun(const Event&) override { calls.push_back("rateBtnFun"); }
  void preloadInterstitialAd() override { calls.push_back("preloadInterstitialAd"); }
  void disposeInterstitial() override { calls.push_back("disposeInterstitial"); }
  void HINT_CHECK_FUN() override { calls.push_back("HINT_CHECK_FUN"); }
  void destroyAd() override { calls.push_back("destroyAd"); }
  void banner_new() override { calls.push_back("banner_new"); }
  void Level_next() override { calls.push_back("Level_next"); }
  void clearLevelObject(int level) override {
    calls.push_back("clearLevelObject " + std::to_string(level));
    held.reset();  // like the shell's Obj<n>: the level object goes now
  }
  [[nodiscard]] ClipRef rootClip() const override { return root_; }
  [[nodiscard]] ClipRef nMcClip() const override { return nMc_; }
  [[nodiscard]] ClipRef adsSubClip() const override {
    return nMc_ ? nMc_->childClip("ins") : nullptr;
  }

  [[nodiscard]] int count(const std::string& call) const {
    return static_cast<int>(std::count(calls.begin(), calls.end(), call));
  }

  std::vector<std::string> sounds;
  std::int64_t lastSoundUs{-1};
  std::vector<std::string> calls;
  // The live level object, as the shell's Obj<n> holds it.
  std::shared_ptr<engine::LevelBase> held;

 private:
  const Stage* clock_;
  ClipRef root_;
  ClipRef nMc_;
};

}  // namespace kh::test
