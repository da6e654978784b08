// Pictures in and out of the server: decoding what clients send, encoding
// what a tag shows as PNG. Implemented with Qt's image classes, kept out of
// the service so that it links no Qt.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "picture/picture_conversion.h"

namespace shelvane {

class PictureCodec {
 public:
  virtual ~PictureCodec() = default;
  // `format` is "bmp", "jpeg", "png" or "gif"; the bytes are read only as
  // that format. False with a text in `error` when they are not one.
  virtual bool Decode(std::string_view bytes, std::string_view format, RgbRaster& out,
                      std::string& error) = 0;
  // A 1-bit PNG of the raster, one pixel per pixel.
  virtual std::string EncodePng(const MonoRaster& raster) = 0;
};

}  // namespace shelvane
