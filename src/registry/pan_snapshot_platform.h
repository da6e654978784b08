// The two file-system services of the snapshot writer that differ between
// platforms; pan_snapshot_posix.cpp and pan_snapshot_windows.cpp define them.
#pragma once

#include <string>

namespace shelvane {

// Pushes the file's written bytes to the disk. False with the system's error
// text in `error` when the file cannot be opened or flushed.
bool SyncFileToDisk(const std::string& path, std::string& error);

}  // namespace shelvane
