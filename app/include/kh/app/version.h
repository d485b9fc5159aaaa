#pragma once

namespace kh::app {

// The game's version, as the build stamps it.
const char* version();

}  // namespace kh::app
