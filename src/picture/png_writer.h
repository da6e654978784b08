// Previews as PNG files: one pixel a tag pixel, 1-bit grey, written by our own
// few lines (stored deflate blocks) so that the bytes are the same everywhere.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "picture/frame_packing.h"

namespace shelvane {

std::vector<uint8_t> EncodePng(const MonoRaster& picture);

}  // namespace shelvane
