// The frame packing of every screen size and its inverse.
#include "picture/frame_packing.h"

#include <algorithm>

#include "picture/screens.h"

namespace shelvane {
namespace {

// Converts between rasters stored row by row and frames stored column by column from the right,
// and blackens single pixels in a packed frame. FrameByte and FrameBit define the layout: on a 296
// x 128 screen with 16 bytes a column, pixel (0, 0) is in byte 4720 and pixel (295, 9) is bit 6 of
// byte 1. UnpackFrame and InkFramePixel call both for each pixel, while PackFrame builds whole
// bytes and repeats the bit order itself, so a change of layout must reach all three.
std::size_t FrameByte(const TagGeometry& g, int x, int y) {
  return static_cast<std::size_t>(g.width - 1 - x) * g.bytes_per_column +
         static_cast<std::size_t>(y / 8);
}

int FrameBit(int y) {
  return 7 - (y % 8);
}

}  // namespace

TagGeometry GeometryOf(uint8_t screen_type) {
  const ScreenFormat* screen = ScreenOfType(screen_type);
  if (screen != nullptr && screen->geometry) return *screen->geometry;
  // Type 1 must stay in the screen table with a geometry, as the result is used unchecked.
  return *ScreenOfType(1)->geometry;  // "2.9"
}

void PackFrame(const MonoRaster& raster, const TagGeometry& geometry, std::span<uint8_t> frame) {
  // Rows that the raster does not hold (or holds only in part) are white.
  const std::size_t pixels = raster.white.size();
  const auto row_of = [&](int y) -> const uint8_t* {
    if (raster.width <= 0 || y >= raster.height) return nullptr;
    const std::size_t start = static_cast<std::size_t>(y) * raster.width;
    return start + raster.width <= pixels ? raster.white.data() + start : nullptr;
  };
  const int known_columns = std::min(geometry.width, std::max(raster.width, 0));
  const auto bpc = static_cast<std::size_t>(geometry.bytes_per_column);
  for (int band = 0; band < geometry.bytes_per_column; ++band) {
    const uint8_t* rows[8];
    bool whole_band = true;
    for (int k = 0; k < 8; ++k) {
      rows[k] = row_of(band * 8 + k);
      // With all eight rows present, the inner loop can skip the null test for each pixel.
      whole_band = whole_band && rows[k] != nullptr;
    }
    // Column x lands at byte (width - 1 - x) * bytes_per_column + band.
    std::size_t index = FrameByte(geometry, 0, band * 8);
    // Going one column right moves one column back in the frame. The unsigned index may wrap after
    // the last column, but the loop ends before using it.
    for (int x = 0; x < geometry.width; ++x, index -= bpc) {
      unsigned byte = 0;
      if (x >= known_columns) {
        byte = 0xFF;
      } else if (whole_band) {
        for (int k = 0; k < 8; ++k) byte |= static_cast<unsigned>(rows[k][x] != 0) << (7 - k);
      } else {
        for (int k = 0; k < 8; ++k) {
          byte |= static_cast<unsigned>(rows[k] == nullptr || rows[k][x] != 0) << (7 - k);
        }
      }
      if (index < frame.size()) frame[index] = static_cast<uint8_t>(byte);
    }
  }
}

MonoRaster UnpackFrame(std::span<const uint8_t> frame, const TagGeometry& geometry) {
  MonoRaster raster;
  raster.width = geometry.width;
  raster.height = geometry.bytes_per_column * 8;
  // Starting white leaves pixels beyond a short frame white.
  raster.white.assign(static_cast<std::size_t>(raster.width) * raster.height, true);
  for (int x = 0; x < raster.width; ++x) {
    for (int y = 0; y < raster.height; ++y) {
      const std::size_t index = FrameByte(geometry, x, y);
      if (index >= frame.size()) continue;
      const bool white = (frame[index] >> FrameBit(y)) & 1u;
      raster.white[static_cast<std::size_t>(y) * raster.width + x] = white ? 1 : 0;
    }
  }
  return raster;
}

void InkFramePixel(const TagGeometry& geometry, int x, int y, std::span<uint8_t> frame) {
  if (x < 0 || x >= geometry.width || y < 0 || y >= geometry.bytes_per_column * 8) return;
  const std::size_t index = FrameByte(geometry, x, y);
  // Black is 0, so the bit is cleared: row 9 keeps all but bit 6.
  if (index < frame.size())
    frame[index] = static_cast<uint8_t>(frame[index] & ~(1u << FrameBit(y)));
}

}  // namespace shelvane
