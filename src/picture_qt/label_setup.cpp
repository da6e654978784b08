// Fonts and readers of the labels of the Qt programs.
#include "picture_qt/label_setup.h"

#include <QCoreApplication>

#include "picture_qt/qt_picture_reader.h"

namespace shelvane {

// Gathers what label drawing needs from Qt; without an application object the program's directory
// is passed on as empty.
std::unique_ptr<Fonts> LoadLabelFonts(const std::string& dir, std::string& error) {
  const std::string program_dir = QCoreApplication::instance() != nullptr
                                      ? QCoreApplication::applicationDirPath().toStdString()
                                      : std::string();
  return LoadLabelFontsBeside(dir, program_dir, error);
}

// The result refers to `fonts` without owning them, so they must outlive it.
LabelTools LabelToolsWith(const Fonts& fonts) {
  return LabelTools{fonts,
                    [](const std::vector<uint8_t>& bytes, RgbRaster& out, std::string& error) {
                      return ReadAnyPictureBytes(bytes, out, error);
                    }};
}

}  // namespace shelvane
