#pragma once

// A browser that says so when a page cannot be opened: it hands addresses to
// the system's browser and, when that refuses one at once or gives up a
// little later (no browser, or it would not start), shows a short notice with
// the address over the screen for a few seconds.

#include <memory>
#include <string>

#include "kh/platform/runtime/clip.h"
#include "kh/platform/runtime/lifetime.h"
#include "kh/platform/runtime/stage.h"
#include "kh/platform/runtime/symbol.h"
#include "kh/platform/services/browser.h"

namespace kh::app {

class PageNoticeBrowser : public Browser {
 public:
  static constexpr const char* kSymbol = "PageNotice";
  static constexpr std::int64_t kShowMs = 4000;
  // How long after an accepted address a failure still shows a notice.
  static constexpr std::int64_t kWatchMs = 5000;
  static constexpr std::int64_t kPollMs = 250;

  // The notice goes into `overlay` (above the screens), drawn from the
  // library's kSymbol, centred near the top of the stage.
  PageNoticeBrowser(Browser& inner, Stage& stage, ClipRef overlay,
                    std::shared_ptr<const Library> library);
  ~PageNoticeBrowser() override;
  PageNoticeBrowser(const PageNoticeBrowser&) = delete;
  PageNoticeBrowser& operator=(const PageNoticeBrowser&) = delete;

  bool open(const std::string& url) override;
  std::string takeFailedUrl() override { return inner_.takeFailedUrl(); }
  // The notice on screen, or null.
  [[nodiscard]] ClipRef notice() const { return notice_; }

 private:
  void show(const std::string& url);
  void watch(std::int64_t leftMs);

  Browser& inner_;
  Stage& stage_;
  ClipRef overlay_;
  std::shared_ptr<const Library> library_;
  ClipRef notice_;
  std::uint64_t shown_{0};  // counts notices, so an old one's timer leaves a newer one
  bool watching_{false};
  LifetimeGuard life_;  // owner of its timers
};

}  // namespace kh::app
