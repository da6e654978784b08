// The vendor's QZ_USB2.0.DLL on Windows: loaded by full path from one folder,
// never through the DLL search path, and its three functions taken by ordinal.
#include "link/vendor_library.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "base/windows_text.h"
#include "link/vendor_functions.h"

namespace shelvane {
namespace {

constexpr wchar_t kDllFileName[] = L"QZ_USB2.0.DLL";
constexpr char kDllFileNameUtf8[] = "QZ_USB2.0.DLL";

// The library exports these by ordinal only; it has no names to look up.
constexpr WORD kOrdinalOpen = 4;
constexpr WORD kOrdinalReadMem = 8;
constexpr WORD kOrdinalWriteMem = 17;

struct ModuleCloser {
  void operator()(HMODULE module) const { FreeLibrary(module); }
};
using ModuleHandle = std::unique_ptr<std::remove_pointer_t<HMODULE>, ModuleCloser>;

// The system's text for a Win32 error code, without its trailing line break.
std::string SystemMessage(DWORD code) {
  std::array<wchar_t, 512> buffer{};
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                     buffer.data(), static_cast<DWORD>(buffer.size()), nullptr);
  std::wstring text(buffer.data(), length);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' ||
                           text.back() == L'.')) {
    text.pop_back();
  }
  // Error texts are UTF-8, as the message box reads them.
  std::string out = text.empty() ? std::string("unknown error") : Utf8FromWide(text);
  return out + " (error " + std::to_string(code) + ")";
}

// Folder of the running program, without a trailing separator.
bool ProgramFolder(std::wstring& folder, std::string& error) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) {
      error = std::string("cannot find the program's folder to load ") + kDllFileNameUtf8 + ": " +
              SystemMessage(GetLastError());
      return false;
    }
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  const std::size_t cut = path.find_last_of(L"\\/");
  folder = cut == std::wstring::npos ? std::wstring() : path.substr(0, cut);
  return true;
}

// Absolute path of the DLL inside `folder`; relative folders resolve against
// the current directory once, here, so the loader itself never searches.
bool DllPathIn(const std::wstring& folder, std::wstring& full_path, std::string& error) {
  std::wstring joined = folder;
  if (!joined.empty() && joined.back() != L'\\' && joined.back() != L'/') joined += L'\\';
  joined += kDllFileName;
  const DWORD size = GetFullPathNameW(joined.c_str(), 0, nullptr, nullptr);
  if (size == 0) {
    error = std::string("cannot load ") + kDllFileNameUtf8 + " from \"" + Utf8FromWide(joined) +
            "\": " + SystemMessage(GetLastError());
    return false;
  }
  full_path.assign(size, L'\0');
  const DWORD length = GetFullPathNameW(joined.c_str(), size, full_path.data(), nullptr);
  full_path.resize(length);
  return true;
}

template <typename Fn>
Fn ByOrdinal(HMODULE module, WORD ordinal) {
  const FARPROC proc = GetProcAddress(module, MAKEINTRESOURCEA(ordinal));
  // Through the generic function pointer type, which the compiler accepts as
  // a cast between unrelated function types.
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(proc));
}

}  // namespace

std::unique_ptr<UsbLibrary> LoadVendorLibrary(const std::string& path, std::string& error) {
  error.clear();
  std::wstring folder;
  if (path.empty()) {
    if (!ProgramFolder(folder, error)) return nullptr;
  } else {
    // A folder as the program received it: argv and the narrow file calls
    // of the C and C++ runtimes use the ANSI code page.
    folder = WideFrom(path, CP_ACP);
  }
  std::wstring dll_path;
  if (!DllPathIn(folder, dll_path, error)) return nullptr;
  const std::string shown_path = Utf8FromWide(dll_path);

  // Dependencies of the DLL come from its own folder and System32 only.
  ModuleHandle module(LoadLibraryExW(
      dll_path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32));
  if (!module) {
    error = std::string("cannot load ") + kDllFileNameUtf8 + " from \"" + shown_path +
            "\": " + SystemMessage(GetLastError());
    return nullptr;
  }

  const VendorFunctions functions{ByOrdinal<UsbOpenFn>(module.get(), kOrdinalOpen),
                                  ByOrdinal<UsbReadMemFn>(module.get(), kOrdinalReadMem),
                                  ByOrdinal<UsbWriteMemFn>(module.get(), kOrdinalWriteMem)};
  std::string missing;
  const auto note_missing = [&missing](bool absent, WORD ordinal, const char* name) {
    if (!absent) return;
    if (!missing.empty()) missing += ", ";
    missing += "ordinal " + std::to_string(ordinal) + " (" + name + ")";
  };
  note_missing(functions.open == nullptr, kOrdinalOpen, "usb_open");
  note_missing(functions.read_mem == nullptr, kOrdinalReadMem, "usb_read_mem");
  note_missing(functions.write_mem == nullptr, kOrdinalWriteMem, "usb_write_mem");
  if (!missing.empty()) {
    error = std::string(kDllFileNameUtf8) + " at \"" + shown_path + "\" does not export " + missing;
    return nullptr;
  }
  // The library is always called with the constant mode 1.
  return std::make_unique<LoadedVendorLibrary<ModuleHandle>>(std::move(module), functions,
                                                             VendorMode::kAlwaysOne);
}

}  // namespace shelvane
