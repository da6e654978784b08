// Tag pictures: the image banks, their frame sizes and the one packing that
// every screen size uses (columns from the rightmost, 8 rows a byte, top bit
// the upper pixel, 1 = white).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace shelvane {

// Bytes that a NodeEntry's `data` refers to. The owner (an image bank, or a
// customised-data buffer shared by a batch) lives as long as any reference.
struct DataRef {
  std::shared_ptr<const uint8_t> bytes;
  std::size_t size = 0;  // bytes available behind `bytes`
  explicit operator bool() const { return bytes != nullptr; }
};

using CustomData = std::shared_ptr<const std::vector<uint8_t>>;
DataRef RefTo(const CustomData& buffer);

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

// Frame size of a screen type: 0 gives 2756, 1 gives 4736, 2 gives 15000, any other 4736.
uint16_t ImageSize(uint8_t screen_type);
// Frames in the bank of a screen type: 6, 8, 4, and 0 for any other type.
int BankFrames(uint8_t screen_type);

// The three banks, preloaded with built-in pictures (image k shows a large
// digit k inside a frame line).
class ImageBanks {
 public:
  ImageBanks();
  // The frame of `image_id` in the bank of `screen_type`; empty when the bank
  // has no such frame (negative id, id at or past the bank's end, no bank).
  DataRef Frame(int32_t image_id, uint8_t screen_type) const;
  // Writable frame, for the picture converter; empty span when there is none.
  std::span<uint8_t> MutableFrame(int32_t image_id, uint8_t screen_type);

 private:
  std::array<std::shared_ptr<std::vector<uint8_t>>, 3> banks_;
};

}  // namespace shelvane
