// BMP, JPEG, PNG and GIF through QImageReader, the format taken from the
// content.
#include "picture_qt/qt_picture_reader.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <span>

#include "picture_qt/picture_file_check.h"
#include "picture_qt/qt_rgb_raster.h"

namespace shelvane {
namespace {

bool Read(QImageReader& reader, const QByteArray& data, RgbRaster& out, std::string& error) {
  reader.setDecideFormatFromContent(true);
  const QByteArray format = reader.format();
  if (format != "bmp" && format != "jpeg" && format != "png" && format != "gif") {
    error = format.isEmpty()
                ? "not a BMP, JPEG, PNG or GIF picture"
                : "a " + format.toUpper().toStdString() + " picture, not BMP, JPEG, PNG or GIF";
    return false;
  }
  // Qt's readers hand back a picture whose end is missing filled up with
  // whatever: such files are refused.
  error =
      PictureShortfall(format.toStdString(),
                       std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(data.constData()),
                                                static_cast<std::size_t>(data.size())));
  if (!error.empty()) return false;
  const QImage image = reader.read();  // an animation gives its first frame
  if (image.isNull()) {
    error = reader.errorString().toStdString();
    return false;
  }
  out = ToRgbRaster(image);
  return true;
}

}  // namespace

bool ReadAnyPicture(const std::string& path, RgbRaster& out, std::string& error) {
  QFile file(QString::fromUtf8(path));
  if (!file.open(QIODevice::ReadOnly)) {
    error = file.errorString().toStdString();
    return false;
  }
  const QByteArray data = file.readAll();
  return ReadAnyPictureBytes(std::vector<uint8_t>(data.begin(), data.end()), out, error);
}

bool ReadAnyPictureBytes(const std::vector<uint8_t>& bytes, RgbRaster& out, std::string& error) {
  QByteArray data(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  return Read(reader, data, out, error);
}

}  // namespace shelvane
