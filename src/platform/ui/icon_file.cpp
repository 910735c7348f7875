/*
 * Reads an icon file's directory without decoding any image: after checking the six-byte header,
 * each sixteen-byte entry yields its width, height, bit count and the span of its bytes, and one
 * bad entry empties the whole result.
 */
#include "platform/ui/icon_file.h"

#include <cstdint>

namespace {

std::uint32_t ReadLittleEndian(std::span<const unsigned char> bytes, std::size_t at, std::size_t size) {
  std::uint32_t value = 0;
  // Reads from the last byte back, so bytes 0x01 0x00 give 1; callers keep at + size within bytes.
  for (std::size_t i = size; i > 0; --i) value = (value << 8) | bytes[at + i - 1];
  return value;
}

}  // namespace

std::vector<IconFileImage> ReadIconFile(std::span<const unsigned char> bytes) {
  constexpr std::size_t kHeaderSize = 6;
  constexpr std::size_t kEntrySize = 16;
  if (bytes.size() < kHeaderSize || ReadLittleEndian(bytes, 0, 2) != 0 || ReadLittleEndian(bytes, 2, 2) != 1) return {};
  const std::size_t count = ReadLittleEndian(bytes, 4, 2);
  if (count == 0 || bytes.size() < kHeaderSize + count * kEntrySize) return {};
  std::vector<IconFileImage> images;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t entry = kHeaderSize + i * kEntrySize;
    // Held in 64 bits so offset + size cannot wrap past 32 bits.
    const std::uint64_t size = ReadLittleEndian(bytes, entry + 8, 4);
    const std::uint64_t offset = ReadLittleEndian(bytes, entry + 12, 4);
    if (size == 0 || offset + size > bytes.size()) return {};
    IconFileImage image;
    image.width = bytes[entry] == 0 ? 256 : bytes[entry];
    image.height = bytes[entry + 1] == 0 ? 256 : bytes[entry + 1];
    image.bitCount = static_cast<int>(ReadLittleEndian(bytes, entry + 6, 2));
    image.bytes = bytes.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(size));
    images.push_back(image);
  }
  return images;
}
