// The parts of a temporary's name that both systems' card writers build alike. Internal to
// the card writer (card_file_posix.cpp, card_file_win32.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace card_temporary {

// The six random characters before ".part", and the digest's hex digits.
constexpr std::size_t kRandomLength = 6;
constexpr std::size_t kDigestLength = 16;
// What a temporary adds to a name kept whole: ".", "." before the random part, the random
// part and ".part"; and to a name too long for that: ".", "~", the digest, "~", the random
// part and ".part".
constexpr std::size_t kDecoration = 1 + 1 + kRandomLength + 5;
constexpr std::size_t kLongDecoration = 1 + 1 + kDigestLength + 1 + kRandomLength + 5;

// The 64-bit FNV-1a digest of `name` in hexadecimal, over each unit of the name after
// `fold` (each unit's bytes from the lowest), so that names the file system takes for one
// have one digest.
template <class Char, class Fold>
std::basic_string<Char> NameDigest(std::basic_string_view<Char> name, Fold fold) {
  std::uint64_t hash = 0xcbf29ce484222325u;
  for (Char unit : name) {
    const auto folded = static_cast<std::uint32_t>(fold(unit));
    for (std::size_t byte = 0; byte < sizeof(Char); ++byte) {
      hash ^= (folded >> (8 * byte)) & 0xFF;
      hash *= 0x100000001b3u;
    }
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::basic_string<Char> digest(kDigestLength, Char('0'));
  for (std::size_t i = kDigestLength; i-- > 0; hash >>= 4) digest[i] = static_cast<Char>(kHex[hash & 0xF]);
  return digest;
}

}  // namespace card_temporary
