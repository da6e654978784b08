// The pictures that the image banks hold at start-up, drawn in code.
#pragma once

#include "registry/image_bank.h"

namespace shelvane {

// A white picture of the given size with a black frame line near its edge
// and the decimal digit `digit` (0 to 9) drawn large in its middle.
MonoRaster DrawDigitPicture(int width, int height, int digit);

}  // namespace shelvane
