// The pictures that the image banks hold at start-up, drawn in code.
#pragma once

#include <vector>

#include "registry/image_bank.h"

namespace shelvane {

// A black rectangle of a built-in picture, in pixels.
struct InkRect {
  int x;
  int y;
  int width;
  int height;
};

// The black parts of the built-in picture of `digit` (0 to 9): a frame line
// near the edge and the digit drawn large in the middle, from a 5 x 7 font.
std::vector<InkRect> DigitPictureInk(int width, int height, int digit);

}  // namespace shelvane
