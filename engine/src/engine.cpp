/*
 * Returns the engine's name as a string literal, which callers needn't free.
 */
#include "kh/engine/engine.h"

namespace kh::engine {

const char* name() { return "keyhole level engine"; }

}  // namespace kh::engine
