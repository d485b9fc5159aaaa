#pragma once

// The sounds a press may name and what plays them. The runtime knows sounds
// only by name: the stage plays a press's sound through a SoundPlayer and the
// clip library checks the names a press gives; the sounds themselves and the
// players that make them heard are the services' and the backends'.

#include <string>
#include <vector>

namespace kh {

class SoundPlayer {
 public:
  virtual ~SoundPlayer() = default;
  // Starts the named sound once from its beginning, over whatever plays
  // already; an unknown name does nothing.
  virtual void play(const std::string& name) = 0;
  virtual void stopAll() = 0;
};

// Names of the synthesised sounds, in a fixed order.
[[nodiscard]] std::vector<std::string> soundNames();
[[nodiscard]] bool isSoundName(const std::string& name);

}  // namespace kh
