// What a Qt program draws labels with: the fonts shipped beside it and
// QtGui's readers for the pictures of image elements.
#pragma once

#include <memory>
#include <string>

#include "picture/fonts.h"
#include "picture/label_template.h"

namespace shelvane {

// The fonts of `dir` when given, else of $SHELVANE_FONT_DIR when set, else
// those found beside the running program; none, with the reason, when they
// cannot be loaded.
std::unique_ptr<Fonts> LoadLabelFonts(const std::string& dir, std::string& error);

// The fonts and QtGui's readers for image elements.
LabelTools LabelToolsWith(const Fonts& fonts);

}  // namespace shelvane
