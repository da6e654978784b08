// The Windows vendor-library loader against stand-ins for QZ_USB2.0.DLL that
// export the USB calls by ordinal only: what it loads and what it refuses.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fake_vendor_client.h"
#include "link/vendor_library.h"

namespace shelvane {
namespace {

namespace fs = std::filesystem;
using fake_vendor::Ansi;
using fake_vendor::kDllFileName;
using fake_vendor::ProgramFolder;
using fake_vendor::Utf8;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// What the stand-in saw of one call, the bytes aside.
struct Seen {
  UsbCall call;
  uint32_t handle;
  uint32_t address;
  uint32_t length;
  uint32_t mode;
  bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Seen& s) {
  return out << "{call " << static_cast<int>(s.call) << std::hex << ", handle 0x" << s.handle
             << ", address 0x" << s.address << std::dec << ", length " << s.length << ", mode "
             << s.mode << "}";
}

std::vector<Seen> SeenBy(const fake_vendor::Client& vendor) {
  std::vector<Seen> seen;
  for (const UsbTransfer& t : vendor.Transfers()) {
    seen.push_back({t.call, t.handle, t.address, t.length, t.mode});
  }
  return seen;
}

class VendorLoader : public ::testing::Test {
 protected:
  void SetUp() override {
    error_ = "left over";
    library_ = LoadVendorLibrary("", error_);
    ASSERT_NE(library_, nullptr) << error_;
    ASSERT_TRUE(vendor_.Bind(fake_vendor::ProgramFolder() / fake_vendor::kDllFileName));
    vendor_.reset();
  }
  void TearDown() override {
    if (vendor_.ready()) vendor_.reset();
  }

  std::string error_;
  std::unique_ptr<UsbLibrary> library_;
  // Bound once SetUp has loaded the stand-in beside the program.
  fake_vendor::Client vendor_;
};

TEST_F(VendorLoader, LoadsFromTheProgramFolderByOrdinal) {
  EXPECT_THAT(error_, IsEmpty());
  // The stand-in has no names for the three calls: only ordinals reach them.
  for (const char* name : {"usb_open", "usb_read_mem", "usb_write_mem"}) {
    EXPECT_EQ(GetProcAddress(vendor_.module(), name), nullptr) << name;
  }

  vendor_.attach(0xCC01);
  const uint32_t handle = vendor_.handle_of(0xCC01);
  ASSERT_NE(handle, 0u);
  EXPECT_EQ(library_->usb_open(0xCC01), handle);
  EXPECT_EQ(library_->usb_open(0xCC02), 0u);

  const std::array<uint8_t, 3> written = {0x11, 0x22, 0x33};
  library_->usb_write_mem(handle, 0x1234, written.data(), 3, kUsbMode);
  EXPECT_EQ(vendor_.memory(0xCC01)[0x1234], 0x11);
  EXPECT_EQ(vendor_.memory(0xCC01)[0x1236], 0x33);

  std::array<uint8_t, 2> usb_id{};
  EXPECT_EQ(library_->usb_read_mem(handle, 0x7E, usb_id.data(), 2, kUsbMode), 2u);
  EXPECT_EQ(usb_id[0], 0x01);
  EXPECT_EQ(usb_id[1], 0xCC);

  const std::vector<Seen> expected = {{UsbCall::kOpen, 0xCC01, 0, 0, 0},
                                      {UsbCall::kOpen, 0xCC02, 0, 0, 0},
                                      {UsbCall::kWrite, handle, 0x1234, 3, 1},
                                      {UsbCall::kRead, handle, 0x7E, 2, 1}};
  EXPECT_EQ(SeenBy(vendor_), expected);
}

TEST_F(VendorLoader, AlwaysPassesModeOne) {
  vendor_.attach(7);
  const uint32_t handle = vendor_.handle_of(7);
  uint8_t byte = 0x5A;
  library_->usb_write_mem(handle, 0x10, &byte, 1, 0);
  library_->usb_read_mem(handle, 0x10, &byte, 1, 9);
  const std::vector<Seen> expected = {{UsbCall::kWrite, handle, 0x10, 1, 1},
                                      {UsbCall::kRead, handle, 0x10, 1, 1}};
  EXPECT_EQ(SeenBy(vendor_), expected);
}

// A fresh folder beside the program, holding a copy of the stand-in or nothing.
fs::path FreshFolder(const std::wstring& name, bool with_dll) {
  const fs::path folder = ProgramFolder() / name;
  fs::remove_all(folder);
  fs::create_directories(folder);
  if (with_dll) fs::copy_file(ProgramFolder() / kDllFileName, folder / kDllFileName);
  return folder;
}

// A folder name beyond ASCII that the ANSI code page of Western Windows spells.
const std::wstring kAccented = L"caf\u00E9";

TEST(VendorLoaderFolder, LoadsFromAGivenFolder) {
  struct Case {
    const char* name;
    fs::path folder;
    std::string suffix;
  };
  const Case cases[] = {
      {"program folder", ProgramFolder(), ""},
      {"with a trailing separator", ProgramFolder(), "\\"},
      {"a name beyond ASCII", FreshFolder(kAccented + L"_dll", true), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path;
    if (!Ansi(c.folder, path)) {
      ADD_FAILURE() << "the ANSI code page cannot spell " << Utf8(c.folder);
      continue;
    }
    std::string error;
    const std::unique_ptr<UsbLibrary> library = LoadVendorLibrary(path + c.suffix, error);
    EXPECT_NE(library, nullptr) << error;
    EXPECT_THAT(error, IsEmpty());
    EXPECT_NE(GetModuleHandleW((c.folder / kDllFileName).c_str()), nullptr);
  }
}

TEST(VendorLoaderFolder, RefusesAFolderWithoutTheDll) {
  // A DLL of that name sits in the current directory and beside the program,
  // and one is already loaded: a lookup by bare name would find it.
  std::string error;
  const std::unique_ptr<UsbLibrary> loaded = LoadVendorLibrary("", error);
  ASSERT_NE(loaded, nullptr) << error;
  ASSERT_TRUE(SetCurrentDirectoryW(ProgramFolder().c_str()));

  const fs::path plain = FreshFolder(L"without_dll", false);
  const fs::path accented = FreshFolder(kAccented + L"_without_dll", false);
  std::string accented_path;
  ASSERT_TRUE(Ansi(accented, accented_path));
  struct Case {
    const char* name;
    std::string path;
    fs::path folder;
  };
  const Case cases[] = {
      {"absolute folder", Utf8(plain), plain},
      {"relative folder, resolved against the current directory", "without_dll", plain},
      {"a name beyond ASCII, shown in UTF-8", accented_path, accented},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LoadVendorLibrary(c.path, error), nullptr);
    EXPECT_THAT(error, AllOf(HasSubstr("cannot load QZ_USB2.0.DLL"),
                             HasSubstr(Utf8(c.folder / kDllFileName))));
  }
}

TEST(VendorLoaderFolder, NamesTheMissingOrdinal) {
  const fs::path folder = ProgramFolder() / L"without_write";
  std::string error;
  EXPECT_EQ(LoadVendorLibrary(Utf8(folder), error), nullptr);
  EXPECT_THAT(error,
              AllOf(HasSubstr(Utf8(folder / kDllFileName)), HasSubstr("ordinal 17 (usb_write_mem)"),
                    Not(HasSubstr("ordinal 4")), Not(HasSubstr("ordinal 8"))));
  // The refused DLL does not stay loaded.
  EXPECT_EQ(GetModuleHandleW((folder / kDllFileName).c_str()), nullptr);
}

}  // namespace
}  // namespace shelvane
