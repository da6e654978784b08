// The tests' side of the stand-in DLL: the program's folder, and the stand-in's
// named control calls looked up in the module that the loader loaded.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "fake_vendor_dll.h"
#include "support/memory_dongle.h"

namespace shelvane::fake_vendor {

inline std::filesystem::path ProgramFolder() {
  std::wstring path(32768, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(length);
  return std::filesystem::path(path).parent_path();
}

// The loader's error texts are UTF-8.
inline std::string Utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// A folder as the program's argv would hold it, in the ANSI code page; false
// when that code page cannot spell it.
inline bool Ansi(const std::filesystem::path& path, std::string& out) {
  const std::wstring wide = path.wstring();
  BOOL lossy = FALSE;
  const int size = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(),
                                       static_cast<int>(wide.size()), nullptr, 0, nullptr, &lossy);
  if (size <= 0 || lossy) return false;
  out.assign(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()),
                      out.data(), size, nullptr, nullptr);
  return true;
}

inline constexpr wchar_t kDllFileName[] = L"QZ_USB2.0.DLL";

class Client {
 public:
  // Binds to the stand-in at `dll` once it is loaded; false when it is not.
  bool Bind(const std::filesystem::path& dll) {
    module_ = GetModuleHandleW(dll.c_str());
    if (module_ == nullptr) return false;
    attach = Named<AttachFn>(kAttachName);
    handle_of = Named<HandleOfFn>(kHandleOfName);
    memory = Named<MemoryFn>(kMemoryName);
    set_ring = Named<SetRingFn>(kSetRingName);
    transfer_ = Named<TransferFn>(kTransferName);
    reset = Named<ResetFn>(kResetName);
    return ready();
  }

  bool ready() const {
    return module_ != nullptr && attach && handle_of && memory && set_ring && transfer_ && reset;
  }
  HMODULE module() const { return module_; }

  // Every call the stand-in has seen, in order (without the bytes moved).
  std::vector<UsbTransfer> Transfers() const {
    std::vector<UsbTransfer> out;
    Transfer t{};
    for (uint32_t i = 0; transfer_(i, &t) != 0; ++i) {
      UsbTransfer copy;
      copy.call = static_cast<UsbCall>(t.call);
      copy.handle = t.handle;
      copy.address = t.address;
      copy.length = t.length;
      copy.result = t.result;
      copy.mode = t.mode;
      out.push_back(copy);
    }
    return out;
  }

  AttachFn attach = nullptr;
  HandleOfFn handle_of = nullptr;
  MemoryFn memory = nullptr;
  SetRingFn set_ring = nullptr;
  ResetFn reset = nullptr;

 private:
  template <typename Fn>
  Fn Named(const char* name) const {
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module_, name)));
  }

  HMODULE module_ = nullptr;
  TransferFn transfer_ = nullptr;
};

}  // namespace shelvane::fake_vendor
