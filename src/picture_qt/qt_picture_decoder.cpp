// BMP and JPEG decoding through QImageReader.
#include "picture_qt/qt_picture_decoder.h"

#include <QImage>
#include <QImageReader>
#include <QString>
#include <cstring>
#include <utility>

namespace shelvane {

bool QtPictureDecoder::Decode(const std::string& path, PictureFormat format, RgbRaster& out,
                              std::string& error) {
  QImageReader reader(QString::fromUtf8(path),
                      format == PictureFormat::kJpeg ? QByteArray("jpg") : QByteArray("bmp"));
  reader.setAutoDetectImageFormat(false);
  const QImage image = reader.read();
  if (image.isNull()) {
    error = reader.errorString().toStdString();
    return false;
  }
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
  out = std::move(raster);
  return true;
}

}  // namespace shelvane
