#include "level3/level3.h"

namespace kh::level3 {

int number() { return 3; }

}  // namespace kh::level3
