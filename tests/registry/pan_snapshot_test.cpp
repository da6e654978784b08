// PAN snapshot: the 4096 bytes built from a gateway, and the file they go to.
#include "registry/pan_snapshot.h"

#include <gtest/gtest.h>

#include "base/file_name.h"
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "registry/pan_snapshot_platform.h"
#include "support/test_context.h"

namespace shelvane {
namespace {

namespace fs = std::filesystem;

// Checks the 4096-byte snapshot of a gateway and its nodes, first as bytes in memory and then as a
// file. AddNode and AddrOf fill a gateway, BuildPanSnapshot lays it out, and WritePanSnapshot
// finds the gateway by PAN id and stores the result in the folder named by the settings. The
// SnapshotFile fixture points those settings at a folder of its own before each test. FaultyFiles
// wraps the platform's file steps and fails a chosen one, to show what is left on disk. The
// closing tests cover the default folder, which depends on the platform.
NodeEntry& AddNode(GatewayEntry& gateway, uint16_t node_id, uint8_t screen_type,
                   const IeeeAddr& addr) {
  auto node = std::make_unique<NodeEntry>();
  node->node_id = node_id;
  node->screen_type = screen_type;
  node->ieee_addr = addr;
  return AppendNode(gateway, std::move(node));
}

// The low 16 bits of k go into the first two bytes, low byte first, so addresses differ for every
// k up to 65535. For k = 371, which is 0x0173, they are 0x73 and 0x01.
IeeeAddr AddrOf(int k) {
  return {
      static_cast<uint8_t>(k), static_cast<uint8_t>(k >> 8), 0xFF, 0xEE, 0xDD, 0xCC, 0xBB, 0xAA};
}

// Binary mode keeps Windows from translating line ends. A file that cannot be opened gives an
// empty vector, so a missing file shows up as a mismatch.
std::vector<uint8_t> FileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A fresh folder per test, removed afterwards.
class SnapshotFile : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("shelvane_snapshot_" +
            std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    // A run that was cut short never reached TearDown, so its files may still lie here and would
    // upset the checks for an empty folder.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    t_.ctx.settings.snapshot_dir = dir_.string();
  }
  void TearDown() override { fs::remove_all(dir_); }

