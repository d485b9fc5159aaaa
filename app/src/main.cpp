#include <cstdio>

#include "kh/app/version.h"

int main() {
  std::printf("keyhole %s\n", kh::app::version());
  return 0;
}
