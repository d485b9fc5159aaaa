/*
 * Gives callers KH_VERSION as a C string through one function.
 */
#include "kh/app/version.h"

namespace kh::app {

const char* version() { return KH_VERSION; }

}  // namespace kh::app
