// What the runner draws labels with: the fonts shipped beside the program and
// the picture readers for image elements and picture files.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "picture/fonts.h"
#include "picture/label_template.h"

namespace shelvane {

// The fonts of `dir` when given, else of $SHELVANE_FONT_DIR when set, else
// those found beside the program; none, with the reason, when they cannot be
// loaded.
std::unique_ptr<Fonts> LoadLabelFonts(const std::string& dir, std::string& error);

// The fonts and QtGui's readers for image elements.
LabelTools LabelToolsWith(const Fonts& fonts);

bool ReadFileBytes(const std::string& path, std::string& bytes);
bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace shelvane
