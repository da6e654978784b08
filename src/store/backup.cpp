// The backup archive: MANIFEST first ("shelvane backup", the schema version,
// then "NAME SIZE SHA256" per file), shelvane.db, the pan*.bin files.
#include "store/backup.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <sstream>

#include "base/sha256.h"
#include "store/archive.h"
#include "store/file_io.h"
#include "store/schema.h"
#include "store/store.h"

namespace shelvane {
namespace {

// Packs the state database and the snapshot files into one tar archive, and puts such an archive
// back into a state folder. A backup copies the database through memory, adds the snapshots whose
// names fit the pattern, and places a manifest computed over them in front. A restore reads that
// manifest back and checks title, schema version, sizes and digests before it writes anything.
// Both directions rely on the order manifest, database, snapshots: the restore finds the first two
// by position.
bool IsSnapshotName(const std::string& name) {
  // Eight characters is the shortest full name, as in pan7.bin; pan.bin has seven and is refused
  // for its missing digits.
  if (name.size() < 8 || name.rfind("pan", 0) != 0 || name.substr(name.size() - 4) != ".bin")
    return false;
  // Checks what stands between the prefix and .bin: for pan12.bin (9 characters) i runs over 3 and
  // 4, the 1 and the 2.
  for (std::size_t i = 3; i + 4 < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
  }
  return true;
}

// A consistent copy of the database file, made page by page with the backup
// API while other connections go on writing.
bool CopyDatabase(const std::string& path, std::vector<uint8_t>& bytes, int64_t& version,
                  std::string& error) {
  try {
    Db source = Db::Open(path);
    Db copy = Db::Open(":memory:");
    sqlite3_backup* backup = sqlite3_backup_init(copy.handle(), "main", source.handle(), "main");
    if (backup == nullptr) throw DbError(sqlite3_errmsg(copy.handle()));
    int result = SQLITE_OK;
    do {
      // -1 asks for all remaining pages in one step. Busy and locked are passing states, so the
      // loop waits 10 ms and tries again; other errors end it.
      result = sqlite3_backup_step(backup, -1);
      if (result == SQLITE_BUSY || result == SQLITE_LOCKED) sqlite3_sleep(10);
    } while (result == SQLITE_OK || result == SQLITE_BUSY || result == SQLITE_LOCKED);
    sqlite3_backup_finish(backup);
    if (result != SQLITE_DONE) throw DbError(sqlite3_errstr(result));
    // Read from the copy, not the source, so that the number belongs to exactly the pages that go
    // into the archive.
    version = SchemaVersionOf(copy);
    // The copy is a rollback-journal file: it opens without its -wal.
    copy.Exec("PRAGMA journal_mode = DELETE");
    sqlite3_int64 size = 0;
    // Without flags SQLite returns a buffer of its own allocation, which has to go back through
    // sqlite3_free.
    unsigned char* data = sqlite3_serialize(copy.handle(), "main", &size, 0);
    if (data == nullptr) throw DbError("cannot serialize the copy");
    bytes.assign(data, data + size);
    sqlite3_free(data);
    return true;
  } catch (const DbError& e) {
    error = e.what();
    return false;
  }
}

// The restore splits these lines at white space, so the format holds just as long as the names
// contain none.
std::string Manifest(int64_t version, const std::vector<ArchiveFile>& files) {
  std::string text = "shelvane backup\nschema " + std::to_string(version) + "\n";
  for (const ArchiveFile& file : files) {
    text += file.name + " " + std::to_string(file.bytes.size()) + " " +
            Sha256Hex(Sha256Of(file.bytes)) + "\n";
  }
  return text;
}

}  // namespace

bool BackupState(const std::string& state_dir, const std::string& snapshot_dir,
                 const std::string& archive_path, std::string& error) {
  const std::string db_path = DatabasePath(state_dir);
  // Db::Open creates a missing file, so without this test a wrong folder would gain an empty
  // database and yield a backup of it.
  if (!std::filesystem::exists(Utf8Path(db_path))) {
    error = "no state database in " + state_dir;
    return false;
  }
  std::vector<ArchiveFile> files(1);
  files[0].name = kDatabaseName;
  int64_t version = 0;
  if (!CopyDatabase(db_path, files[0].bytes, version, error)) return false;
  std::error_code code;
  // With the error code form a missing snapshot folder gives an empty loop, and the archive then
  // holds just the database.
  for (const auto& entry : std::filesystem::directory_iterator(Utf8Path(snapshot_dir), code)) {
    const std::string name = entry.path().filename().string();
    if (!entry.is_regular_file() || !IsSnapshotName(name)) continue;
    ArchiveFile file{name, {}};
    if (!ReadWholeFile(entry.path().string(), file.bytes)) {
      error = "cannot read " + entry.path().string();
      return false;
    }
    files.push_back(std::move(file));
  }
  const std::string manifest = Manifest(version, files);
  // Inserted after the manifest text was made, so the manifest does not list itself; the database
  // moves from index 0 to 1.
  files.insert(files.begin(), ArchiveFile{kManifestName, {manifest.begin(), manifest.end()}});
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  if (!WriteFileAtomically(
          archive_path,
          WriteTar(files, std::chrono::duration_cast<std::chrono::seconds>(now).count()))) {
    error = "cannot write " + archive_path;
    return false;
  }
  return true;
}

bool RestoreState(const std::string& archive_path, const std::string& state_dir,
                  const std::string& snapshot_dir, std::string& error) {
  std::vector<uint8_t> archive;
  if (!ReadWholeFile(archive_path, archive)) {
    error = "cannot read " + archive_path;
    return false;
  }
  std::vector<ArchiveFile> files;
  if (!ReadTar(archive, files, error)) return false;
  if (files.empty() || files[0].name != kManifestName) {
    error = archive_path + " is not a Shelvane backup";
    return false;
  }
  std::istringstream manifest(std::string(files[0].bytes.begin(), files[0].bytes.end()));
  std::string title, word;
  int64_t version = 0;
  std::getline(manifest, title);
  // If the number cannot be read, the stream stays failed: the loop below lists nothing and the
  // count check refuses the archive.
  manifest >> word >> version;
  if (title != "shelvane backup" || word != "schema") {
    error = archive_path + " is not a Shelvane backup";
    return false;
  }
  // An older version passes: PrepareSchema migrates the file when the store next opens it.
  if (version > kSchemaVersion) {
    error = "the backup has schema version " + std::to_string(version) + ", newer than version " +
            std::to_string(kSchemaVersion) + " that this program knows; use a newer program";
    return false;
  }
  std::string name, digest;
  std::size_t size = 0, listed = 0;
  while (manifest >> name >> size >> digest) {
    ++listed;
    const ArchiveFile* file = nullptr;
    for (const ArchiveFile& f : files) {
      if (f.name == name) file = &f;
    }
    if (file == nullptr || file->bytes.size() != size ||
        Sha256Hex(Sha256Of(file->bytes)) != digest) {
      error = "the backup is damaged: " + name + " does not match its digest";
      return false;
    }
  }
  // With a database and two snapshots, 3 lines are listed and files holds 4 entries, the manifest
  // being the extra one.
  if (listed + 1 != files.size() || files.size() < 2 || files[1].name != kDatabaseName) {
    error = "the backup is damaged: its files do not match the manifest";
    return false;
  }
  const std::string db_path = DatabasePath(state_dir);
  if (std::filesystem::exists(Utf8Path(db_path))) {
    error = state_dir + " holds a state database already; restore into an empty folder";
    return false;
  }
  std::error_code code;
  std::filesystem::create_directories(Utf8Path(state_dir), code);
  std::filesystem::create_directories(Utf8Path(snapshot_dir), code);
  for (std::size_t i = 2; i < files.size(); ++i) {
    if (!IsSnapshotName(files[i].name)) continue;
    const std::string path = (Utf8Path(snapshot_dir) / files[i].name).string();
    if (!WriteFileAtomically(path, files[i].bytes)) {
      error = "cannot write " + path;
      return false;
    }
  }
  // A log left by an earlier database would be replayed into this one.
  std::filesystem::remove(Utf8Path(db_path + "-wal"), code);
  std::filesystem::remove(Utf8Path(db_path + "-shm"), code);
  // The database last: a folder with a database is a restored one.
  if (!WriteFileAtomically(db_path, files[1].bytes)) {
    error = "cannot write " + db_path;
    return false;
  }
  return true;
}

}  // namespace shelvane
