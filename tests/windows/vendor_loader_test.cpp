// The Windows vendor-library loader against stand-ins for QZ_USB2.0.DLL that
// export the USB calls by ordinal only: what it loads, what it refuses, and
// the mailbox driven through what it loaded.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fake_vendor_dll.h"
#include "link/vendor_library.h"

namespace shelvane {
namespace {

namespace fs = std::filesystem;
using fake_vendor::kHandleBase;
using fake_vendor::Transfer;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

fs::path ProgramFolder() {
  std::wstring path(32768, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(length);
  return fs::path(path).parent_path();
}

// The loader takes and gives UTF-8.
std::string Utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

template <typename Fn>
Fn Named(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// The named control calls of the stand-in DLL that the loader has loaded.
class FakeVendor {
 public:
  explicit FakeVendor(const fs::path& dll) : module_(GetModuleHandleW(dll.c_str())) {
    attach = Named<fake_vendor::AttachFn>(module_, fake_vendor::kAttachName);
    memory = Named<fake_vendor::MemoryFn>(module_, fake_vendor::kMemoryName);
    count_ = Named<fake_vendor::TransferCountFn>(module_, fake_vendor::kTransferCountName);
    transfer_ = Named<fake_vendor::TransferFn>(module_, fake_vendor::kTransferName);
    reset_ = Named<fake_vendor::ResetFn>(module_, fake_vendor::kResetName);
  }
  bool ready() const {
    return module_ != nullptr && attach && memory && count_ && transfer_ && reset_;
  }
  HMODULE module() const { return module_; }
  void Reset() const { reset_(); }
  std::vector<Transfer> Transfers() const {
    std::vector<Transfer> out(count_());
    for (uint32_t i = 0; i < out.size(); ++i) transfer_(i, &out[i]);
    return out;
  }

  fake_vendor::AttachFn attach = nullptr;
  fake_vendor::MemoryFn memory = nullptr;

 private:
  HMODULE module_;
  fake_vendor::TransferCountFn count_ = nullptr;
  fake_vendor::TransferFn transfer_ = nullptr;
  fake_vendor::ResetFn reset_ = nullptr;
};

bool SameTransfer(const Transfer& a, const Transfer& b) {
  return a.kind == b.kind && a.handle == b.handle && a.address == b.address &&
         a.length == b.length && a.mode == b.mode;
}

std::string Describe(const Transfer& t) {
  return "kind " + std::to_string(t.kind) + " handle " + std::to_string(t.handle) + " address " +
         std::to_string(t.address) + " length " + std::to_string(t.length) + " mode " +
         std::to_string(t.mode);
}

void ExpectTransfers(const std::vector<Transfer>& actual, const std::vector<Transfer>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i) {
    EXPECT_TRUE(SameTransfer(actual[i], expected[i]))
        << "transfer " << i << ": " << Describe(actual[i]) << ", expected "
        << Describe(expected[i]);
  }
}

class VendorLoader : public ::testing::Test {
 protected:
  void SetUp() override {
    library_ = LoadVendorLibrary("", error_);
    ASSERT_NE(library_, nullptr) << error_;
    vendor_ = std::make_unique<FakeVendor>(ProgramFolder() / L"QZ_USB2.0.DLL");
    ASSERT_TRUE(vendor_->ready());
    vendor_->Reset();
  }
  void TearDown() override {
    if (vendor_ && vendor_->ready()) vendor_->Reset();
  }

  std::string error_;
  std::unique_ptr<UsbLibrary> library_;
  std::unique_ptr<FakeVendor> vendor_;
};

TEST_F(VendorLoader, LoadsFromTheProgramFolderByOrdinal) {
  EXPECT_THAT(error_, IsEmpty());
  // The stand-in has no names for the three calls, so only ordinals reach them.
  for (const char* name : {"usb_open", "usb_read_mem", "usb_write_mem"}) {
    EXPECT_EQ(GetProcAddress(vendor_->module(), name), nullptr) << name;
  }

  vendor_->attach(0xCC01);
  EXPECT_EQ(library_->usb_open(0xCC01), kHandleBase + 0xCC01);
  // Only the lower 16 bits of the USB ID count.
  EXPECT_EQ(library_->usb_open(0x7FFFCC01), kHandleBase + 0xCC01);
  EXPECT_EQ(library_->usb_open(0xCC02), 0u);

  const uint32_t handle = kHandleBase + 0xCC01;
  const std::array<uint8_t, 3> written = {0x11, 0x22, 0x33};
  library_->usb_write_mem(handle, 0x1234, written.data(), 3, kUsbMode);
  EXPECT_EQ(vendor_->memory(0xCC01)[0x1234], 0x11);
  EXPECT_EQ(vendor_->memory(0xCC01)[0x1236], 0x33);

  std::array<uint8_t, 2> usb_id{};
  EXPECT_EQ(library_->usb_read_mem(handle, 0x7E, usb_id.data(), 2, kUsbMode), 2u);
  EXPECT_EQ(usb_id[0], 0x01);
  EXPECT_EQ(usb_id[1], 0xCC);

  ExpectTransfers(vendor_->Transfers(), {{fake_vendor::kOpen, 0xCC01, 0, 0, 0},
                                         {fake_vendor::kOpen, 0x7FFFCC01, 0, 0, 0},
                                         {fake_vendor::kOpen, 0xCC02, 0, 0, 0},
                                         {fake_vendor::kWrite, handle, 0x1234, 3, 1},
                                         {fake_vendor::kRead, handle, 0x7E, 2, 1}});
}

TEST_F(VendorLoader, AlwaysPassesModeOne) {
  vendor_->attach(7);
  const uint32_t handle = kHandleBase + 7;
  uint8_t byte = 0x5A;
  library_->usb_write_mem(handle, 0x10, &byte, 1, 0);
  library_->usb_read_mem(handle, 0x10, &byte, 1, 9);
  const std::vector<Transfer> transfers = vendor_->Transfers();
  ASSERT_EQ(transfers.size(), 2u);
  EXPECT_EQ(transfers[0].mode, 1u);
  EXPECT_EQ(transfers[1].mode, 1u);
}

TEST(VendorLoaderFolder, LoadsFromAGivenFolder) {
  for (const std::string& folder : {Utf8(ProgramFolder()), Utf8(ProgramFolder()) + "\\"}) {
    SCOPED_TRACE(folder);
    std::string error;
    EXPECT_NE(LoadVendorLibrary(folder, error), nullptr) << error;
    EXPECT_THAT(error, IsEmpty());
  }
}

// A folder that lacks the DLL, made fresh for the test.
fs::path EmptyFolder() {
  const fs::path folder = ProgramFolder() / L"without_dll";
  fs::create_directories(folder);
  fs::remove(folder / L"QZ_USB2.0.DLL");
  return folder;
}

TEST(VendorLoaderFolder, RefusesAFolderWithoutTheDll) {
  // A DLL of that name sits in the current directory and beside the program,
  // and one is already loaded: a lookup by bare name would find it.
  std::string error;
  const std::unique_ptr<UsbLibrary> loaded = LoadVendorLibrary("", error);
  ASSERT_NE(loaded, nullptr) << error;
  ASSERT_TRUE(SetCurrentDirectoryW(ProgramFolder().c_str()));

  const fs::path folder = EmptyFolder();
  struct Case {
    const char* name;
    std::string path;
  };
  const Case cases[] = {
      {"absolute folder", Utf8(folder)},
      {"relative folder, resolved against the current directory", "without_dll"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    error.clear();
    EXPECT_EQ(LoadVendorLibrary(c.path, error), nullptr);
    EXPECT_THAT(error,
                AllOf(HasSubstr("QZ_USB2.0.DLL"), HasSubstr(Utf8(folder / L"QZ_USB2.0.DLL"))));
  }
}

TEST(VendorLoaderFolder, NamesTheMissingOrdinal) {
  const fs::path folder = ProgramFolder() / L"without_write";
  std::string error;
  EXPECT_EQ(LoadVendorLibrary(Utf8(folder), error), nullptr);
  EXPECT_THAT(error, AllOf(HasSubstr(Utf8(folder / L"QZ_USB2.0.DLL")),
                           HasSubstr("ordinal 17 (usb_write_mem)"), Not(HasSubstr("ordinal 4")),
                           Not(HasSubstr("ordinal 8"))));
  // Nothing of that DLL stays loaded after the refusal.
  EXPECT_EQ(GetModuleHandleW((folder / L"QZ_USB2.0.DLL").c_str()), nullptr);
}

}  // namespace
}  // namespace shelvane
