#pragma once

// Reads the clip library's text files (*.clips, described in
// docs/clip-library.md) into a Library. Every problem is thrown as a
// LibraryError naming the file and line.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "kh/platform/library/library_error.h"
#include "kh/platform/runtime/symbol.h"

namespace kh {

// Bounds that keep the loader safe on hostile input.
inline constexpr int kMaxClipFrames = 100000;
inline constexpr std::size_t kMaxLibraryFileBytes = 16u << 20;
inline constexpr std::size_t kMaxSvgFileBytes = 4u << 20;
inline constexpr std::size_t kMaxLibraryLineBytes = 64u << 10;
inline constexpr int kMaxClipNesting = 100;
// Most display objects one clip of a symbol may build for one frame, its
// nested clips' objects included (a few placements nested a few levels deep
// would otherwise multiply into more than memory holds).
inline constexpr std::size_t kMaxClipObjects = 100000;

// Collects library files, then resolves symbol references across all of
// them in finish().
class LibraryLoader {
 public:
  // SVG file paths in the sources are relative to `assetRoot`.
  explicit LibraryLoader(std::filesystem::path assetRoot = {});
  ~LibraryLoader();
  LibraryLoader(const LibraryLoader&) = delete;
  LibraryLoader& operator=(const LibraryLoader&) = delete;

  // Parses one file; `fileName` is how messages name it.
  void addFile(const std::filesystem::path& path, const std::string& fileName);
  void addString(std::string_view text, const std::string& fileName);
  // Resolves references, checks for cycles and hands over the library.
  [[nodiscard]] Library finish();

  struct State;  // the loader's internals, defined in loader_state.h

 private:
  std::unique_ptr<State> state_;
};

// Every *.clips file under `folder`, recursively, in order of their paths.
// Messages name files by their path relative to `folder`.
[[nodiscard]] Library loadLibraryFolder(const std::filesystem::path& folder);
// One file; SVG paths are relative to the file's folder.
[[nodiscard]] Library loadLibraryFile(const std::filesystem::path& file);
[[nodiscard]] Library loadLibraryString(std::string_view text, const std::string& fileName,
                                        const std::filesystem::path& assetRoot = {});

}  // namespace kh
