// Rotation, fit and dithering of a picture for a screen.
#include "picture/screen_picture.h"

namespace shelvane {

// Turns the grey picture before fitting it, so that the fit sees its final orientation, and
// dithers last, at the screen's own size.
MonoRaster PictureForScreen(const RgbRaster& source, const PictureChoices& choices,
                            const TagGeometry& geometry) {
  const GreyRaster turned = Rotate(GreyOf(source), choices.rotate);
  const GreyRaster fitted = FitTo(turned, geometry.width, geometry.height, choices.fit);
  return Dither(fitted, choices.dither, choices.threshold);
}

// The frame gets its full size first, since PackFrame fills existing memory.
std::vector<uint8_t> FrameOf(const MonoRaster& picture, const TagGeometry& geometry) {
  std::vector<uint8_t> frame(geometry.frame_size());
  PackFrame(picture, geometry, frame);
  return frame;
}

}  // namespace shelvane
