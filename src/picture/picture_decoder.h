// The seam through which picture files come in: a program passes its decoder
// (QtGui's readers in the Qt programs, fakes in the tests).
#pragma once

#include <string>

#include "picture/picture_conversion.h"

namespace shelvane {

enum class PictureFormat { kJpeg, kBmp };

// Decodes a picture file into 8-bit channels. On failure returns false with a
// text for the operator in `error`. `path` is UTF-8.
class PictureDecoder {
 public:
  virtual ~PictureDecoder() = default;
  virtual bool Decode(const std::string& path, PictureFormat format, RgbRaster& out,
                      std::string& error) = 0;
};

}  // namespace shelvane
