#pragma once

// Where the player is in a level's walkthrough page. tools/walkthrough
// writes, beside each page it makes, a table of the page's steps: each
// step's anchor on the page and the hit flags and taken items that step
// leaves set. The step a player needs is the first one whose flags and items
// are not all set in the live level, so the hint opens the page there.
//
// The table's text, one step a line ('#' starts a comment line):
//   step-3 flags=10,34 taken=15
// An empty list is written as nothing after the '='.

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kh::engine {

class LevelBase;

struct WalkthroughStep {
  std::string anchor;
  std::vector<int> flags;
  std::vector<int> taken;
};

// A table that cannot be read: the message names the file, the line and the
// problem.
class WalkthroughStepsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws WalkthroughStepsError for the first line that is not a step.
[[nodiscard]] std::vector<WalkthroughStep> parseWalkthroughSteps(std::string_view text,
                                                                 const std::string& fileName);

// The anchor of the first step whose flags and taken items are not all set
// in `level` (a flag or item outside the level's tables counts as not set);
// empty when every step holds or there are none.
[[nodiscard]] std::string playerStep(const std::vector<WalkthroughStep>& steps,
                                     const LevelBase& level);

}  // namespace kh::engine
