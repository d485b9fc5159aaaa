// Store files in the browser's localStorage: one item per store, its key the
// store file's path in the data directory ("keyhole/Game01.json") and its
// value the same JSON text the desktop writes to that file. Setting an item
// is atomic, so a closed tab leaves the old or the new text; a full quota
// fails the write and leaves the old text.

#include <emscripten.h>

#include <cstdlib>
#include <ctime>
#include <memory>

#include "kh/platform/services/save_store.h"
#include "kh/platform/services/store_medium.h"

namespace kh::detail {

namespace fs = std::filesystem;

namespace {

// -1 when there is no such item, -2 when storage is unavailable.
// clang-format off
EM_JS(int, kh_storage_length, (const char* key), {
  try {
    var v = window.localStorage.getItem(UTF8ToString(key));
    return v === null ? -1 : lengthBytesUTF8(v);
  } catch (e) {
    return -2;
  }
});
// clang-format on

// Copies the item's UTF-8 text into `out` (capacity `cap`, NUL included).
// clang-format off
EM_JS(int, kh_storage_read, (const char* key, char* out, int cap), {
  try {
    var v = window.localStorage.getItem(UTF8ToString(key));
    if (v === null) return -1;
    stringToUTF8(v, out, cap);
    return 0;
  } catch (e) {
    return -2;
  }
});
// clang-format on

// clang-format off
EM_JS(int, kh_storage_write, (const char* key, const char* text), {
  try {
    window.localStorage.setItem(UTF8ToString(key), UTF8ToString(text));
    return 1;
  } catch (e) {
    return 0;
  }
});
// clang-format on

// clang-format off
EM_JS(void, kh_storage_remove, (const char* key), {
  try {
    window.localStorage.removeItem(UTF8ToString(key));
  } catch (e) {
  }
});
// clang-format on

std::string keyOf(const fs::path& file) {
  std::string key = file.lexically_normal().generic_string();
  while (!key.empty() && key.front() == '/') key.erase(0, 1);
  return key;
}

std::optional<std::string> readKey(const std::string& key) {
  const int len = kh_storage_length(key.c_str());
  if (len == -1) return std::nullopt;
  if (len < 0) throw StoreDamage{"local storage is not available"};
  if (static_cast<std::size_t>(len) > SaveStore::kMaxFileBytes) {
    throw StoreDamage{"item larger than " + std::to_string(SaveStore::kMaxFileBytes) + " bytes"};
  }
  std::string text(static_cast<std::size_t>(len) + 1, '\0');
  const int r = kh_storage_read(key.c_str(), text.data(), len + 1);
  if (r == -1) return std::nullopt;
  if (r < 0) throw StoreDamage{"local storage is not available"};
  text.resize(static_cast<std::size_t>(len));
  return text;
}

}  // namespace

std::optional<std::string> readStoreFile(const fs::path& file) { return readKey(keyOf(file)); }

bool replaceStoreFile(const fs::path& file, const std::string&, const std::string& text) {
  return kh_storage_write(keyOf(file).c_str(), text.c_str()) == 1;
}

fs::path moveStoreAside(const fs::path& file, const std::string& name) {
  const std::string key = keyOf(file);
  std::optional<std::string> text;
  try {
    text = readKey(key);
  } catch (const StoreDamage&) {
    return {};
  }
  if (!text) return {};
  const fs::path dir = file.parent_path();
  const std::string stem = name + ".damaged-" + utcStamp();
  for (int n = 1; n <= 1000; ++n) {
    const fs::path target =
        dir / (stem + (n == 1 ? std::string{} : "-" + std::to_string(n)) + ".json");
    if (kh_storage_length(keyOf(target).c_str()) != -1) continue;
    if (kh_storage_write(keyOf(target).c_str(), text->c_str()) != 1) return {};
    kh_storage_remove(key.c_str());
    return target;
  }
  return {};
}

bool storeFileAbsent(const fs::path& file) { return kh_storage_length(keyOf(file).c_str()) == -1; }

// Items are replaced in one step: no temporaries are ever left behind.
void removeStrayTemps(const fs::path&, const std::string&) {}

}  // namespace kh::detail
