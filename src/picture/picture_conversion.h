// Turning a colour picture into the 2.9-inch tag image: grey level, threshold
// over the 296 x 129 conversion area, and packing into the 4736-byte frame.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "picture/frame_packing.h"

namespace shelvane {

// The conversion area, the size of the dialog's picture boxes.
inline constexpr int kConversionWidth = 296;
inline constexpr int kConversionHeight = 129;
// Smallest picture that is packed.
inline constexpr int kMinPictureWidth = 296;
inline constexpr int kMinPictureHeight = 128;
inline constexpr uint8_t kTagImageScreenType = 1;  // "2.9"
inline constexpr std::size_t kTagImageFrameSize = 4736;

// A decoded picture with 8-bit channels.
struct RgbRaster {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // 3 bytes (R, G, B) per pixel, row by row
};

// A raster of the given size in one colour.
RgbRaster FilledRaster(int width, int height, uint8_t r, uint8_t g, uint8_t b);

// The integer part of 0.299 R + 0.587 G + 0.114 B, with the weights taken as
// the doubles nearest those decimals and the sum computed exactly (not in
// floating point). Neutral (v, v, v) gives v - 1 for v >= 1.
uint8_t GreyLevel(uint8_t r, uint8_t g, uint8_t b);

// The 296 x 129 preview: white where the grey level is above `threshold`.
// Pixels of the area outside the source are white; a larger source
// contributes only its top-left part.
MonoRaster ConvertPicture(const RgbRaster& source, int threshold);

// Writes the preview's top-left 296 x 128 pixels as the 4736-byte frame of
// the 2.9-inch screen; every byte of the frame is written. A frame of any
// other size is left untouched.
void PackTagImage(const MonoRaster& preview, std::span<uint8_t> frame);

}  // namespace shelvane
