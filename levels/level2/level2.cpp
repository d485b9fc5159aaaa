#include "level2/level2.h"

namespace kh::level2 {

int number() { return 2; }

}  // namespace kh::level2
