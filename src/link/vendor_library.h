// The vendor's USB library loaded at run time: on Windows "QZ_USB2.0.DLL" from
// the program's own folder, by ordinals 4, 8 and 17; elsewhere a shared object
// named by the user, exporting usb_open, usb_read_mem and usb_write_mem.
#pragma once

#include <memory>
#include <string>

#include "link/usb_library.h"

namespace shelvane {

// Null on failure, with `error` naming the file and the missing symbol or
// ordinal. On Windows `path` is the folder to load from (empty: the program's own).
std::unique_ptr<UsbLibrary> LoadVendorLibrary(const std::string& path, std::string& error);

}  // namespace shelvane
