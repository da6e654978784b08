// Fonts and readers of the runner's labels.
#include "cli/label_setup.h"

#include <QCoreApplication>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "picture_qt/qt_picture_reader.h"

namespace shelvane {

// The first source that names a folder decides. If loading from it fails, the later ones are not
// tried and the result is null with the reason from Fonts::Load.
std::unique_ptr<Fonts> LoadLabelFonts(const std::string& dir, std::string& error) {
  std::string chosen = dir;
  if (chosen.empty()) {
    // A variable that is set but empty counts as unset, because the next test looks only at
    // whether `chosen` is empty.
    if (const char* from_env = std::getenv("SHELVANE_FONT_DIR")) chosen = from_env;
  }
  // applicationDirPath needs a living application object; without one the search is skipped and
  // the error below is given.
  if (chosen.empty() && QCoreApplication::instance() != nullptr) {
    chosen = FindFontDirectory(QCoreApplication::applicationDirPath().toStdString());
  }
  if (chosen.empty()) {
    error = std::string("no fonts beside the program (") + kRegularFontFile + " and " +
            kBoldFontFile + " in fonts/ or share/shelvane/fonts/)";
    return nullptr;
  }
  return Fonts::Load(chosen, error);
}

// The reader captures nothing, so it depends on no local of this function.
LabelTools LabelToolsWith(const Fonts& fonts) {
  return LabelTools{fonts,
                    [](const std::vector<uint8_t>& bytes, RgbRaster& out, std::string& error) {
                      return ReadAnyPictureBytes(bytes, out, error);
                    }};
}

bool ReadFileBytes(const std::string& path, std::string& bytes) {
  std::ifstream in(std::filesystem::path(std::u8string(path.begin(), path.end())),
                   std::ios::binary);
  if (!in) return false;
  // An empty file succeeds with empty bytes; when the open fails, `bytes` keeps its old content.
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(std::filesystem::path(std::u8string(path.begin(), path.end())),
                    std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // Closing before the check lets an error in writing out the last buffered bytes count as
  // failure.
  out.close();
  return static_cast<bool>(out);
}

}  // namespace shelvane
