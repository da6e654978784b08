// Backup and restore of a state folder: a consistent copy of shelvane.db,
// taken with SQLite's backup API while programs keep writing, and the PAN
// snapshot files, in one tar archive with a manifest of digests.
#pragma once

#include <string>

namespace shelvane {

inline constexpr const char* kManifestName = "MANIFEST";

// Writes the archive at `archive_path`. `snapshot_dir` is the folder of the
// PAN snapshot files (pan<gw_id>.bin).
bool BackupState(const std::string& state_dir, const std::string& snapshot_dir,
                 const std::string& archive_path, std::string& error);

// Puts an archive back: shelvane.db into `state_dir`, which must not hold one
// yet, and the snapshot files into `snapshot_dir`. Refuses an archive whose
// database has a newer schema than this program knows, and one whose files do
// not match their digests; nothing is written then.
bool RestoreState(const std::string& archive_path, const std::string& state_dir,
                  const std::string& snapshot_dir, std::string& error);

}  // namespace shelvane
