// BMP and JPEG decoding through QImageReader, from the file's bytes read once,
// after checking that the file is a regular one and is not cut short.
#include "picture_qt/qt_picture_decoder.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QString>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <system_error>

#include "base/file_name.h"
#include "picture_qt/picture_file_check.h"
#include "picture_qt/qt_rgb_raster.h"

namespace shelvane {
namespace {

// Far above any picture a tag can show; what is larger is not read at all.
constexpr std::uintmax_t kPictureFileLimit = 1u << 30;

// The file's bytes, or false with the reason. Only a regular file is opened,
// so that a FIFO cannot hold the program.
bool ReadPictureFile(const std::string& path, QByteArray& bytes, std::string& reason) {
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(FilePath(path), ec);
  if (!std::filesystem::exists(status)) {
    reason = std::generic_category().message(ENOENT);
    return false;
  }
  if (!std::filesystem::is_regular_file(status)) {
    reason = "not a regular file";
    return false;
  }
  const std::uintmax_t size = std::filesystem::file_size(FilePath(path), ec);
  if (ec || size > kPictureFileLimit) {
    reason = ec ? ec.message() : std::string("the file is larger than 1 GiB");
    return false;
  }
  errno = 0;
  std::ifstream file(FilePath(path), std::ios::binary);
  if (!file) {
    reason = errno != 0 ? std::generic_category().message(errno) : std::string("cannot open it");
    return false;
  }
  bytes.resize(static_cast<qsizetype>(size));
  file.read(bytes.data(), static_cast<std::streamsize>(size));
  if (file.bad() || static_cast<std::uintmax_t>(file.gcount()) != size) {
    reason = "the file could not be read whole";
    return false;
  }
  return true;
}

// Why the reader gave no picture: its allocation limit, which it tells only on
// standard error, or its own reason.
std::string RefusalReason(const QImageReader& reader) {
  const QSize size = reader.size();
  const int limit_mib = QImageReader::allocationLimit();
  if (size.isValid() && limit_mib > 0) {
    const uint64_t bytes = static_cast<uint64_t>(size.width()) * size.height() * 4;
    if (bytes > static_cast<uint64_t>(limit_mib) << 20) {
      return "a picture of " + std::to_string(size.width()) + " x " +
             std::to_string(size.height()) + " pixels needs more than the reader's limit of " +
             std::to_string(limit_mib) + " MiB";
    }
  }
  return reader.errorString().toStdString();
}

}  // namespace

bool QtPictureDecoder::Decode(const std::string& path, PictureFormat format, RgbRaster& out,
                              std::string& error) {
  const auto refuse = [&](const std::string& reason) {
    error = "Can't read the picture " + path + ": " + reason;
    return false;
  };
  QByteArray bytes;
  std::string reason;
  if (!ReadPictureFile(path, bytes, reason)) return refuse(reason);
  const std::span<const uint8_t> view(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                      static_cast<std::size_t>(bytes.size()));
  reason = format == PictureFormat::kJpeg ? JpegShortfall(view) : BmpShortfall(view);
  if (!reason.empty()) return refuse(reason);

  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer,
                      format == PictureFormat::kJpeg ? QByteArray("jpg") : QByteArray("bmp"));
  reader.setAutoDetectImageFormat(false);
  const QImage image = reader.read();
  if (image.isNull()) return refuse(RefusalReason(reader));
  out = ToRgbRaster(image);
  return true;
}

}  // namespace shelvane
