/*
 * A backend whose waitUntil jumps the clock forward instead of sleeping, and never back.
 * Screenshots share one canvas, made on first use; a failure comes back as the exception's text,
 * and an empty string means the file was written.
 */
#include <algorithm>
#include <exception>

#include "kh/platform/backend/backend.h"
#include "kh/platform/desktop/offscreen.h"

namespace kh {

HeadlessBackend::HeadlessBackend() = default;
HeadlessBackend::~HeadlessBackend() = default;

void HeadlessBackend::waitUntil(std::int64_t timeUs) { nowUs_ = std::max(nowUs_, timeUs); }

std::string HeadlessBackend::screenshot(const Stage& stage, const std::string& path) {
  try {
    if (!canvas_) {
      canvas_ = std::make_unique<OffscreenCanvas>(static_cast<int>(Stage::kWidth),
                                                  static_cast<int>(Stage::kHeight));
    }
    canvas_->clear({0, 0, 0, 255});
    canvas_->draw(stage);
    canvas_->savePng(path);
  } catch (const std::exception& e) {
    return e.what();
  }
  return {};
}

}  // namespace kh
