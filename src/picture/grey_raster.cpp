// Grey rasters from colour pictures.
#include "picture/grey_raster.h"

namespace shelvane {

// Builds grey rasters, either in one level or from RGB bytes; GreyOf starts from a white
// FilledGrey and overwrites the pixels it has.
GreyRaster FilledGrey(int width, int height, uint8_t level) {
  GreyRaster raster;
  raster.width = width > 0 ? width : 0;
  raster.height = height > 0 ? height : 0;
  raster.grey.assign(static_cast<std::size_t>(raster.width) * raster.height, level);
  return raster;
}

GreyRaster GreyOf(const RgbRaster& source) {
  GreyRaster raster = FilledGrey(source.width, source.height, kWhiteGrey);
  // Division by 3 drops an incomplete last pixel, which stays white.
  const std::size_t present = std::min(raster.grey.size(), source.rgb.size() / 3);
  const uint8_t* px = source.rgb.data();
  for (std::size_t i = 0; i < present; ++i, px += 3)
    raster.grey[i] = GreyLevel(px[0], px[1], px[2]);
  return raster;
}

}  // namespace shelvane
