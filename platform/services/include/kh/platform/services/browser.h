#pragma once

// Opening a web page in the system browser: the privacy page and the
// walkthrough pages. Only http:, https: and file: addresses are opened.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kh {

// The file:// address of an absolute path, percent-encoded ("/opt/my game/a.html"
// -> "file:///opt/my%20game/a.html"); '/' and unreserved characters stay.
std::string fileUrl(const std::filesystem::path& path);

// True for an address the game may hand to the browser: it starts with
// "http://" or "https://" followed by a host, or with "file:/" and names an
// .html page; the scheme in any case; no spaces or control characters; at
// most 8192 bytes. (Which local pages are allowed at all is settled where
// the addresses are read: the settings take only pages of the assets folder.)
bool isOpenableUrl(std::string_view url);

// The address a page served beside the game opens for `url`: http: and
// https: addresses as they are; a file: address inside `assetsDir` (the
// packed assets of the browser build, `file:///assets/pages/x.html`) as the
// relative address of the same file served beside the page (`pages/x.html`),
// for .html pages only; empty for anything else, which a page cannot reach.
std::string servedPageAddress(const std::string& url, const std::string& assetsDir);

class Browser {
 public:
  virtual ~Browser() = default;
  // Opens `url`; false when it was refused or could not be handed on.
  virtual bool open(const std::string& url) = 0;
  // The address of a page whose opening failed after open() accepted it (the
  // opener ran and gave up), once; empty when there is none.
  virtual std::string takeFailedUrl() { return {}; }
  // The last address accepted for opening (empty before the first).
  [[nodiscard]] const std::string& lastUrl() const { return lastUrl_; }

 protected:
  void record(const std::string& url) { lastUrl_ = url; }

 private:
  std::string lastUrl_;
};

// Hands the address to a desktop opener command (xdg-open by default), run
// directly without a shell, detached, and without waiting for it: the
// command is started from a short-lived intermediate child that is reaped at
// once, so no zombie is left behind whatever the command does.
class DesktopBrowser : public Browser {
 public:
  explicit DesktopBrowser(std::vector<std::string> command = {"xdg-open"})
      : command_{std::move(command)} {}
  ~DesktopBrowser() override;
  DesktopBrowser(const DesktopBrowser&) = delete;
  DesktopBrowser& operator=(const DesktopBrowser&) = delete;
  // True when the address was accepted and the command started.
  bool open(const std::string& url) override;
  // A command that ended with a non-zero status (no browser found, or it
  // refused to start) fails its address.
  std::string takeFailedUrl() override;

 private:
  static constexpr std::size_t kMaxWatched = 8;
  struct Running {
    int status;  // where the command's exit status arrives
    std::string url;
  };
  std::vector<std::string> command_;  // program and leading arguments; the address goes last
  std::vector<Running> running_;
};

// Opens nothing; accepts the same addresses as the desktop one and records
// them. Used headless, where play scripts check the last address.
class RecordingBrowser : public Browser {
 public:
  bool open(const std::string& url) override;
  [[nodiscard]] int openCount() const { return openCount_; }

 private:
  int openCount_{0};
};

}  // namespace kh