  TestContext t_;
  fs::path dir_;
};

TEST(PanSnapshot, HeaderIsBigEndianAndRowsLittleEndian) {
  TestContext t;
  GatewayEntry& gateway = t.AddGateway(1, 0xCC01, 0x1234, 80);
  AddNode(gateway, 5, 1, {0x01, 0x00, 0xFF, 0xEE, 0xDD, 0xCC, 0xBB, 0xAA});
  AddNode(gateway, 0x0102, 2, {8, 7, 6, 5, 4, 3, 2, 1});

  PanSnapshot snapshot;
  // The buffer starts with nonzero bytes, so the zeros expected after the rows must have been
  // written by the build.
  snapshot.fill(0x5A);
  EXPECT_EQ(BuildPanSnapshot(gateway, snapshot), 0);

  // 30 bytes are the 8 of the header and two rows of 11: a node id of 2, a screen type of 1 and an
  // address of 8. Id 0x0102 is stored as 02 01, while the PAN id 0x1234 in the header is stored as
  // 12 34.
  const std::vector<uint8_t> head(snapshot.begin(), snapshot.begin() + 30);
  const std::vector<uint8_t> expected = {
      0x12, 0x34, 0x00, 0x01, 0x50, 0x00, 0x00, 0x02,                    // header
      0x05, 0x00, 0x01, 0x01, 0x00, 0xFF, 0xEE, 0xDD, 0xCC, 0xBB, 0xAA,  // node 5
      0x02, 0x01, 0x02, 8,    7,    6,    5,    4,    3,    2,    1};    // node 0x0102
  EXPECT_EQ(head, expected);
  for (std::size_t i = 30; i < kPanSnapshotSize; ++i) ASSERT_EQ(snapshot[i], 0) << "byte " << i;
}

TEST(PanSnapshot, GatewayWithoutNodesIsHeaderThenZeros) {
  TestContext t;
  // The PAN id comes first in the header and the gateway id second, so the two are given clearly
  // different values.
  GatewayEntry& gateway = t.AddGateway(0xABCD, 0xCC01, 0x00FE, 3);
  gateway.reserved = 0x77;  // copied as it is, although it stays 0 in practice
  PanSnapshot snapshot;
  snapshot.fill(0xFF);
  EXPECT_EQ(BuildPanSnapshot(gateway, snapshot), 0);
  const std::vector<uint8_t> head(snapshot.begin(), snapshot.begin() + 8);
  EXPECT_EQ(head, (std::vector<uint8_t>{0x00, 0xFE, 0xAB, 0xCD, 3, 0x77, 0, 0}));
  for (std::size_t i = 8; i < kPanSnapshotSize; ++i) ASSERT_EQ(snapshot[i], 0) << "byte " << i;
}

TEST(PanSnapshot, StopsAt371RowsAndCountsTheRest) {
  TestContext t;
  GatewayEntry& gateway = t.AddGateway(1, 0xCC01, 0x1234, 10);
  // After the header 4088 bytes are left, and 4088 / 11 gives 371 whole rows. The last 2 of these
  // 373 nodes therefore do not fit, and that number is the return value.
  for (int k = 1; k <= 373; ++k) AddNode(gateway, static_cast<uint16_t>(k), 1, AddrOf(k));
  PanSnapshot snapshot;
  EXPECT_EQ(BuildPanSnapshot(gateway, snapshot), 2);
  // The header counts the rows written, not the nodes the gateway has, so a reader can trust it as
  // a loop limit.
  EXPECT_EQ(snapshot[6], 0x01);  // 371 = 0x0173
  EXPECT_EQ(snapshot[7], 0x73);
  // Row 371 starts at 8 + 370 * 11 = 4078 and ends before 4089, so the final 7 bytes must be zero.
  const std::size_t last = kSnapshotHeaderSize + 370 * kSnapshotRowSize;
  EXPECT_EQ(snapshot[last], 0x73);  // node 371, low byte
  EXPECT_EQ(snapshot[last + 1], 0x01);
  EXPECT_EQ(snapshot[last + 3], 0x73);  // its address begins with the same two bytes
  for (std::size_t i = last + kSnapshotRowSize; i < kPanSnapshotSize; ++i)
    EXPECT_EQ(snapshot[i], 0);
}

// The folder literal is split before its last letter because a hex escape takes in every hex digit
// that follows, and e is one.
TEST_F(SnapshotFile, AFolderNameBeyondAsciiIsKeptInUtf8) {
  // The file name joins the folder with the system's separator.
#ifdef _WIN32
  const std::string sep = "\\";
#else
  const std::string sep = "/";
#endif
  // "Straße" in UTF-8, the encoding of every name in the logic.
  const std::string folder =
      "Stra\xC3\x9F"
      "e";
  t_.ctx.settings.snapshot_dir = Utf8FromPath(dir_) + "/" + folder;
  GatewayEntry& gateway = t_.AddGateway(1, 0xCC01, 0x1234, 80);
  AddNode(gateway, 1, 1, AddrOf(1));
  EXPECT_EQ(WritePanSnapshot(t_.ctx.registry, t_.ctx.log, t_.ctx.settings, 0x1234), 0);
  EXPECT_EQ(t_.log.Messages(), std::vector<std::string>{});
  const std::string path = SnapshotFilePath(t_.ctx.settings, 1);
  // Only the join before the file name uses the system's separator; the slash already inside the
  // setting stays as it was given.
  EXPECT_EQ(path, Utf8FromPath(dir_) + "/" + folder + sep + "pan1.bin");
  // The file is where the name says, seen through the char8_t path.
  EXPECT_TRUE(fs::exists(dir_ / fs::path(u8"Stra\u00DFe") / "pan1.bin"));
  EXPECT_EQ(fs::file_size(FilePath(path)), kPanSnapshotSize);

  // A folder that cannot be made: the box names it in UTF-8 as well.
  std::ofstream(dir_ / fs::path(u8"Stra\u00DFe-file")) << "x";
  t_.ctx.settings.snapshot_dir = Utf8FromPath(dir_) + "/" + folder + "-file/sub";
  // A file stands where the parent folder should be. The call still returns 0, so the message is
  // the only sign that nothing was stored.
  EXPECT_EQ(WritePanSnapshot(t_.ctx.registry, t_.ctx.log, t_.ctx.settings, 0x1234), 0);
  ASSERT_EQ(t_.log.Messages().size(), 1u);
  EXPECT_NE(t_.log.Messages()[0].find(folder + "-file/sub" + sep + "pan1.bin"), std::string::npos)
      << t_.log.Messages()[0];
}

TEST_F(SnapshotFile, WritesTheSnapshotByteExactIntoANewFile) {
  GatewayEntry& gateway = t_.AddGateway(258, 0xCC01, 0x1234, 80);
  AddNode(gateway, 1, 1, AddrOf(1));
  AddNode(gateway, 2, 0, AddrOf(2));

  EXPECT_EQ(WritePanSnapshot(t_.ctx.registry, t_.ctx.log, t_.ctx.settings, 0x1234), 0);

  // The gateway id appears in decimal in the file name, without padding.
  const fs::path file = dir_ / "pan258.bin";
  EXPECT_EQ(SnapshotFilePath(t_.ctx.settings, 258), file.string());
  // The expected bytes are built from the same gateway, so this test covers only the way to the
  // disk; the layout has its own tests above.
  PanSnapshot expected;
  BuildPanSnapshot(gateway, expected);
  EXPECT_EQ(FileBytes(file), std::vector<uint8_t>(expected.begin(), expected.end()));
  EXPECT_TRUE(t_.log.Messages().empty());
  EXPECT_TRUE(t_.log.Lines(Pane::kInteraction).empty());
}

TEST_F(SnapshotFile, ALongerFileKeepsItsTail) {
  GatewayEntry& gateway = t_.AddGateway(7, 0xCC01, 0x0042, 15);
  AddNode(gateway, 9, 2, AddrOf(9));
  const fs::path file = dir_ / "pan7.bin";
  {
    // The old file is 904 bytes longer than a snapshot. Those bytes must survive, so the file may
    // not simply be cut to the new length.
    std::ofstream out(file, std::ios::binary);
    const std::vector<char> old(5000, static_cast<char>(0xEE));
    out.write(old.data(), static_cast<std::streamsize>(old.size()));
  }

  EXPECT_EQ(WritePanSnapshot(t_.ctx.registry, t_.ctx.log, t_.ctx.settings, 0x0042), 0);

  const std::vector<uint8_t> bytes = FileBytes(file);
  // A hard stop, because the comparison and the loop below index into these bytes.
  ASSERT_EQ(bytes.size(), 5000u);
  PanSnapshot expected;
  BuildPanSnapshot(gateway, expected);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bytes.begin()));
  for (std::size_t i = kPanSnapshotSize; i < bytes.size(); ++i) ASSERT_EQ(bytes[i], 0xEE);
}

