// backup ARCHIVE, restore ARCHIVE, export-tags [FILE], import-tags FILE.
#include "cli/state_commands.h"

#include <chrono>
#include <fstream>
#include <iostream>
#include <iterator>

#include "cli/app.h"
#include "registry/pan_snapshot.h"
#include "store/backup.h"
#include "store/state_lock.h"
#include "store/store.h"
#include "store/tag_csv.h"

namespace shelvane {
namespace {

// Saves, restores, exports and imports the state folder from the command line. RunStateCommand
// checks the number of operands and then picks the work. Restore and import, which change the
// folder, take the StateLock first and hold it until they return; backup and export take no lock
// here. Tags pass through a TagInventory in memory, loaded from the Store and either written out
// as CSV or changed by a CSV and committed back. Failures end with kExitCannotStart, except bad
// CSV rows, which end with kExitBadLine.
WallMs WallNow() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string StateDir(const ProgramOptions& options) {
  return options.state_dir.empty() ? DefaultStateDir() : options.state_dir;
}

std::string SnapshotDir(const ProgramOptions& options) {
  return options.snapshot_dir.empty() ? DefaultSnapshotDir() : options.snapshot_dir;
}

StoreSettings RetentionOf(const ProgramOptions& options) {
  return {options.settings.audit_retention_days};
}

// Hands back the exit code so that a caller can report and leave in one return statement.
int Fail(std::ostream& err, const std::string& text) {
  err << "shelvane-cli: " << text << "\n";
  return kExitCannotStart;
}

int ExportTags(const ProgramOptions& options, const std::string& file, std::ostream& out,
               std::ostream& err) {
  std::string error;
  const std::unique_ptr<Store> store = Store::Open(StateDir(options), error, RetentionOf(options));
  if (!store) return Fail(err, error);
  TagInventory inventory(WallNow);
  store->LoadInventory(inventory);
  const std::string csv = ExportTagsCsv(*inventory.Snapshot());
  if (file == "-") {
    out << csv;
    return kExitOk;
  }
  // Opening with trunc empties an existing file, so it waits until the store has been read and the
  // CSV built; a store that cannot be opened leaves the old export as it was.
  std::ofstream target(file, std::ios::binary | std::ios::trunc);
  // Writing to a stream that failed to open fails too, so this one test also covers a file that
  // could not be created.
  if (!(target << csv)) return Fail(err, "cannot write " + file);
  return kExitOk;
}

int ImportTags(const ProgramOptions& options, const std::string& file, std::istream& in,
               std::ostream& out, std::ostream& err) {
  std::string text;
  // The whole input is read before the lock is taken, so waiting on a slow standard input does not
  // keep the state folder locked.
  if (file == "-") {
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } else {
    std::ifstream source(file, std::ios::binary);
    if (!source) return Fail(err, "cannot read " + file);
    text.assign(std::istreambuf_iterator<char>(source), std::istreambuf_iterator<char>());
  }
  const std::string state_dir = StateDir(options);
  std::string error;
  // Declared before the store on purpose: locals are destroyed in reverse order, so the store is
  // closed while the lock is still held.
  const std::unique_ptr<StateLock> lock = StateLock::Take(state_dir, error);
  if (!lock) return Fail(err, error);
  const std::unique_ptr<Store> store = Store::Open(state_dir, error, RetentionOf(options));
  if (!store) return Fail(err, error);
  TagInventory inventory(WallNow);
  store->LoadInventory(inventory);
  // The rows change only the inventory in memory. The store is not written until CommitStep below,
  // which makes the import all or nothing: one bad row among a hundred returns before anything is
  // stored.
  const CsvImport result = ImportTagsCsv(text, inventory);
  if (!result.errors.empty()) {
    for (const std::string& line : result.errors) err << file << ": " << line << "\n";
    err << "shelvane-cli: nothing imported\n";
    return kExitBadLine;
  }
  store->CommitStep({}, inventory, WallNow(), true);
  // Comes after the commit, so an import refused for its rows leaves no audit entry.
  store->AuditAction(WallNow(), "runner",
                     "import-tags " + file + ": " + std::to_string(result.rows) + " rows");
  out << "imported " << result.rows << " tags\n";
  return kExitOk;
}

}  // namespace

const char* const kStateCommandsUsage =
    "       shelvane-cli [--state-dir DIR] [--snapshot-dir DIR] backup ARCHIVE\n"
    "       shelvane-cli [--state-dir DIR] [--snapshot-dir DIR] restore ARCHIVE\n"
    "       shelvane-cli [--state-dir DIR] export-tags [CSV]  (standard output without CSV)\n"
    "       shelvane-cli [--state-dir DIR] import-tags CSV    (CSV - reads standard input)\n";

// Has to name the same words that RunStateCommand handles, because that function treats any word
// it does not compare as import-tags.
bool IsStateCommand(const std::string& word) {
  return word == "backup" || word == "restore" || word == "export-tags" || word == "import-tags";
}

int RunStateCommand(const ProgramOptions& options, std::istream& in, std::ostream& out,
                    std::ostream& err) {
  const std::string& command = options.arguments.front();
  // Needs at least the command itself in arguments: with none, front() would be undefined and this
  // subtraction would wrap.
  const std::size_t operands = options.arguments.size() - 1;
  const bool optional_operand = command == "export-tags";
  // Only export-tags may go without an operand; it then gets "-" below and writes to standard
  // output.
  if (operands > 1 || (operands == 0 && !optional_operand)) {
    return Fail(err, command + (operands == 0 ? " needs a file name" : " takes one file name"));
  }
  const std::string file = operands == 1 ? options.arguments[1] : "-";
  std::string error;
  if (command == "backup") {
    if (!BackupState(StateDir(options), SnapshotDir(options), file, error)) return Fail(err, error);
    out << "backed up " << StateDir(options) << " to " << file << "\n";
    return kExitOk;
  }
  if (command == "restore") {
    const std::string state_dir = StateDir(options);
    // Taken before RestoreState touches the folder and held to the end of this block; if it cannot
    // be had, nothing is restored.
    const std::unique_ptr<StateLock> lock = StateLock::Take(state_dir, error);
    if (!lock) return Fail(err, error);
    if (!RestoreState(file, state_dir, SnapshotDir(options), error)) return Fail(err, error);
    out << "restored " << file << " into " << state_dir << "\n";
    return kExitOk;
  }
  if (command == "export-tags") return ExportTags(options, file, out, err);
  return ImportTags(options, file, in, out, err);
}

}  // namespace shelvane
