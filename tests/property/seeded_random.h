// Test support: a small random source whose sequence is fixed by its seed on every system
// and standard library (the standard's distributions are not), so that a seed printed by a
// failing run replays exactly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace property {

class SeededRandom {
 public:
  explicit SeededRandom(std::uint64_t seed) : state_(seed) {}
  // A source of its own for `key` under `seed`: the same pair gives the same sequence,
  // whatever else was drawn before.
  SeededRandom(std::uint64_t seed, std::string_view key) : state_(seed) {
    for (unsigned char c : key) state_ = Mix(state_ ^ c);
  }

  std::uint64_t Next() { return Mix(state_ += 0x9E3779B97F4A7C15ull); }
  // 0 to n - 1 (0 when n is 0).
  std::size_t Below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(Next() % n); }
  // lowest to highest, both included.
  std::size_t Between(std::size_t lowest, std::size_t highest) { return lowest + Below(highest - lowest + 1); }
  // True with the chance percent / 100.
  bool Percent(unsigned percent) { return Below(100) < percent; }
  template <typename T, std::size_t N>
  const T& Pick(const T (&items)[N]) {
    return items[Below(N)];
  }
  std::string Bytes(std::size_t size) {
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(Next() & 0xFF);
    return bytes;
  }

 private:
  static std::uint64_t Mix(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  std::uint64_t state_;
};

}  // namespace property
