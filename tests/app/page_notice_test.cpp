// A page the browser cannot open shows a notice with its address for a few
// seconds: refused at once, or given up by the opener a little later.

#include "kh/app/page_notice.h"

#include <gtest/gtest.h>

#include "fixture_library.h"

namespace kh::app {
namespace {

class FakeBrowser : public Browser {
 public:
  bool accept{true};
  std::string failLater;
  bool open(const std::string& url) override {
    if (accept) record(url);
    return accept;
  }
  std::string takeFailedUrl() override { return std::exchange(failLater, {}); }
};

struct PageNoticeTest : ::testing::Test {
  Stage stage;
  ClipRef overlay = std::make_shared<Clip>();
  FakeBrowser inner;
  // The game's library, loaded once for all tests and held here without owning it.
  std::shared_ptr<const Library> library{std::shared_ptr<const Library>{}, &test::assetLibrary()};
  PageNoticeBrowser browser{inner, stage, overlay, library};

  void SetUp() override { stage.root()->addChild(overlay); }
  [[nodiscard]] std::string shownAddress() const {
    if (!browser.notice() || browser.notice()->parent() != overlay.get()) return "none";
    const auto text = browser.notice()->child("address");
    const auto* field = dynamic_cast<const TextField*>(text.get());
    return field ? field->text() : "?";
  }
};

TEST_F(PageNoticeTest, ARefusedPageShowsItsAddressForAFewSeconds) {
  inner.accept = false;
  EXPECT_FALSE(browser.open("https://example.org/walkthrough"));
  EXPECT_EQ(shownAddress(), "https://example.org/walkthrough");
  EXPECT_FALSE(browser.notice()->mouseEnabled);  // presses go to the screen below
  stage.advanceBy(PageNoticeBrowser::kShowMs - 100);
  EXPECT_EQ(shownAddress(), "https://example.org/walkthrough");
  stage.advanceBy(200);
  EXPECT_EQ(shownAddress(), "none");
}

TEST_F(PageNoticeTest, AnOpenerThatGivesUpLaterShowsTheNoticeAndOneThatWorksShowsNone) {
  EXPECT_TRUE(browser.open("https://example.org/privacy"));
  EXPECT_EQ(browser.lastUrl(), "https://example.org/privacy");
  stage.advanceBy(1000);
  EXPECT_EQ(shownAddress(), "none");
  inner.failLater = "https://example.org/privacy";
  stage.advanceBy(PageNoticeBrowser::kPollMs + 50);
  EXPECT_EQ(shownAddress(), "https://example.org/privacy");
  // Past the watch, a late failure is not shown.
  stage.advanceBy(PageNoticeBrowser::kWatchMs + PageNoticeBrowser::kShowMs);
  EXPECT_EQ(shownAddress(), "none");
  inner.failLater = "https://example.org/privacy";
  stage.advanceBy(1000);
  EXPECT_EQ(shownAddress(), "none");
}

}  // namespace
}  // namespace kh::app
