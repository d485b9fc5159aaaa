#pragma once

// A stage of its own for the runtime tests, with a log that hooks, handlers
// and timers write to, and a button symbol.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "built_symbols.h"
#include "kh/platform/runtime/clip.h"
#include "kh/platform/runtime/stage.h"

namespace kh::test {

// A button: a 100 x 50 box.
inline std::shared_ptr<Symbol> buttonSymbol() {
  return symbol("Button", 1, {}, {shapeAt(0, 0, 100, 50)});
}

struct StageTest : ::testing::Test {
  Stage stage;
  std::vector<std::string> log;
  ClipRef add(std::shared_ptr<const Symbol> sym) {
    auto c = std::make_shared<Clip>(std::move(sym));
    stage.root()->addChild(c);
    return c;
  }
  std::function<void()> note(std::string s) {
    return [this, s] { log.push_back(s); };
  }
  void stepFrames(int n) {
    for (int i = 0; i < n; ++i) stage.advanceTo(stage.nextFrameUs());
  }
};

}  // namespace kh::test
