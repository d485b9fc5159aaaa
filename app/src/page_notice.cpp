/*
 * Wraps another browser and puts a notice with the address on the overlay when a page fails to
 * open. A refusal shows it at once; an accepted address starts a timed poll of the inner browser,
 * since a failure can surface later. Both paths end in show(), which keeps one notice up at a time
 * and removes it after kShowMs.
 */
#include "kh/app/page_notice.h"

#include <utility>

namespace kh::app {

PageNoticeBrowser::PageNoticeBrowser(Browser& inner, Stage& stage, ClipRef overlay,
                                     std::shared_ptr<const Library> library)
    : inner_(inner), stage_(stage), overlay_(std::move(overlay)), library_(std::move(library)) {}

PageNoticeBrowser::~PageNoticeBrowser() {
  if (notice_ && overlay_) overlay_->removeChild(notice_);
}

bool PageNoticeBrowser::open(const std::string& url) {
  const bool ok = inner_.open(url);
  if (ok) record(url);
  if (!ok) {
    show(url);
  } else if (!watching_) {
    // While a poll is already pending, another accepted address neither extends it nor starts a
    // second.
    watch(kWatchMs);
  }
  return ok;
}

// Asks the system's browser now and then whether an address it took failed.
void PageNoticeBrowser::watch(std::int64_t leftMs) {
  watching_ = true;
  stage_.timers().delay(kPollMs, life_.owner(), [this, leftMs] {
    watching_ = false;
    const std::string failed = inner_.takeFailedUrl();
    if (!failed.empty()) show(failed);
    if (leftMs > kPollMs) watch(leftMs - kPollMs);
  });
}

void PageNoticeBrowser::show(const std::string& url) {
  if (!overlay_ || !library_) return;
  const auto symbol = library_->find(kSymbol);
  if (!symbol) return;
  if (notice_) overlay_->removeChild(notice_);
  notice_ = std::make_shared<Clip>(symbol);
  notice_->stop();
  notice_->setInputEnabled(false);
  notice_->x = (Stage::kWidth - 560) / 2 - 48;  // centred on the room, left of the panel
  notice_->y = 96;
  if (const auto text = notice_->child("address")) {
    if (auto* field = dynamic_cast<TextField*>(text.get())) field->setText(url);
  }
  overlay_->addChild(notice_);
  // A newer notice raises shown_, so the older one's timer finds a mismatch and cannot remove its
  // replacement early.
  const std::uint64_t mine = ++shown_;
  stage_.timers().delay(kShowMs, life_.owner(), [this, mine] {
    if (mine != shown_ || !notice_) return;
    if (overlay_) overlay_->removeChild(notice_);
    notice_.reset();
  });
}

}  // namespace kh::app
