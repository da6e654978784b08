// Picture files through Qt's readers, then conversion and packing: malformed
// and oversized BMP and JPEG files must decode to a sound raster or an error.
// Built twice, once per format (SHELVANE_FUZZ_JPEG selects JPEG).
#include <unistd.h>

#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "picture/picture_conversion.h"
#include "picture_qt/qt_picture_decoder.h"

namespace shelvane {
namespace {

#ifdef SHELVANE_FUZZ_JPEG
constexpr PictureFormat kFormat = PictureFormat::kJpeg;
#else
constexpr PictureFormat kFormat = PictureFormat::kBmp;
#endif

void Require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "picture_fuzz: %s\n", what);
  std::abort();
}

std::string InputPath() {
  return (std::filesystem::temp_directory_path() /
          ("shelvane_picture_fuzz_" + std::to_string(getpid())))
      .string();
}

}  // namespace
}  // namespace shelvane

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Qt's plugin loader (the JPEG reader is a plugin) needs an application
  // object; it lives until the process ends.
  static QGuiApplication app(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace shelvane;
  const std::string path = InputPath();
  {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  QtPictureDecoder decoder;
  RgbRaster raster;
  std::string error;
  if (!decoder.Decode(path, kFormat, raster, error)) {
    Require(!error.empty(), "a failed decoding without an error text");
    return 0;
  }
  Require(raster.width > 0 && raster.height > 0, "an empty picture decoded");
  Require(raster.rgb.size() ==
              static_cast<std::size_t>(raster.width) * static_cast<std::size_t>(raster.height) * 3,
          "raster size differs from its dimensions");
  const int threshold = size > 0 ? 10 + data[0] % 241 : 160;
  const MonoRaster preview = ConvertPicture(raster, threshold);
  Require(preview.width == kConversionWidth && preview.height == kConversionHeight,
          "preview of another size");
  std::vector<uint8_t> frame(kTagImageFrameSize, 0x5A);
  PackTagImage(preview, frame);
  return 0;
}
