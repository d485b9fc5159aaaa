#pragma once

// A whole game run headless on a fresh data directory, for tests that drive
// the shell with play-script lines and look at its state in between.

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "kh/app/game.h"
#include "kh/app/headless_host.h"
#include "kh/platform/script/script.h"
#include "temp_dir.h"

namespace kh::app {

// The shipped assets, loaded once for every test.
inline const Assets& gameAssets() {
  static const Assets assets = loadAssets(KH_SOURCE_ASSETS, {});
  return assets;
}

class HeadlessGameTest : public ::testing::Test {
 protected:
  // Starts a new game (ending one that runs) with the given ads.
  void start(AdsChoice ads) {
    Options options;
    options.headless = true;
    options.dataDir = data_.path();
    options.ads = ads;
    host_ = std::make_unique<HeadlessHost>(options, gameAssets());
  }

  // Runs play-script lines; every check in them must pass.
  void run(const std::string& script) {
    std::ostringstream out;
    ScriptRunner runner(*host_, out);
    const ScriptResult result = runner.run(script);
    EXPECT_EQ(result.failed, 0) << script << "\n" << out.str();
  }
  std::string fact(const std::string& what, const std::string& arg = {}) {
    return host_->fact(what, arg).value_or("?");
  }
  // What `print WHAT` prints as the value; "?" for nothing.
  std::string printed(const std::string& what) {
    std::ostringstream out;
    return ScriptRunner(*host_, out).value(what).value_or("?");
  }
  MainClass& shell() { return host_->game().shell(); }

  test::TempDir data_;
  std::unique_ptr<HeadlessHost> host_;
};

}  // namespace kh::app