TEST_F(SnapshotFile, TheFirstGatewayOfASharedPanIdIsWritten) {
  t_.AddGateway(3, 0xCC01, 0x0500, 10);
  t_.AddGateway(4, 0xCC02, 0x0500, 20);
  EXPECT_EQ(WritePanSnapshot(t_.ctx.registry, t_.ctx.log, t_.ctx.settings, 0x0500), 0);
  EXPECT_TRUE(fs::exists(dir_ / "pan3.bin"));
  EXPECT_FALSE(fs::exists(dir_ / "pan4.bin"));
  // Byte 4 holds the last value given to AddGateway, so 10 rather than 20 shows that the contents
  // too come from gateway 3.
  EXPECT_EQ(FileBytes(dir_ / "pan3.bin")[4], 10);
}

TEST_F(SnapshotFile, AnUnknownPanIdTouchesNoFile) {
  t_.AddGateway(1, 0xCC01, 0x1234, 10);
  // An unknown PAN id has its own result, 4, unlike a failed write, which returns 0. The message
  // pads the id to four hex digits.
  EXPECT_EQ(WritePanSnapshot(t_.ctx.registry, t_.ctx.log, t_.ctx.settings, 0x00AB), 4);
  EXPECT_EQ(t_.log.Messages(), (std::vector<std::string>{"Can't find a gateway, ID = 0x00AB"}));
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(SnapshotFile, AMissingFolderIsCreated) {
  // Two levels are missing, so creating only the last folder would not be enough.
  t_.ctx.settings.snapshot_dir = (dir_ / "new" / "deeper").string();
  t_.AddGateway(12, 0xCC01, 0x1234, 10);
  EXPECT_EQ(WritePanSnapshot(t_.ctx.registry, t_.ctx.log, t_.ctx.settings, 0x1234), 0);
  EXPECT_EQ(FileBytes(dir_ / "new" / "deeper" / "pan12.bin").size(), kPanSnapshotSize);
  EXPECT_TRUE(t_.log.Messages().empty());
}

TEST_F(SnapshotFile, AnUnwritableFileIsReportedAndTheWriteStillSucceeds) {
  // A regular file where the folder should be: neither folder nor file can be made.
  const fs::path blocker = dir_ / "blocker";
  std::ofstream(blocker) << "x";
  struct Case {
    const char* name;
    fs::path folder;
  };
  const Case cases[] = {
      {"folder is a file", blocker},
      {"folder below a file", blocker / "sub"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The log outlives a case, so without this the second one would count two messages.
    t_.log.Clear();
    t_.ctx.settings.snapshot_dir = c.folder.string();
    // Both cases share one fixture, so the gateway is added only the first time round.
    if (t_.registry.gateway_tbl.empty()) t_.AddGateway(5, 0xCC01, 0x1234, 10);
    EXPECT_EQ(WritePanSnapshot(t_.ctx.registry, t_.ctx.log, t_.ctx.settings, 0x1234), 0);
    const std::vector<std::string> messages = t_.log.Messages();
    ASSERT_EQ(messages.size(), 1u);
    const std::string prefix =
        "Can't write the PAN snapshot file " + (c.folder / "pan5.bin").string() + ": ";
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(messages[0].rfind(prefix, 0), 0u) << messages[0];
    EXPECT_GT(messages[0].size(), prefix.size());  // the system's error text follows
  }
  // The blocking file still has its single byte: it was neither replaced nor written to.
  EXPECT_EQ(fs::file_size(blocker), 1u);
}

TEST_F(SnapshotFile, AFolderInPlaceOfTheFileIsReported) {
  t_.AddGateway(6, 0xCC01, 0x1234, 10);
  // A folder already has the snapshot's name, so the parent folder is fine and only the file
  // itself cannot be put in place.
  fs::create_directories(dir_ / "pan6.bin");
  EXPECT_EQ(WritePanSnapshot(t_.ctx.registry, t_.ctx.log, t_.ctx.settings, 0x1234), 0);
  ASSERT_EQ(t_.log.Messages().size(), 1u);
  EXPECT_NE(t_.log.Messages()[0].find((dir_ / "pan6.bin").string()), std::string::npos);
}

TEST_F(SnapshotFile, NodesBeyondTheRowsAreLogged) {
  GatewayEntry& gateway = t_.AddGateway(2, 0xCC01, 0x1234, 10);
  for (int k = 1; k <= 375; ++k) AddNode(gateway, static_cast<uint16_t>(k), 1, AddrOf(k));
  EXPECT_EQ(WritePanSnapshot(t_.ctx.registry, t_.ctx.log, t_.ctx.settings, 0x1234), 0);
  // 375 nodes less 371 rows leaves 4. This goes to the interaction pane as a log line, and the
  // file is still written in full size.
  EXPECT_EQ(t_.log.Lines(Pane::kInteraction),
            (std::vector<std::string>{"PAN snapshot of gateway(0x0002): 4 nodes did not fit"}));
  EXPECT_EQ(FileBytes(dir_ / "pan2.bin").size(), kPanSnapshotSize);
}

// The platform's files, with one step made to fail: the `fail_at`th call
// (from 0), in the manner of a disk that gives EIO. A failing Write puts the
// first half of its bytes on the disk before it fails, as a disk that fills.
class FaultyFiles final : public SnapshotFiles {
 public:
  // Calls are numbered from 0, so -1 matches none and lets every step through.
  explicit FaultyFiles(int fail_at) : fail_at_(fail_at) {}
  int calls() const { return calls_; }
  std::vector<std::string> steps;

  bool MakeFolder(const std::string& dir, std::string& error) override {
    // The real call runs only when the step is allowed, so an injected failure leaves the disk as
    // it was. The other steps follow this form, except for Write and Close.
    return Step("make folder", error) && real_->MakeFolder(dir, error);
  }
  bool ReadFrom(const std::string& path, std::uint64_t offset, std::vector<uint8_t>& tail,
                std::string& error) override {
    return Step("read tail", error) && real_->ReadFrom(path, offset, tail, error);
  }
  bool Create(const std::string& path, std::string& error) override {
    return Step("create", error) && real_->Create(path, error);
  }
  bool Write(std::span<const uint8_t> bytes, std::string& error) override {
    if (!Step("write", error)) {
      std::string ignored;
      real_->Write(bytes.first(bytes.size() / 2), ignored);
      return false;
    }
    return real_->Write(bytes, error);
  }
  bool Flush(std::string& error) override { return Step("flush", error) && real_->Flush(error); }
  bool Close(std::string& error) override {
    // The descriptor is released even when the close reports an error.
    std::string ignored;
    // The real close comes first in the result below, so it runs even when the step fails. Its own
    // error then goes to the ignored string and the injected text is kept.
    const bool step = Step("close", error);
    return real_->Close(step ? error : ignored) && step;
  }
  bool Replace(const std::string& from, const std::string& to, std::string& error) override {
    return Step("replace", error) && real_->Replace(from, to, error);
  }
  bool FlushFolder(const std::string& dir, std::string& error) override {
    return Step("flush folder", error) && real_->FlushFolder(dir, error);
  }
  // Not counted as a step, so removing a leftover file neither shifts the numbering nor can be
  // made to fail.
  void Remove(const std::string& path) override { real_->Remove(path); }

 private:
  // The name is recorded before the decision, so the failing step is listed too. Only one call
  // fails; later calls pass through to the real files again.
  bool Step(const char* name, std::string& error) {
    steps.push_back(name);
    if (calls_++ != fail_at_) return true;
    error = "Input/output error (injected)";
    return false;
  }
  std::unique_ptr<SnapshotFiles> real_ = PlatformSnapshotFiles();
  int fail_at_;
  int calls_ = 0;
};

TEST_F(SnapshotFile, AWriteThatFailsAtAnyStepLeavesTheOldFileWhole) {
  GatewayEntry& gateway = t_.AddGateway(1, 0xCC01, 0x1234, 80);
  for (int k = 1; k <= 150; ++k) AddNode(gateway, static_cast<uint16_t>(k), 1, AddrOf(k));
  PanSnapshot snapshot;
  BuildPanSnapshot(gateway, snapshot);
  const fs::path file = dir_ / "pan1.bin";
  // The old file: another PAN, and bytes past the first 4096 that stay.
  std::vector<uint8_t> old(5000, 0x5A);
  // The first byte differs from the 0x12 that starts the new snapshot, so old and new contents
  // cannot be confused.
  old[0] = 0x99;
  std::vector<uint8_t> expected = old;
  // The result wanted is the new 4096 bytes followed by the last 904 of the old file.
  std::copy(snapshot.begin(), snapshot.end(), expected.begin());

  // A run without failures comes first: its list of steps gives the loop below both its length and
  // its names.
  FaultyFiles counting(-1);
  {
    // The stream is a temporary that closes at the end of the statement, so the bytes are on file
    // before the write under test begins.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(old.data()), static_cast<std::streamsize>(old.size()));
  }
  std::string error;
  ASSERT_TRUE(WriteSnapshotFile(counting, file.string(), snapshot, error)) << error;
  // The order matters: the tail is read while the old file is still in place, and the replacement
  // waits until the new file has been written, flushed and closed.
  EXPECT_EQ(counting.steps,
            (std::vector<std::string>{"make folder", "read tail", "create", "write", "write",
                                      "flush", "close", "replace", "flush folder"}));
  EXPECT_EQ(FileBytes(file), expected);

  // Nine recorded steps give nine passes, each failing one step later than the last. The old file
  // is written anew each time, because a pass that fails after the replacement leaves the new one.
  for (int step = 0; step < counting.calls(); ++step) {
    SCOPED_TRACE("fails at " + counting.steps[static_cast<std::size_t>(step)] + " (" +
                 std::to_string(step) + ")");
    {
      std::ofstream(file, std::ios::binary | std::ios::trunc)
          .write(reinterpret_cast<const char*>(old.data()),
                 static_cast<std::streamsize>(old.size()));
    }
    FaultyFiles faulty(step);
    error.clear();
    EXPECT_FALSE(WriteSnapshotFile(faulty, file.string(), snapshot, error));
    EXPECT_EQ(error, "Input/output error (injected)");
    // Before the rename the old file is untouched; after it, the new one is whole.
    const bool renamed = counting.steps[static_cast<std::size_t>(step)] == "flush folder";
    EXPECT_EQ(FileBytes(file), renamed ? expected : old);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      left.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(left, std::vector<std::string>{"pan1.bin"}) << "no temporary file stays";
  }
}

#ifndef _WIN32
TEST_F(SnapshotFile, AFifoInPlaceOfTheFileIsNamedWithoutWaiting) {
  t_.AddGateway(3, 0xCC01, 0x1234, 10);
  const fs::path file = dir_ / "pan3.bin";
  // Opening a FIFO for writing normally waits for a reader, and there is none here, so a plain
  // open would hang the test.
  ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
  EXPECT_EQ(WritePanSnapshot(t_.ctx.registry, t_.ctx.log, t_.ctx.settings, 0x1234), 0);
  EXPECT_EQ(t_.log.Messages(), (std::vector<std::string>{"Can't write the PAN snapshot file " +
                                                         file.string() + ": not a regular file"}));
  // The FIFO must also survive, so the replacement may not put a regular file over it.
  EXPECT_TRUE(fs::is_fifo(file));
}
#endif

#ifndef _WIN32
// Sets an environment variable for one scope and restores it afterwards.
class ScopedEnv {
 public:
  // The old value is copied before the change, since setenv or unsetenv may invalidate the pointer
  // from getenv. A null value removes the variable for the scope.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  // An unset variable is removed again rather than set to an empty string, which programs can tell
  // apart.
  ~ScopedEnv() {
    if (had_) {
      setenv(name_, old_.c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; the string literals used here
  // do.
  const char* name_;
  bool had_ = false;
  std::string old_;
};

TEST(SnapshotFolder, FollowsXdgDataHomeThenHome) {
  // HOME stays set for the whole test, while each block changes only XDG_DATA_HOME and restores it
  // at its end.
  ScopedEnv home("HOME", "/home/clerk");
  {
    ScopedEnv xdg("XDG_DATA_HOME", "/srv/data");
    EXPECT_EQ(DefaultSnapshotDir(), "/srv/data/shelvane");
    EXPECT_EQ(SnapshotFilePath(Settings{}, 258), "/srv/data/shelvane/pan258.bin");
  }
  {
    ScopedEnv xdg("XDG_DATA_HOME", nullptr);
    EXPECT_EQ(DefaultSnapshotDir(), "/home/clerk/.local/share/shelvane");
  }
  {
    ScopedEnv xdg("XDG_DATA_HOME", "relative/path");  // not absolute: ignored
    EXPECT_EQ(DefaultSnapshotDir(), "/home/clerk/.local/share/shelvane");
  }
  Settings named;
  named.snapshot_dir = "/var/shelvane";
  // A folder named in the settings is used as it stands, with no subfolder added, and gateway id 0
  // gives a file name like any other.
  EXPECT_EQ(SnapshotFilePath(named, 0), "/var/shelvane/pan0.bin");
}
#else
// The drive root already ends in a separator, so the file name must follow it without a second
// one.
TEST(SnapshotFolder, IsTheRootOfDriveD) {
  EXPECT_EQ(DefaultSnapshotDir(), "d:\\");
  EXPECT_EQ(SnapshotFilePath(Settings{}, 258), "d:\\pan258.bin");
}
#endif

}  // namespace
}  // namespace shelvane
