// Store files on a POSIX file system: bounded reads, atomic replacement
// (temporary file, fsync, rename, fsync of the directory), damaged files
// moved aside without replacing an earlier copy.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <system_error>

#include "kh/platform/services/save_store.h"
#include "kh/platform/services/store_medium.h"

namespace kh::detail {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTmpInfix = ".json.tmp-";

std::string errnoText(const char* what) { return std::string{what} + ": " + std::strerror(errno); }

}  // namespace

// Reads the whole file, refusing anything but a regular file of bounded size.
// nullopt when the file does not exist.
std::optional<std::string> readStoreFile(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    throw StoreDamage{errnoText("cannot open")};
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw StoreDamage{errnoText("cannot stat")};
  if (!S_ISREG(st.st_mode)) throw StoreDamage{"not a regular file"};
  if (static_cast<std::uint64_t>(st.st_size) > SaveStore::kMaxFileBytes) {
    throw StoreDamage{"file larger than " + std::to_string(SaveStore::kMaxFileBytes) + " bytes"};
  }
  std::string text;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw StoreDamage{errnoText("cannot read")};
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
    if (text.size() > SaveStore::kMaxFileBytes) throw StoreDamage{"file grew past the size limit"};
  }
  return text;
}

// ---------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------

namespace {

fs::path dirOf(const fs::path& file) {
  fs::path dir = file.parent_path();
  return dir.empty() ? fs::path{"."} : dir;
}

void fsyncDir(const fs::path& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

bool writeAll(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

// Renames a damaged store file to `<name>.damaged-<stamp>[-N].json`, never
// replacing an earlier copy. Returns the new path, or empty when it failed.
fs::path moveStoreAside(const fs::path& file, const std::string& name) {
  const fs::path dir = dirOf(file);
  const std::string stem = name + ".damaged-" + utcStamp();
  for (int n = 1; n <= 1000; ++n) {
    const fs::path target =
        dir / (stem + (n == 1 ? std::string{} : "-" + std::to_string(n)) + ".json");
    // link() fails instead of replacing an existing copy.
    if (::link(file.c_str(), target.c_str()) == 0) {
      ::unlink(file.c_str());
      fsyncDir(dir);
      return target;
    }
    if (errno == EEXIST) continue;
    // No hard link possible (a directory, or a file system without them).
    std::error_code ec;
    if (fs::exists(target, ec) || ec) continue;
    if (::rename(file.c_str(), target.c_str()) == 0) {
      fsyncDir(dir);
      return target;
    }
    return {};
  }
  return {};
}

// Removes `<name>.json.tmp-<pid>` files whose writer is no longer running.
void removeStrayTemps(const fs::path& dir, const std::string& name) {
  const std::string prefix = name + std::string{kTmpInfix};
  std::error_code ec;
  for (fs::directory_iterator it{dir, ec}, end; !ec && it != end; it.increment(ec)) {
    const std::string fileName = it->path().filename().string();
    if (fileName.size() <= prefix.size() || fileName.compare(0, prefix.size(), prefix) != 0) {
      continue;
    }
    const std::string_view digits = std::string_view{fileName}.substr(prefix.size());
    long pid = 0;
    const auto [ptr, err] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    if (err != std::errc{} || ptr != digits.data() + digits.size() || pid <= 0) continue;
    if (pid == ::getpid()) continue;
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    std::error_code removeEc;
    fs::remove(it->path(), removeEc);
  }
}

bool replaceStoreFile(const fs::path& file, const std::string& name, const std::string& text) {
  const fs::path dir = dirOf(file);
  std::error_code ec;
  fs::create_directories(dir, ec);
  const fs::path tmp = dir / (name + std::string{kTmpInfix} + std::to_string(::getpid()));
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = writeAll(fd, text);
  ok = ok && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  ok = ok && ::rename(tmp.c_str(), file.c_str()) == 0;
  if (!ok) {
    ::unlink(tmp.c_str());
    return false;
  }
  fsyncDir(dir);
  return true;
}

bool storeFileAbsent(const fs::path& file) {
  std::error_code ec;
  return fs::symlink_status(file, ec).type() == fs::file_type::not_found;
}

}  // namespace kh::detail
