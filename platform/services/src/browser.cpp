#include "kh/platform/services/browser.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>

namespace kh {

namespace {

constexpr std::size_t kMaxUrlBytes = 8192;

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  }
  return true;
}

bool endsWithNoCase(std::string_view s, std::string_view suffix) {
  if (s.size() < suffix.size()) return false;
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(s[s.size() - suffix.size() + i])) != suffix[i]) {
      return false;
    }
  }
  return true;
}

// Runs argv[0] with `argv`, detached, from a great-grandchild process. Only
// async-signal-safe calls happen between fork and exec. Returns true when
// the exec succeeded; `status` is then the read end of a pipe (close-on-exec,
// non-blocking) on which the grandchild, which waits for the program, writes
// its exit status as an int once it ends, so no process is waited for here.
bool spawnDetached(char* const argv[], int& status) {
  int errPipe[2];
  int statusPipe[2];
  if (::pipe2(errPipe, O_CLOEXEC) != 0) return false;
  if (::pipe2(statusPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    ::close(errPipe[0]);
    ::close(errPipe[1]);
    return false;
  }
  const pid_t child = ::fork();
  if (child < 0) {
    for (int fd : {errPipe[0], errPipe[1], statusPipe[0], statusPipe[1]}) ::close(fd);
    return false;
  }
  if (child == 0) {
    ::close(errPipe[0]);
    ::close(statusPipe[0]);
    const pid_t grandchild = ::fork();
    if (grandchild != 0) ::_exit(grandchild < 0 ? 1 : 0);
    // The grandchild: own session, so the terminal's signals do not reach the
    // browser; default signal state; no input.
    ::setsid();
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    ::signal(SIGCHLD, SIG_DFL);
    const int devNull = ::open("/dev/null", O_RDONLY);
    if (devNull >= 0) {
      ::dup2(devNull, STDIN_FILENO);
      if (devNull != STDIN_FILENO) ::close(devNull);
    }
    const pid_t program = ::fork();
    if (program == 0) {
      ::execvp(argv[0], argv);
      const int err = errno;
      (void)!::write(errPipe[1], &err, sizeof err);
      ::_exit(127);
    }
    // The grandchild waits for the program and reports how it ended.
    ::close(errPipe[1]);
    int code = 1;
    if (program > 0) {
      int st = 0;
      while (::waitpid(program, &st, 0) < 0 && errno == EINTR) {
      }
      // Only a command that gave up counts; one ended by a signal (the
      // desktop closing, say) does not.
      code = WIFEXITED(st) ? WEXITSTATUS(st) : 0;
    }
    (void)!::write(statusPipe[1], &code, sizeof code);
    ::_exit(0);
  }
  ::close(errPipe[1]);
  ::close(statusPipe[1]);
  int st = 0;
  while (::waitpid(child, &st, 0) < 0 && errno == EINTR) {
  }
  // The pipe closes without data when exec succeeded (close-on-exec) and the
  // grandchild has let go of it.
  int err = 0;
  ssize_t n = 0;
  do {
    n = ::read(errPipe[0], &err, sizeof err);
  } while (n < 0 && errno == EINTR);
  ::close(errPipe[0]);
  const bool forked = WIFEXITED(st) && WEXITSTATUS(st) == 0;
  if (!forked || n != 0) {
    ::close(statusPipe[0]);
    return false;
  }
  status = statusPipe[0];
  return true;
}

}  // namespace

bool isOpenableUrl(std::string_view url) {
  if (url.empty() || url.size() > kMaxUrlBytes) return false;
  for (const char ch : url) {
    const auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c == 0x7F) return false;
  }
  std::string_view rest;
  if (startsWithNoCase(url, "https:")) {
    rest = url.substr(6);
  } else if (startsWithNoCase(url, "http:")) {
    rest = url.substr(5);
  } else if (startsWithNoCase(url, "file:")) {
    // An .html page, perhaps with an anchor on it (letters, digits, '-', '_').
    const std::size_t hash = url.find('#');
    const std::string_view page = url.substr(0, hash);
    if (hash != std::string_view::npos) {
      const std::string_view anchor = url.substr(hash + 1);
      if (anchor.empty()) return false;
      for (const char c : anchor) {
        if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '-' && c != '_') return false;
      }
    }
    return page.size() > 5 && page[5] == '/' && endsWithNoCase(page, ".html");
  } else {
    return false;
  }
  // http(s): "//" and a host.
  return rest.size() > 2 && rest[0] == '/' && rest[1] == '/' && rest[2] != '/' && rest[2] != '?' &&
         rest[2] != '#';
}

bool DesktopBrowser::open(const std::string& url) {
  if (!isOpenableUrl(url) || command_.empty()) return false;
  record(url);
  std::vector<std::string> args = command_;
  args.push_back(url);
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int status = -1;
  if (!spawnDetached(argv.data(), status)) return false;
  if (running_.size() >= kMaxWatched) {
    ::close(running_.front().status);
    running_.erase(running_.begin());
  }
  running_.push_back({status, url});
  return true;
}

DesktopBrowser::~DesktopBrowser() {
  for (const Running& r : running_) ::close(r.status);
}

std::string DesktopBrowser::takeFailedUrl() {
  std::string failed;
  for (auto it = running_.begin(); it != running_.end();) {
    int code = 0;
    const ssize_t n = ::read(it->status, &code, sizeof code);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      ++it;  // still running
      continue;
    }
    if (n == static_cast<ssize_t>(sizeof code) && code != 0 && failed.empty()) failed = it->url;
    ::close(it->status);
    it = running_.erase(it);
  }
  return failed;
}

bool RecordingBrowser::open(const std::string& url) {
  if (!isOpenableUrl(url)) return false;
  record(url);
  ++openCount_;
  return true;
}

std::string servedPageAddress(const std::string& url, const std::string& assetsDir) {
  if (!isOpenableUrl(url)) return {};
  std::string scheme = url.substr(0, url.find(':') + 1);
  for (char& c : scheme) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (scheme == "http:" || scheme == "https:") return url;
  // file:///assets/pages/x.html -> pages/x.html. Only plain relative paths:
  // nothing that climbs out or names another scheme or host.
  const std::string prefix = fileUrl(assetsDir) + "/";
  if (url.size() <= prefix.size() || url.compare(0, prefix.size(), prefix) != 0) return {};
  const std::string rest = url.substr(prefix.size());
  if (rest.find("..") != std::string::npos || rest.find(':') != std::string::npos ||
      rest.find('\\') != std::string::npos || rest.front() == '/') {
    return {};
  }
  return rest;
}

std::string fileUrl(const std::filesystem::path& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "file://";
  for (const char ch : path.string()) {
    const auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) != 0 || ch == '/' || ch == '-' || ch == '.' || ch == '_' || ch == '~') {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace kh
