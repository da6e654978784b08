// Picture files and bytes of any format the new picture paths take (BMP,
// JPEG, PNG, GIF, the first frame of an animation), told apart by their
// content through QtGui's readers; no widgets, no display.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "picture/picture_conversion.h"

namespace shelvane {

// False with the reader's reason when the file or the bytes are not such a
// picture. `path` is UTF-8.
bool ReadAnyPicture(const std::string& path, RgbRaster& out, std::string& error);
bool ReadAnyPictureBytes(const std::vector<uint8_t>& bytes, RgbRaster& out, std::string& error);

}  // namespace shelvane
