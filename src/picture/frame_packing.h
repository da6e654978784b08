// The one frame packing that every screen size uses: columns from the
// rightmost, each column top to bottom in bytes of 8 rows, the most
// significant bit the upper pixel, 1 for white.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace shelvane {

struct TagGeometry {
  int width;             // pixels, columns
  int height;            // pixels, rows
  int bytes_per_column;  // height / 8
  std::size_t frame_size() const { return static_cast<std::size_t>(width) * bytes_per_column; }
};

// Geometry of a screen type's frame: 0 "2.1" 212 x 104, 1 "2.9" 296 x 128,
// 2 "4.2" 300 x 400; any other type has the 2.9-inch geometry.
TagGeometry GeometryOf(uint8_t screen_type);

// A black-and-white raster, row by row; 1 is white, 0 black. One byte a
// pixel, so that the conversion and the packing run over plain bytes.
struct MonoRaster {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> white;  // width * height
  bool at(int x, int y) const { return white[static_cast<std::size_t>(y) * width + x] != 0; }
};

// Packs the top-left geometry.width x geometry.height pixels of `raster`
// (pixels outside it count as white) into `frame`, which must be
// geometry.frame_size() bytes. Every byte of the frame is written.
void PackFrame(const MonoRaster& raster, const TagGeometry& geometry, std::span<uint8_t> frame);
// The picture that a frame shows; a short frame leaves the missing pixels white.
MonoRaster UnpackFrame(std::span<const uint8_t> frame, const TagGeometry& geometry);

// Blackens pixel (x, y) in a frame of this geometry; a pixel outside the
// frame is left alone.
void InkFramePixel(const TagGeometry& geometry, int x, int y, std::span<uint8_t> frame);

}  // namespace shelvane
