#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kh::app {

enum class AdsChoice { Absent, Simulated };
enum class NetworkChoice { System, Up, Down };

// The game's command line.
struct Options {
  bool headless{false};
  std::filesystem::path script;       // --script FILE (headless)
  std::filesystem::path dataDir;      // --data-dir DIR; empty: the user's data directory
  std::filesystem::path assets;       // --assets DIR; empty: found beside the executable
  AdsChoice ads{AdsChoice::Absent};
  NetworkChoice network{NetworkChoice::System};  // headless without --network: up
  bool mute{false};
  bool fullscreen{false};
  int windowWidth{800};
  int windowHeight{480};
  bool printManifest{false};
  bool help{false};
  bool version{false};
};

struct ParsedOptions {
  Options options;
  std::string error;  // empty when the command line was good
};

ParsedOptions parseOptions(const std::vector<std::string>& args);
// The text of `keyhole --help`.
std::string helpText();

}  // namespace kh::app
