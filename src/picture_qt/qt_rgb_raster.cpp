// QImage's RGB888 rows are padded to four bytes; the raster's are not.
#include "picture_qt/qt_rgb_raster.h"

#include <cstring>

namespace shelvane {

RgbRaster ToRgbRaster(const QImage& image) {
  const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
  RgbRaster raster;
  raster.width = rgb.width();
  raster.height = rgb.height();
  const std::size_t row_bytes = static_cast<std::size_t>(raster.width) * 3;
  raster.rgb.resize(row_bytes * static_cast<std::size_t>(raster.height));
  for (int y = 0; y < raster.height; ++y) {
    std::memcpy(raster.rgb.data() + row_bytes * static_cast<std::size_t>(y), rgb.constScanLine(y),
                row_bytes);
  }
  return raster;
}

}  // namespace shelvane
