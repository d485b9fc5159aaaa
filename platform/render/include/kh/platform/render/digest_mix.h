#pragma once

// The hash that the scene digest and the draw walk's survey both build their
// digests with: one multiply-xorshift round per 64-bit word, cheap and mixing
// every bit. Digests are compared only within one run, never stored.

#include <cstdint>
#include <cstring>
#include <string>

#include "kh/platform/runtime/geometry.h"
#include "kh/platform/runtime/symbol.h"

namespace kh {

class DigestMix {
 public:
  DigestMix& add(std::uint64_t v) {
    h_ = (h_ ^ v) * 0x9E3779B97F4A7C15ull;
    h_ ^= h_ >> 29;
    return *this;
  }
  DigestMix& add(double v) {
    const double d = v == 0 ? 0.0 : v;  // -0 == 0
    std::uint64_t bits = 0;
    std::memcpy(&bits, &d, sizeof bits);
    return add(bits);
  }
  DigestMix& add(const void* p) {
    return add(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p)));
  }
  DigestMix& add(const Matrix& m) {
    return add(m.a).add(m.b).add(m.c).add(m.d).add(m.tx).add(m.ty);
  }
  DigestMix& add(Color c) {
    return add(static_cast<std::uint64_t>(c.r) | static_cast<std::uint64_t>(c.g) << 8 |
               static_cast<std::uint64_t>(c.b) << 16 | static_cast<std::uint64_t>(c.a) << 24);
  }
  DigestMix& add(const std::string& s) {
    add(static_cast<std::uint64_t>(s.size()));
    std::uint64_t word = 0;
    std::size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
      std::memcpy(&word, s.data() + i, 8);
      add(word);
    }
    word = 0;
    std::memcpy(&word, s.data() + i, s.size() - i);
    return add(word);
  }
  [[nodiscard]] std::uint64_t value() const { return h_; }

 private:
  std::uint64_t h_{0xCBF29CE484222325ull};
};

}  // namespace kh
