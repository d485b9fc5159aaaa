#pragma once

// Where a save store's text lives: files on the desktop, the browser's local
// storage on the web. save_store.cpp keeps the format and the rules; these
// few operations are all it asks of the medium.

#include <filesystem>
#include <optional>
#include <string>

namespace kh::detail {

// Why a stored text cannot be read as a store.
struct StoreDamage {
  std::string why;
};

// The whole stored text of `file`, nullopt when there is none. Throws
// StoreDamage when it cannot be read or is larger than SaveStore::kMaxFileBytes.
std::optional<std::string> readStoreFile(const std::filesystem::path& file);
// Replaces the stored text at once: afterwards the old or the new text is
// there, never a mix. True when the new text is in place.
bool replaceStoreFile(const std::filesystem::path& file, const std::string& name,
                      const std::string& text);
// Moves the stored text aside to `<name>.damaged-<UTC time>[-N].json` beside
// it, never replacing an earlier copy; returns the new place, empty when it
// could not be moved.
std::filesystem::path moveStoreAside(const std::filesystem::path& file, const std::string& name);
// True when nothing is stored at `file`.
bool storeFileAbsent(const std::filesystem::path& file);
// The time now as a damaged copy's name shows it: 20261223T140502Z.
std::string utcStamp();
// Removes what interrupted writes of store `name` left behind in `dir`.
void removeStrayTemps(const std::filesystem::path& dir, const std::string& name);

}  // namespace kh::detail
