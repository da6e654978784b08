// Picture files decoded with QtGui's image readers (no widgets, no display).
#pragma once

#include <string>

#include "picture/picture_decoder.h"

namespace shelvane {

// Reads the file in the format it is told, never guessing from the content or
// the name, and hands the picture on as 8-bit red, green and blue. A file that
// is not a regular one, that ends before the pixels its headers declare, or
// that the reader cannot read is refused with "Can't read the picture " + the
// file name + ": " + the reason.
class QtPictureDecoder final : public PictureDecoder {
 public:
  bool Decode(const std::string& path, PictureFormat format, RgbRaster& out,
              std::string& error) override;
};

}  // namespace shelvane
