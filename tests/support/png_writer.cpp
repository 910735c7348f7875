/*
 * Encodes a buffer of 0x00RRGGBB pixels as a truecolour PNG. Each row becomes a filter byte of 0
 * followed by three bytes per pixel. The Deflater compresses these rows, and the result is wrapped
 * in a zlib header and an Adler-32 trailer. IHDR, IDAT and IEND chunks, each with a CRC-32, then
 * follow the signature, and the whole file is written in one call.
 */
#include "tests/support/png_writer.h"

#include <array>
#include <cstdio>
#include <memory>
#include <utility>

namespace {

// This is a table-driven reflected CRC-32 with polynomial 0xEDB88320. The table is built once, on
// the first call. Inverting before and after lets a previous result be passed in to continue a
// running checksum.
std::uint32_t Crc32(const unsigned char* data, std::size_t size, std::uint32_t crc = 0) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  crc = ~crc;
  for (std::size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

// A deflate stream of fixed Huffman codes whose only matches repeat the pixel before or the
// row above: enough to make a window's flat colours small.
class Deflater {
 public:
  // Matching is greedy. At each byte it tries distance 3 (one pixel back) and the stride (one row
  // back) and keeps the longer match; a tie keeps distance 3. A match may overlap its own source,
  // so a run of one colour codes as repeated 258-byte matches.
  std::vector<unsigned char> Compress(const std::vector<unsigned char>& data, std::size_t stride) {
    Bits(1, 1);  // the last block
    Bits(1, 2);  // fixed codes
    std::size_t i = 0;
    while (i < data.size()) {
      std::size_t bestLength = 0;
      std::size_t bestDistance = 0;
      for (std::size_t distance : {std::size_t{3}, stride}) {
        // Rejecting distance > i keeps each reference inside the data, and 32768 is deflate's
        // window. A zero stride is skipped.
        if (distance == 0 || distance > i || distance > 32768) continue;
        std::size_t length = 0;
        while (length < 258 && i + length < data.size() && data[i + length] == data[i + length - distance]) ++length;
        if (length > bestLength) {
          bestLength = length;
          bestDistance = distance;
        }
      }
      // Deflate has no match shorter than 3, so shorter runs go out as literals.
      if (bestLength >= 3) {
        Match(bestLength, bestDistance);
        i += bestLength;
      } else {
        Literal(data[i++]);
      }
    }
    Literal(256);  // end of block
    // The last partial byte is padded with zero bits.
    if (bitCount_ > 0) out_.push_back(static_cast<unsigned char>(bitBuffer_));
    return std::move(out_);
  }

 private:
  // Bits are packed least significant first, which is how deflate stores the header bits and the
  // extra bits.
  void Bits(std::uint32_t value, int count) {
    for (int k = 0; k < count; ++k) {
      bitBuffer_ |= ((value >> k) & 1u) << bitCount_;
      if (++bitCount_ == 8) {
        out_.push_back(static_cast<unsigned char>(bitBuffer_));
        bitBuffer_ = 0;
        bitCount_ = 0;
      }
    }
  }
  // Huffman codes go most significant bit first.
  void Code(std::uint32_t code, int length) {
    for (int k = length - 1; k >= 0; --k) Bits((code >> k) & 1u, 1);
  }
  // These are the fixed Huffman ranges: 0–143 in 8 bits from 0x30, 144–255 in 9 bits from 0x190,
  // 256–279 in 7 bits from 0, and 280–287 in 8 bits from 0xC0. For example, 'A' (65) becomes 0x71
  // in 8 bits.
  void Literal(unsigned symbol) {
    if (symbol < 144) {
      Code(0x30 + symbol, 8);
    } else if (symbol < 256) {
      Code(0x190 + symbol - 144, 9);
    } else if (symbol < 280) {
      Code(symbol - 256, 7);
    } else {
      Code(0xC0 + symbol - 280, 8);
    }
  }
  void Match(std::size_t length, std::size_t distance) {
    static constexpr unsigned kLengthBase[] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                               31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static constexpr int kLengthExtra[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                           2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    static constexpr unsigned kDistanceBase[] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,
                                                 33,  49,  65,  97,  129, 193,  257,  385,  513,  769,
                                                 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
    static constexpr int kDistanceExtra[] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                             6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
    // The search finds the largest base not above the length. Length 20 gives base 19 at index 12,
    // so the symbol is 269, followed by 2 extra bits holding 1.
    int l = 28;
    while (kLengthBase[l] > length) --l;
    Literal(257 + static_cast<unsigned>(l));
    Bits(static_cast<std::uint32_t>(length - kLengthBase[l]), kLengthExtra[l]);
    // Distance codes are 5 bits in fixed mode. A 100-pixel row has a stride of 301, which gives
    // code 16 (base 257) and 7 extra bits holding 44.
    int d = 29;
    while (kDistanceBase[d] > distance) --d;
    Code(static_cast<std::uint32_t>(d), 5);
    Bits(static_cast<std::uint32_t>(distance - kDistanceBase[d]), kDistanceExtra[d]);
  }

  std::vector<unsigned char> out_;
  std::uint32_t bitBuffer_ = 0;
  int bitCount_ = 0;
};

void PutBigEndian(std::vector<unsigned char>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<unsigned char>(value >> shift));
}

// The length field counts only the body, while the CRC covers the type and the body.
void PutChunk(std::vector<unsigned char>& file, const char* type, const std::vector<unsigned char>& body) {
  PutBigEndian(file, static_cast<std::uint32_t>(body.size()));
  std::vector<unsigned char> typed(type, type + 4);
  typed.insert(typed.end(), body.begin(), body.end());
  file.insert(file.end(), typed.begin(), typed.end());
  PutBigEndian(file, Crc32(typed.data(), typed.size()));
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

bool WritePng(const std::string& path, int width, int height, const std::vector<std::uint32_t>& pixels) {
  if (width <= 0 || height <= 0 || pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
    return false;
  const std::size_t stride = static_cast<std::size_t>(width) * 3 + 1;
  std::vector<unsigned char> raw;
  raw.reserve(stride * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    raw.push_back(0);  // no filter
    for (int x = 0; x < width; ++x) {
      const std::uint32_t colour = pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
      raw.push_back(static_cast<unsigned char>(colour >> 16));
      raw.push_back(static_cast<unsigned char>(colour >> 8));
      raw.push_back(static_cast<unsigned char>(colour));
    }
  }
  // 0x78 selects deflate with a 32K window. With 0x01, the pair is 30721, which is 31 × 991, as
  // the header check requires; no dictionary is used.
  std::vector<unsigned char> zlib{0x78, 0x01};
  std::vector<unsigned char> deflated = Deflater().Compress(raw, stride);
  zlib.insert(zlib.end(), deflated.begin(), deflated.end());
  // Adler-32 of the uncompressed rows. Taking the modulus at each byte keeps both sums small.
  std::uint32_t a = 1;
  std::uint32_t b = 0;
  for (unsigned char byte : raw) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  PutBigEndian(zlib, (b << 16) | a);

  std::vector<unsigned char> file{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<unsigned char> header;
  PutBigEndian(header, static_cast<std::uint32_t>(width));
  PutBigEndian(header, static_cast<std::uint32_t>(height));
  // The fields are bit depth 8, colour type 2 (truecolour), compression 0, filter 0 and interlace
  // 0.
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB
  PutChunk(file, "IHDR", header);
  PutChunk(file, "IDAT", zlib);
  PutChunk(file, "IEND", {});
  std::unique_ptr<std::FILE, FileCloser> out(std::fopen(path.c_str(), "wb"));
  if (out == nullptr) return false;
  if (std::fwrite(file.data(), 1, file.size(), out.get()) != file.size()) return false;
  // Flushing makes buffered write errors show up here, before the closer runs.
  return std::fflush(out.get()) == 0;
}
