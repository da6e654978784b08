// shelvane-cli backup, restore, export-tags and import-tags on a state folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/app.h"
#include "cli_harness.h"
#include "store/state_lock.h"
#include "store/store.h"

namespace shelvane {
namespace {

// Runs the state folder commands and the script runner in process and checks what they leave on
// disk. Each call of Cli is a complete run of the program, so whatever a later call prints about
// the tags must have come from the folder an earlier one wrote. The tests follow data from a CSV
// file into the store, through a backup into a second folder, and from a script into the tables
// and the audit log. Output is kept as plain strings, line ends included, so an exported table can
// be compared byte for byte.
struct Result {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// RunCli takes its streams as parameters, so the real standard input and output are not touched.
Result Cli(std::vector<std::string> args, const std::string& input = "") {
  std::istringstream in(input);
  std::ostringstream out, err;
  Result result;
  result.exit_code = RunCli(args, in, out, err);
  result.out = out.str();
  result.err = err.str();
  return result;
}

TEST(StateCommands, ImportExportBackupAndRestore) {
  ScratchDir scratch;
  const std::string state = scratch.File("state");
  const std::string pan = scratch.File("pan");
  // The price column is not among the five that every export has. It must come back from the
  // export unchanged, as must the addresses and IDs, so the text is written in the form that
  // export uses.
  const std::string csv =
      "ieee,gateway,node_id,screen,label_name,price\n"
      "AABBCCDDEEFF0001,0x0001,0x0001,1,Butter 250 g,1.79\n";
  // The temporary stream is destroyed at the end of the statement, which closes the file before
  // the import reads it.
  std::ofstream(scratch.File("tags.csv")) << csv;

  const Result imported = Cli({"--state-dir", state, "import-tags", scratch.File("tags.csv")});
  EXPECT_EQ(imported.exit_code, 0) << imported.err;
  EXPECT_EQ(imported.out, "imported 1 tags\n");
  const Result exported = Cli({"--state-dir", state, "export-tags"});
  EXPECT_EQ(exported.exit_code, 0) << exported.err;
  EXPECT_EQ(exported.out, csv);

  const Result bad = Cli({"--state-dir", state, "import-tags", "-"},
                         "ieee,gateway,node_id,screen,label_name\nAABB,0x0001,0x0001,1,x\n");
  EXPECT_EQ(bad.exit_code, 2);
  EXPECT_EQ(bad.err, "-: line 2: bad IEEE address \"AABB\"\nshelvane-cli: nothing imported\n");
  EXPECT_EQ(Cli({"--state-dir", state, "export-tags"}).out, csv);

  std::filesystem::create_directories(pan);
  // The folder has to be created first, because ofstream does not make one.
  std::ofstream(pan + "/pan1.bin") << std::string(4096, 'p');
  const Result backup =
      Cli({"--state-dir", state, "--snapshot-dir", pan, "backup", scratch.File("b.tar")});
  EXPECT_EQ(backup.exit_code, 0) << backup.err;
  const std::string restored = scratch.File("restored");
  // Both target folders are new, so the tags and the snapshot checked below can only have come
  // from the backup file.
  const Result restore = Cli({"--state-dir", restored, "--snapshot-dir", restored + "/pan",
                              "restore", scratch.File("b.tar")});
  EXPECT_EQ(restore.exit_code, 0) << restore.err;
  EXPECT_EQ(Cli({"--state-dir", restored, "export-tags"}).out, csv);
  EXPECT_EQ(ReadFileBytes(restored + "/pan/pan1.bin"), std::vector<uint8_t>(4096, 'p'));

  // A folder that a running program holds is not written under it.
  std::string error;
  // The lock object stays in scope to the end of the test, so the import below meets a folder in
  // use. That Take succeeds also shows that the earlier runs let go of the folder.
  const auto held = StateLock::Take(state, error);
  ASSERT_NE(held, nullptr) << error;
  const Result locked = Cli({"--state-dir", state, "import-tags", scratch.File("tags.csv")});
  EXPECT_EQ(locked.exit_code, 1);
  EXPECT_EQ(locked.err,
            "shelvane-cli: the state folder " + state + " is in use by another program\n");
  // Reading needs no lock.
  EXPECT_EQ(Cli({"--state-dir", state, "export-tags"}).out, csv);

  // The lock is still held here, yet the message is about the file name, so the arguments are
  // checked before the lock.
  const Result missing = Cli({"--state-dir", state, "restore"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.err, "shelvane-cli: restore needs a file name\n");
}

TEST(StateCommands, ARunnerWithAStateFolderKeepsItsTablesAndAudit) {
  ScratchDir scratch;
  const std::string state = scratch.File("state");
  const Result run = Cli({"--state-dir", state, "--snapshot-dir", scratch.File("pan"), "-"},
                         "add-gateway\nadd-node number=2\nrun ms=200\n");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const Result exported = Cli({"--state-dir", state, "export-tags"});
  // The label is empty for nodes added by a script, hence the comma at the end of each row. There
  // is no price column this time.
  EXPECT_EQ(exported.out,
            "ieee,gateway,node_id,screen,label_name\n"
            "AABBCCDDEEFF0001,0x0001,0x0001,1,\n"
            "AABBCCDDEEFF0002,0x0001,0x0002,1,\n");
  std::string error;
  const auto store = Store::Open(state, error);
  ASSERT_NE(store, nullptr) << error;
  std::vector<std::string> audit;
  for (const AuditEntry& entry : store->AuditLog())
    audit.push_back(entry.caller + ": " + entry.what);
  // Only the first four entries are fixed; later ones may follow. A script line is logged under
  // runner, and what it brings about under network after it.
  ASSERT_GE(audit.size(), 4u);
  EXPECT_EQ(audit[0], "runner: add-gateway");
  // Only the beginning of a network entry is compared, as more text may follow it.
  EXPECT_EQ(audit[1].rfind("network: gateway added gw=0x0001", 0), 0u) << audit[1];
  EXPECT_EQ(audit[2], "runner: add-node number=2");
  EXPECT_EQ(audit[3].rfind("network: node admitted gw=0x0001 ieee=AABBCCDDEEFF0001", 0), 0u)
      << audit[3];

  // The next run starts on the stored tables: gateway 1 still holds its two
  // tags, so it cannot be removed; without the folder there is no gateway 1.
  const std::string script = "remove-gateway gateway=1\n";
  const Result again =
      Cli({"--state-dir", state, "--snapshot-dir", scratch.File("pan"), "-"}, script);
  EXPECT_EQ(again.out, "message: Node Table is not empty ID = 0x0001\n");
  EXPECT_EQ(Cli({"-"}, script).out, "message: Invalid Gateway ID = 0x0001\n");
}

TEST(StateCommands, WithoutAStateFolderTheRunnerWritesNothing) {
  ScratchDir scratch;
  const std::string home = scratch.File("home");
  std::filesystem::create_directories(home);
#ifdef _WIN32
  // The default state folder would be under LOCALAPPDATA.
  const char* before = std::getenv("LOCALAPPDATA");
  // The value is copied because a later change of the environment may invalidate the pointer from
  // getenv.
  const std::string local_app_data = before != nullptr ? before : "";
  ASSERT_EQ(_putenv_s("LOCALAPPDATA", home.c_str()), 0);
  const Result run = Cli({"-"}, "add-gateway\nadd-node number=2\nrun ms=200\n");
  // The environment belongs to the whole process, so the old value is put back for the tests that
  // follow. On Windows an empty value removes the variable, which suits the case where it was not
  // set.
  _putenv_s("LOCALAPPDATA", local_app_data.c_str());
#else
  // The default state folder would be under XDG_STATE_HOME.
  ASSERT_EQ(setenv("XDG_STATE_HOME", home.c_str(), 1), 0);
  // RunCli runs in this process and therefore sees the changed variable.
  const Result run = Cli({"-"}, "add-gateway\nadd-node number=2\nrun ms=200\n");
  unsetenv("XDG_STATE_HOME");
#endif
  EXPECT_EQ(run.exit_code, 0) << run.err;
  // The folder was created empty and no --state-dir was given, so a file or folder in it would
  // mean that the default location had been used.
  EXPECT_TRUE(std::filesystem::is_empty(home));
}

}  // namespace
}  // namespace shelvane
