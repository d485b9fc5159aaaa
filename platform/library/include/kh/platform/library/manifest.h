#pragma once

// The names the game's code relies on: clip instances it reaches by
// instance path and frame labels it binds hooks to or moves to. The code
// exports them as a manifest; checkManifest() tells which ones the clip
// library lacks.

#include <string>
#include <string_view>
#include <vector>

#include "kh/platform/library/library_error.h"
#include "kh/platform/runtime/symbol.h"

namespace kh {

// In symbol `symbol`, the instance at dotted instance path `path` ("" = the
// symbol itself) must exist; each segment names a placement of the current
// symbol on any frame, and every segment but the last must place a clip.
// When `label` is set, that instance must be a clip whose symbol has the label.
struct Requirement {
  std::string symbol;
  std::string path;
  std::string label;
  std::string origin;  // who needs it, for messages
  friend bool operator==(const Requirement&, const Requirement&) = default;
};

class Manifest {
 public:
  void need(std::string symbol, std::string path, std::string label = "", std::string origin = "");
  [[nodiscard]] const std::vector<Requirement>& requirements() const { return requirements_; }

  // One requirement a line: `need SYMBOL [PATH] [label LABEL]  # ORIGIN`.
  [[nodiscard]] std::string toText() const;
  // Reads toText()'s format; blank lines and `#` comments are skipped.
  // Throws LibraryError naming `fileName` and the line.
  [[nodiscard]] static Manifest parse(std::string_view text, const std::string& fileName);

 private:
  std::vector<Requirement> requirements_;
};

// One message per requirement the library does not meet; empty when all are.
[[nodiscard]] std::vector<std::string> checkManifest(const Library& library,
                                                     const Manifest& manifest);

}  // namespace kh
