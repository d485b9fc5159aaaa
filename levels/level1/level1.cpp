#include "level1/level1.h"

namespace kh::level1 {

int number() { return 1; }

}  // namespace kh::level1
