/*
 * Gets clip text from a folder, a single file or a string into a LibraryLoader and hands back the
 * linked library. The three load functions run the same sequence: build a loader with its asset
 * root, add the sources, call finish(). addFile() reads a file whole and passes it to addString(),
 * so both ways in share the running file and byte totals kept in the loader's state.
 */
#include "kh/platform/library/library_loader.h"

#include <algorithm>
#include <fstream>
#include <system_error>
#include <utility>
#include <vector>

#include "loader_limits.h"
#include "loader_state.h"
#include "symbol_parser.h"

namespace kh {

namespace fs = std::filesystem;
using detail::kMaxLibraryBytes;
using detail::kMaxLibraryFiles;

// ---------------------------------------------------------------------------
// LibraryLoader

LibraryLoader::LibraryLoader(fs::path assetRoot) : state_{std::make_unique<State>()} {
  state_->assetRoot = std::move(assetRoot);
}

// Defined here, where State is complete; the header only declares it, and unique_ptr needs the
// full type to delete it.
LibraryLoader::~LibraryLoader() = default;

void LibraryLoader::addString(std::string_view text, const std::string& fileName) {
  // Counts before comparing, so with a limit of 10000 the 10000th source is accepted and the next
  // one throws.
  if (++state_->files > kMaxLibraryFiles) throw LibraryError(fileName, 0, "too many library files");
  state_->bytes += text.size();
  if (state_->bytes > kMaxLibraryBytes) throw LibraryError(fileName, 0, "library is too large");
  detail::parseLibraryText(text, fileName, *state_);
}

void LibraryLoader::addFile(const fs::path& path, const std::string& fileName) {
  std::error_code ec;
  const bool regular = fs::is_regular_file(path, ec);
  // The error_code overloads turn file system failures into a LibraryError, and the size is
  // checked before the buffer is allocated.
  const auto bytes = regular ? fs::file_size(path, ec) : 0;
  if (!regular || ec) throw LibraryError(fileName, 0, "cannot read file");
  if (bytes > kMaxLibraryFileBytes) {
    throw LibraryError(fileName, 0,
                       "file is larger than " + std::to_string(kMaxLibraryFileBytes >> 20) + " MB");
  }
  std::ifstream in(path, std::ios::binary);
  std::string text(static_cast<std::size_t>(bytes), '\0');
  // Also catches a file that did not open or that shrank since it was measured, as a short read
  // sets the fail state.
  if (!in.read(text.data(), static_cast<std::streamsize>(text.size()))) {
    throw LibraryError(fileName, 0, "cannot read file");
  }
  addString(text, fileName);
}

// ---------------------------------------------------------------------------
// Convenience entry points

Library loadLibraryFolder(const fs::path& folder) {
  const std::string shown = folder.generic_string();
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) throw LibraryError(shown, 0, "not a folder");
  std::vector<std::pair<std::string, fs::path>> files;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // Separate from `ec`, so an entry that cannot be queried is skipped without ending the walk.
    std::error_code fec;
    if (it->path().extension() != ".clips" || !it->is_regular_file(fec)) continue;
    if (files.size() >= kMaxLibraryFiles) throw LibraryError(shown, 0, "too many library files");
    files.emplace_back(fs::relative(it->path(), folder, fec).generic_string(), it->path());
  }
  if (ec) throw LibraryError(shown, 0, "cannot list folder: " + ec.message());
  // Directory order is unspecified; sorting makes the parse order, and so the first problem
  // reported, repeatable.
  std::sort(files.begin(), files.end());
  LibraryLoader loader(folder);
  for (const auto& [name, path] : files) loader.addFile(path, name);
  return loader.finish();
}

Library loadLibraryFile(const fs::path& file) {
  LibraryLoader loader(file.parent_path());
  loader.addFile(file, file.generic_string());
  return loader.finish();
}

Library loadLibraryString(std::string_view text, const std::string& fileName,
                          const fs::path& assetRoot) {
  LibraryLoader loader(assetRoot);
  loader.addString(text, fileName);
  return loader.finish();
}

}  // namespace kh
