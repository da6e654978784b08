// The text conventions that every line of the program uses.
//
// Every std::string in the logic is UTF-8: operator lines, message-box texts,
// file and folder names. Text changes encoding only at the edge of a
// platform, each in one named place:
// - the operator's panes and boxes in the windows: QString::fromUtf8 in
//   ui/qt/line_model.cpp and ui/qt/qt_operator_log.cpp;
// - std::filesystem paths: FilePath and Utf8FromPath in base/file_name.h
//   (wide characters on Windows, the bytes as they are elsewhere);
// - the snapshot file calls of Windows: Wide() in
//   registry/pan_snapshot_windows.cpp (WideFrom of base/windows_text.h, from
//   UTF-8); the vendor library's folder and errors in
//   link/vendor_library_windows.cpp (from the ANSI code page, to UTF-8);
// - picture files chosen in the Refresh Tag window: QFile::encodeName in
//   ui/qt/refresh_tag_form.cpp, read back by QFile::decodeName in the Qt
//   picture reader (UTF-8 on Linux, the ANSI code page on Windows).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/ids.h"

namespace shelvane {

// Upper-case hexadecimal, zero-filled to at least 4 digits.
std::string Hex4(uint32_t value);
// A byte as exactly 2 upper-case hexadecimal digits.
std::string Hex2(uint8_t value);
std::string Dec(int64_t value);
// The 16 address digits: byte 7 down to byte 0, each as Hex2.
std::string AddressDigits(const IeeeAddr& addr);
// The way back: 16 hexadecimal digits of either case into `addr`; false,
// with `addr` as it was, for anything else.
bool ParseAddressDigits(std::string_view digits, IeeeAddr& addr);

}  // namespace shelvane
