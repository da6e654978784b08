// Whether a picture file holds all that its headers declare. Qt's readers take
// a file that is cut short and leave the part that is missing as whatever the
// memory held, so the decoder asks here first.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace shelvane {

// Empty when the file's pixels are all there as far as its headers tell;
// otherwise the reason. A file whose headers make no sense is left to the
// reader, which refuses it with its own reason.
std::string BmpShortfall(std::span<const uint8_t> bytes);
std::string JpegShortfall(std::span<const uint8_t> bytes);
// The check of a format as Qt's readers name it ("bmp", "jpeg", "png"; a PNG
// is whole when it has its IEND chunk); empty for formats not checked.
std::string PictureShortfall(std::string_view format, std::span<const uint8_t> bytes);

}  // namespace shelvane
