// The built-in picture of a digit as a raster.
#include "support/digit_picture.h"

#include <algorithm>

#include "registry/builtin_pictures.h"

namespace shelvane {

MonoRaster DrawDigitPicture(int width, int height, int digit) {
  MonoRaster raster;
  raster.width = width;
  raster.height = height;
  // The cast comes before the product so that it is computed in size_t rather than int.
  raster.white.assign(static_cast<std::size_t>(width) * height, true);
  for (const InkRect& r : DigitPictureInk(width, height, digit)) {
    // Ink rectangles are clipped to the raster: x = -2 with width 5 fills columns 0 to 2, and one
    // wholly outside draws nothing.
    for (int y = std::max(0, r.y); y < std::min(height, r.y + r.height); ++y) {
      for (int x = std::max(0, r.x); x < std::min(width, r.x + r.width); ++x) {
        raster.white[static_cast<std::size_t>(y) * width + x] = 0;
      }
    }
  }
  return raster;
}

}  // namespace shelvane
