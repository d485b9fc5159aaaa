#pragma once

namespace kh::engine {

// Identifies the engine library; the level machinery grows here.
const char* name();

}  // namespace kh::engine
