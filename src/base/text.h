// The text conventions that every line of the program uses.
//
// Every std::string in the logic is UTF-8: operator lines, message-box texts,
// file and folder names. Text changes encoding only at the edge of a platform,
// each in one named place: the Qt log sinks and the Qt picture decoder
// (QString::fromUtf8), and the file calls of Windows (base/native_path.h).
#pragma once

#include <cstdint>
#include <string>

#include "base/ids.h"

namespace shelvane {

// Upper-case hexadecimal, zero-filled to at least 4 digits.
std::string Hex4(uint32_t value);
// A byte as exactly 2 upper-case hexadecimal digits.
std::string Hex2(uint8_t value);
std::string Dec(int64_t value);
// The 16 address digits: byte 7 down to byte 0, each as Hex2.
std::string AddressDigits(const IeeeAddr& addr);

}  // namespace shelvane
