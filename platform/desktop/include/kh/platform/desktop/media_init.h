#pragma once

#include <string>

namespace kh {

// Keeps the font and image libraries initialised while at least one instance
// lives. Anything that opens fonts or writes images holds one; the first
// instance starts the libraries and the last one shuts them down.
class MediaInit {
 public:
  MediaInit();
  ~MediaInit();
  MediaInit(const MediaInit&) = delete;
  MediaInit& operator=(const MediaInit&) = delete;

  // False when the font library could not start; `error()` says why.
  [[nodiscard]] bool ok() const { return error_.empty(); }
  [[nodiscard]] const std::string& error() const { return error_; }

 private:
  std::string error_;
};

}  // namespace kh
