// The picture codec on Qt's image classes (QtGui's readers and writers, no
// display needed). A QCoreApplication must exist for the JPEG and GIF plugins.
#pragma once

#include "server/picture_codec.h"

namespace shelvane {

class QtPictureCodec final : public PictureCodec {
 public:
  bool Decode(std::string_view bytes, std::string_view format, RgbRaster& out,
              std::string& error) override;
  std::string EncodePng(const MonoRaster& raster) override;
};

}  // namespace shelvane
