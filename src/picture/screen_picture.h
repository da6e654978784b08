// A picture made for one screen with the conversion choices of the runner and
// the labels: rotation, fit, then black and white.
#pragma once

#include <cstdint>
#include <vector>

#include "picture/dithering.h"
#include "picture/fitting.h"
#include "picture/frame_packing.h"
#include "picture/picture_conversion.h"

namespace shelvane {

struct PictureChoices {
  DitherMode dither = DitherMode::kThreshold;
  int threshold = kDefaultThreshold;
  Fit fit = Fit::kCrop;
  int rotate = 0;  // degrees clockwise: 0, 90, 180, 270
};

// The picture as the screen of `geometry` shows it, one pixel a tag pixel.
// With the default choices on the 2.9-inch geometry this is the dialog's
// conversion (its top 128 rows).
MonoRaster PictureForScreen(const RgbRaster& source, const PictureChoices& choices,
                            const TagGeometry& geometry);

// The frame of a picture made for `geometry`.
std::vector<uint8_t> FrameOf(const MonoRaster& picture, const TagGeometry& geometry);

}  // namespace shelvane
