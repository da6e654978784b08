// A minimal PNG encoder for black-and-white previews.
#include "picture/png_writer.h"

#include <array>
#include <string_view>

namespace shelvane {
namespace {

// Writes a raster as a complete PNG in memory. EncodePng packs the pixels into rows of bits,
// StoredZlib wraps those rows in a zlib stream without compressing them, and PutChunk frames each
// part with its length and a CRC taken from a table built at compile time. Chunks are appended to
// one buffer, so the order of the calls is the order in the file.
constexpr std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}

constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

// Highest byte first, as PNG and the zlib checksum need it: 300 becomes 0, 0, 1, 44.
void PutBe32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

void PutChunk(std::vector<uint8_t>& out, std::string_view type, const std::vector<uint8_t>& data) {
  PutBe32(out, static_cast<uint32_t>(data.size()));
  // Taken after the length is written, because the CRC covers the type and the data but not the
  // length.
  const std::size_t start = out.size();
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), data.begin(), data.end());
  uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = start; i < out.size(); ++i)
    crc = kCrcTable[(crc ^ out[i]) & 0xFF] ^ (crc >> 8);
  PutBe32(out, crc ^ 0xFFFFFFFFu);
}

// The zlib stream of `raw` in stored (uncompressed) deflate blocks.
std::vector<uint8_t> StoredZlib(const std::vector<uint8_t>& raw) {
  std::vector<uint8_t> z = {0x78, 0x01};
  std::size_t at = 0;
  // Runs at least once, so that empty input still gets its final block.
  do {
    // A stored block has a 16-bit length: 70000 bytes become a block of 65535 and a last one of
    // 4465.
    const std::size_t len = std::min<std::size_t>(65535, raw.size() - at);
    const bool last = at + len == raw.size();
    z.push_back(last ? 1 : 0);
    z.push_back(static_cast<uint8_t>(len & 0xFF));
    z.push_back(static_cast<uint8_t>(len >> 8));
    // The length again with its bits inverted, which the format requires.
    z.push_back(static_cast<uint8_t>(~len & 0xFF));
    z.push_back(static_cast<uint8_t>((~len >> 8) & 0xFF));
    z.insert(z.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
             raw.begin() + static_cast<std::ptrdiff_t>(at + len));
    at += len;
  } while (at < raw.size());
  // Adler-32 over the raw bytes, not over the blocks around them.
  uint32_t a = 1;
  uint32_t b = 0;
  for (uint8_t byte : raw) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  PutBe32(z, (b << 16) | a);
  return z;
}

}  // namespace

// A negative size counts as 0. `picture.white` must hold width times height entries, as they are
// read without a check.
std::vector<uint8_t> EncodePng(const MonoRaster& picture) {
  const int w = std::max(picture.width, 0);
  const int h = std::max(picture.height, 0);
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> header;
  PutBe32(header, static_cast<uint32_t>(w));
  PutBe32(header, static_cast<uint32_t>(h));
  header.insert(header.end(), {1, 0, 0, 0, 0});  // 1 bit, grey, deflate, no filter, no interlace
  PutChunk(out, "IHDR", header);
  const auto row_bytes = static_cast<std::size_t>((w + 7) / 8);
  std::vector<uint8_t> raw;
  raw.reserve((row_bytes + 1) * static_cast<std::size_t>(h));
  for (int y = 0; y < h; ++y) {
    raw.push_back(0);  // filter: none
    for (std::size_t byte = 0; byte < row_bytes; ++byte) {
      unsigned bits = 0;
      for (int k = 0; k < 8; ++k) {
        const int x = static_cast<int>(byte * 8) + k;
        // The test of `x` comes first and keeps padding bits from reading the next row: at width
        // 212 a row has 27 bytes, the last with 4 padding bits.
        const bool white = x < w && picture.white[static_cast<std::size_t>(y) * w + x] != 0;
        bits |= static_cast<unsigned>(white) << (7 - k);
      }
      raw.push_back(static_cast<uint8_t>(bits));
    }
  }
  PutChunk(out, "IDAT", StoredZlib(raw));
  PutChunk(out, "IEND", {});
  return out;
}

}  // namespace shelvane
