// Text at the wide calls of Windows: the Win32 conversions between wide
// characters and UTF-8 or the ANSI code page. For the *_windows.cpp files;
// base/text.h names where each is used.
#pragma once

// After the including file's own windows.h, with its choice of macros.
#include <windows.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace shelvane {

// `text` in `code_page` (CP_UTF8 or CP_ACP) as wide characters; bytes that
// are not text in that code page become U+FFFD.
inline std::wstring WideFrom(std::string_view text, UINT code_page) {
  if (text.empty()) return {};
  const int size =
      MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
  if (size > 0) {
    MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                        size);
  }
  return wide;
}

inline std::string Utf8FromWide(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  if (size > 0) {
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), size,
                        nullptr, nullptr);
  }
  return utf8;
}

}  // namespace shelvane
