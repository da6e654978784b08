// A decoded QImage as the logic's RgbRaster: three bytes a pixel, rows
// without padding.
#pragma once

#include <QImage>

#include "picture/picture_conversion.h"

namespace shelvane {

RgbRaster ToRgbRaster(const QImage& image);

}  // namespace shelvane
