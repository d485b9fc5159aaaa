#pragma once

namespace kh::detail {

// Keeps the display from blanking while on: the screen saver on the desktop,
// a screen wake lock in the browser.
void holdScreenAwake(bool on);

}  // namespace kh::detail
