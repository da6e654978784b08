// The built-in picture of a digit drawn as a raster, to compare the banks with.
#pragma once

#include "picture/frame_packing.h"

namespace shelvane {

// White, with the ink of DigitPictureInk in black.
MonoRaster DrawDigitPicture(int width, int height, int digit);

}  // namespace shelvane
