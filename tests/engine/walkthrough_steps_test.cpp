// The table of a walkthrough page's steps: what it reads, and the line and
// problem it names when a line is not a step.

#include "kh/engine/walkthrough_steps.h"

#include <gtest/gtest.h>

namespace kh::engine {
namespace {

// The input mixes a comment, a blank line, a CRLF ending and an LF ending. Two steps must come
// out, and the carriage return after the empty taken= must not count as an item.
TEST(WalkthroughSteps, ReadsAnchorsFlagsAndItems) {
  const auto steps = parseWalkthroughSteps(
      "# a comment\n\nstep-1 flags= taken=\r\nstep-2 flags=10,34 taken=15\n", "w.steps");
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[0].anchor, "step-1");
  EXPECT_TRUE(steps[0].flags.empty());
  EXPECT_TRUE(steps[0].taken.empty());
  EXPECT_EQ(steps[1].flags, (std::vector<int>{10, 34}));
  EXPECT_EQ(steps[1].taken, (std::vector<int>{15}));
}

TEST(WalkthroughSteps, ALineThatIsNoStepIsNamedWithItsProblem) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"step 1 flags= taken=", "w.steps:2: expected flags=N,... after the anchor"},
      {"step#1 flags= taken=", "w.steps:2: expected a step's anchor (letters, digits, '-', '_')"},
      {"step-1 taken= flags=", "w.steps:2: expected flags=N,... after the anchor"},
      {"step-1 flags=", "w.steps:2: expected taken=N,... after the flags"},
      {"step-1 flags=1,,2 taken=", "w.steps:2: the flags are not numbers from 1: \"1,,2\""},
      {"step-1 flags=0 taken=", "w.steps:2: the flags are not numbers from 1: \"0\""},
      {"step-1 flags= taken=x", "w.steps:2: the taken items are not numbers from 1: \"x\""},
      {"step-1 flags= taken= more", "w.steps:2: unexpected \"more\" after the taken items"},
      {"step-0 flags= taken=", "w.steps:2: the anchor step-0 is there twice"},
  };
  for (const auto& [line, message] : cases) {
    SCOPED_TRACE(line);
    try {
      (void)parseWalkthroughSteps("step-0 flags= taken=\n" + line + "\n", "w.steps");
      // Reached only when the parser accepts the line; this records a failure without throwing, so
      // the remaining cases still run.
      ADD_FAILURE() << "no error";
    } catch (const WalkthroughStepsError& e) {
      EXPECT_EQ(std::string{e.what()}, message);
    }
  }
}

}  // namespace
}  // namespace kh::engine
