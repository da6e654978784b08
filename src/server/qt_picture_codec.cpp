// Decoding and PNG encoding through QImage.
#include "server/qt_picture_codec.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <span>

#include "picture_qt/picture_file_check.h"
#include "picture_qt/qt_rgb_raster.h"

namespace shelvane {
namespace {

// Larger pictures are refused before they are decoded: 8 MiB of JPEG can
// claim a raster of gigabytes.
constexpr qint64 kMaxPixels = 40'000'000;

}  // namespace

bool QtPictureCodec::Decode(std::string_view bytes, std::string_view format, RgbRaster& out,
                            std::string& error) {
  QByteArray data(bytes.data(), static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, QByteArray(format.data(), static_cast<qsizetype>(format.size())));
  reader.setAutoDetectImageFormat(false);
  const QSize size = reader.size();
  if (size.isValid() && static_cast<qint64>(size.width()) * size.height() > kMaxPixels) {
    error = "the picture is too large";
    return false;
  }
  // A picture cut short is refused, not decoded with its end made up.
  error = PictureShortfall(
      format,
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  if (!error.empty()) return false;
  const QImage image = reader.read();
  if (image.isNull()) {
    error = reader.errorString().toStdString();
    return false;
  }
  out = ToRgbRaster(image);
  return true;
}

std::string QtPictureCodec::EncodePng(const MonoRaster& raster) {
  QImage image(raster.width, raster.height, QImage::Format_Mono);
  image.setColor(0, qRgb(0, 0, 0));
  image.setColor(1, qRgb(255, 255, 255));
  for (int y = 0; y < raster.height; ++y) {
    for (int x = 0; x < raster.width; ++x) image.setPixel(x, y, raster.at(x, y) ? 1 : 0);
  }
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return png.toStdString();
}

}  // namespace shelvane
