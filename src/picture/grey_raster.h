// Pictures as exact integer grey levels, the input of every black-and-white
// conversion.
#pragma once

#include <cstdint>
#include <vector>

#include "picture/picture_conversion.h"

namespace shelvane {

// The brightest grey level a pixel can have: white (255, 255, 255) gives 254.
inline constexpr int kWhiteGrey = 254;

// One grey level a pixel, row by row.
struct GreyRaster {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> grey;  // width * height
  uint8_t at(int x, int y) const { return grey[static_cast<std::size_t>(y) * width + x]; }
};

// A raster of the given size in one grey level.
GreyRaster FilledGrey(int width, int height, uint8_t level);

// The exact grey level (GreyLevel) of every pixel; a raster whose bytes stop
// short gives white for the missing pixels.
GreyRaster GreyOf(const RgbRaster& source);

}  // namespace shelvane
