// Level 3's content as a whole: every zoom view, inspection view and item
// in place, and the closed looks hiding what their close-ups give.

#include "level3/level3.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "kh/engine/level_content.h"

namespace kh::level3 {
namespace {

TEST(Level3Content, IsWhole) {
  EXPECT_NO_THROW(engine::validateContent(levelData(), content()));
  EXPECT_EQ(engine::contentGaps(levelData(), content()), std::vector<std::string>{});
}

// A zoom view's closed look "a3" shows the item its close-up gives until it
// is taken: it hides exactly that item (zoom views whose item lies in the
// close-up from the start show "a3" only once it is taken, and hide nothing).
TEST(Level3Content, ClosedLooksHideWhatTheirCloseUpsGive) {
  const std::set<int> takenAtOnce = {1, 3, 8, 17, 29};
  for (const engine::ZoomViewSpec& z : content().zoomViews) {
    if (z.zoomView == 20) continue;  // the escape spot: its own looks
    SCOPED_TRACE(z.zoomView);
    std::set<int> given;
    if (z.lockBox) given.insert(z.lockBox->rewards.begin(), z.lockBox->rewards.end());
    for (const engine::StageSpec& s : z.closeUp) given.insert(s.offer.begin(), s.offer.end());
    std::set<std::string> hidden;
    for (const engine::StageSpec& s : z.looks) {
      if (s.label != "a3") continue;
      for (const engine::StageWord& w : s.words) hidden.insert(w.name);
    }
    if (takenAtOnce.count(z.zoomView) || given.empty()) {
      EXPECT_TRUE(hidden.empty());
    } else {
      EXPECT_EQ(hidden.count("hide the pictures of taken items"), 1u);
    }
  }
}

}  // namespace
}  // namespace kh::level3
