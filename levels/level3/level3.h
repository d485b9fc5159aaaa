#pragma once

namespace kh::level3 {

// The level's number; its tables and hooks grow here.
int number();

}  // namespace kh::level3
