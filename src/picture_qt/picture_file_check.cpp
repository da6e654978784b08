// The BMP headers and the run-length codes, and the JPEG marker segments and
// entropy-coded scans, walked far enough to see that nothing is cut off.
#include "picture_qt/picture_file_check.h"

#include <cstdlib>

namespace shelvane {
namespace {

constexpr const char* kBmpPixelsCut = "the file ends before its pixels do";
constexpr const char* kPictureCut = "the file ends before the picture does";

// BMP file and information header positions (little-endian).
constexpr std::size_t kBmpFileHeaderSize = 14;
constexpr std::size_t kBmpPixelOffset = 10;
constexpr std::size_t kDibSize = 14;
constexpr std::size_t kCoreHeaderSize = 12;
constexpr std::size_t kInfoHeaderSize = 40;
constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiRle8 = 1;
constexpr uint32_t kBiRle4 = 2;
constexpr uint32_t kBiBitfields = 3;

uint32_t Le(std::span<const uint8_t> b, std::size_t at, int bytes) {
  uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | b[at + static_cast<std::size_t>(i)];
  return value;
}

// Walks the run-length codes from `at` to the end-of-bitmap mark (0, 1).
bool RleComplete(std::span<const uint8_t> b, std::size_t at, bool four_bits) {
  while (at + 1 < b.size()) {
    const uint8_t count = b[at];
    const uint8_t code = b[at + 1];
    at += 2;
    if (count != 0) continue;  // a run of `count` pixels of one value
    if (code == 1) return true;
    if (code == 0) continue;  // end of line
    if (code == 2) {          // move by the next two bytes
      at += 2;
      continue;
    }
    // `code` pixels as they are, padded to a whole 16-bit word.
    const std::size_t literal = four_bits ? (code + 1u) / 2u : code;
    at += literal + (literal & 1u);
  }
  return false;
}

}  // namespace

std::string BmpShortfall(std::span<const uint8_t> b) {
  if (b.size() < kBmpFileHeaderSize + 4 || b[0] != 'B' || b[1] != 'M') return {};
  const uint64_t offset = Le(b, kBmpPixelOffset, 4);
  const uint32_t dib = Le(b, kDibSize, 4);
  int64_t width = 0;
  int64_t height = 0;
  uint32_t bits = 0;
  uint32_t compression = kBiRgb;
  if (b.size() < kBmpFileHeaderSize + dib) return "the file ends inside its header";
  if (dib == kCoreHeaderSize) {
    width = Le(b, 18, 2);
    height = Le(b, 20, 2);
    bits = Le(b, 24, 2);
  } else if (dib >= kInfoHeaderSize) {
    width = static_cast<int32_t>(Le(b, 18, 4));
    height = static_cast<int32_t>(Le(b, 22, 4));
    bits = Le(b, 28, 2);
    compression = Le(b, 30, 4);
  } else {
    return {};
  }
  if (offset > b.size()) return "its pixels begin past the end of the file";
  if (compression == kBiRle8 || compression == kBiRle4) {
    return RleComplete(b, static_cast<std::size_t>(offset), compression == kBiRle4)
               ? std::string()
               : std::string(kBmpPixelsCut);
  }
  if ((compression != kBiRgb && compression != kBiBitfields) || bits == 0 || bits > 32) return {};
  const uint64_t row_bits = static_cast<uint64_t>(std::llabs(width)) * bits;
  const uint64_t stride = (row_bits + 31) / 32 * 4;
  const uint64_t rows = static_cast<uint64_t>(std::llabs(height));
  if (rows == 0 || stride == 0) return {};
  // The last row may come without its padding.
  const uint64_t needed = offset + stride * (rows - 1) + (row_bits + 7) / 8;
  return needed > b.size() ? std::string(kBmpPixelsCut) : std::string();
}

std::string JpegShortfall(std::span<const uint8_t> b) {
  if (b.size() < 2 || b[0] != 0xFF || b[1] != 0xD8) return {};
  std::size_t at = 2;
  for (;;) {
    // Bytes between segments are skipped, as the reader does, then fill bytes.
    while (at < b.size() && b[at] != 0xFF) ++at;
    while (at < b.size() && b[at] == 0xFF) ++at;
    if (at >= b.size()) return kPictureCut;
    const uint8_t marker = b[at++];
    if (marker == 0xD9) return {};  // end of image
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
    if (at + 2 > b.size()) return kPictureCut;
    const std::size_t length = (static_cast<std::size_t>(b[at]) << 8) | b[at + 1];
    if (length < 2) return {};
    if (at + length > b.size()) return kPictureCut;
    at += length;
    if (marker != 0xDA) continue;
    // The scan's entropy-coded data: up to a marker that is neither a stuffed
    // zero nor a restart.
    for (;;) {
      while (at < b.size() && b[at] != 0xFF) ++at;
      if (at + 1 >= b.size()) return kPictureCut;
      const uint8_t next = b[at + 1];
      if (next == 0x00 || next == 0xFF || (next >= 0xD0 && next <= 0xD7)) {
        at += next == 0xFF ? 1 : 2;
        continue;
      }
      break;
    }
  }
}

std::string PictureShortfall(std::string_view format, std::span<const uint8_t> bytes) {
  if (format == "jpeg" || format == "jpg") return JpegShortfall(bytes);
  if (format == "bmp") return BmpShortfall(bytes);
  if (format == "png") {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (text.rfind("IEND") == std::string_view::npos) return kPictureCut;
  }
  return {};
}

}  // namespace shelvane
