// Backup while a batch commits, restore into an empty folder, and the CSV of
// the inventory both ways.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "store/archive.h"
#include "store/backup.h"
#include "store/file_io.h"
#include "store/schema.h"
#include "store/tag_csv.h"
#include "store_rig.h"

namespace shelvane {
namespace {

// Covers how stored state leaves the program and comes back. The backup tests archive a state
// folder, restore it elsewhere and open the result as a store, then alter the archive and expect a
// refusal that leaves no database behind. The CSV tests carry one inventory's tags into another
// and check that a bad file changes nothing. There, changes are followed by PublishSnapshot before
// Snapshot is read.
void WriteText(const std::string& path, const std::string& text) {
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // next step reads it.
  std::ofstream(path, std::ios::binary) << text;
}

TEST(Backup, TakenWhileABatchCommitsRestoresAConsistentState) {
  TempDir dir;
  const std::string state = dir.Sub("state");
  const std::string pan = dir.Sub("pan");
  std::filesystem::create_directories(pan);
  WriteText(pan + "/pan1.bin", std::string(4096, '\x11'));
  WriteText(pan + "/notes.txt", "not a snapshot");
  StoreRig rig(state);
  ASSERT_NE(rig.store, nullptr) << rig.error;
  rig.Step({GatewayAdded{1, 0x0100, 10, 0xB001}});
  constexpr int kTags = 150;
  // The only thing the two threads share directly while the batch runs; the main thread leaves the
  // rig alone until the join.
  std::atomic<int> committed{0};
  std::thread batch([&] {
    // Step k admits tag k and delivers to it in one commit.
    for (int k = 0; k < kTags; ++k) {
      // With 150 tags, k fits in a byte, so each tag gets its own address and its own one-byte
      // frame.
      const auto tag = Tag(static_cast<uint8_t>(k));
      rig.Step({NodeAdmitted{1, tag, static_cast<uint16_t>(k + 1), 1},
                DataDelivered{1, tag, static_cast<uint16_t>(k + 1), ContentKind::kImage,
                              Bytes({static_cast<uint8_t>(k)}), 0}});
      // Set after Step returns, so a count of 20 means that steps 0 to 19 are done.
      committed = k + 1;
    }
  });
  while (committed < 20) std::this_thread::yield();
  std::string error;
  const bool backed_up = BackupState(state, pan, dir.Sub("backup.tar"), error);
  const int at_least = 20;
  // Joined before the next ASSERT, which returns from the test on failure: destroying a thread
  // that is still joinable would end the whole test program.
  batch.join();
  ASSERT_TRUE(backed_up) << error;

  const std::string restored = dir.Sub("restored");
  ASSERT_TRUE(RestoreState(dir.Sub("backup.tar"), restored, restored + "/pan", error)) << error;
  std::vector<uint8_t> snapshot;
  ASSERT_TRUE(ReadWholeFile(restored + "/pan/pan1.bin", snapshot));
  EXPECT_EQ(snapshot, std::vector<uint8_t>(4096, 0x11));
  EXPECT_FALSE(std::filesystem::exists(restored + "/pan/notes.txt"));

  StoreRig back(restored);
  ASSERT_NE(back.store, nullptr) << back.error;
  Statement check = back.store->db().Prepare("PRAGMA integrity_check");
  ASSERT_TRUE(check.Step());
  EXPECT_EQ(check.Text(0), "ok");
  back.sim.AttachDongle(0xB001);
  back.store->Load(back.ctx, back.inventory);
  // Whole steps only: tags 0..n-1, each with its frame, and nothing else.
  const auto loaded = back.inventory.Snapshot();
  const auto n = static_cast<int>(loaded->tag_count());
  EXPECT_GE(n, at_least);
  EXPECT_LE(n, kTags);
  // The frame of tag k is the single byte k, so a tag restored without its frame, or with that of
  // another tag, fails here.
  for (int k = 0; k < n; ++k) {
    SCOPED_TRACE(k);
    const TagState* tag = loaded->FindTag(Tag(static_cast<uint8_t>(k)));
    ASSERT_NE(tag, nullptr);
    ASSERT_NE(tag->shown, nullptr);
    EXPECT_EQ(*tag->shown, std::vector<uint8_t>{static_cast<uint8_t>(k)});
  }
  ASSERT_EQ(back.registry.gateway_tbl_len(), 1);
  // The registry's node table and the inventory are both filled by Load and must agree on the
  // number of tags.
  EXPECT_EQ(back.registry.gateway_tbl[0]->node_tbl_len(), n);

  // Restoring again over a state folder that has a database is refused.
  EXPECT_FALSE(RestoreState(dir.Sub("backup.tar"), restored, restored + "/pan", error));
  EXPECT_NE(error.find("restore into an empty folder"), std::string::npos) << error;
}

TEST(Backup, RestoreRefusesANewerSchemaAndADamagedArchive) {
  TempDir dir;
  StoreRig rig(dir.Sub("state"));
  ASSERT_NE(rig.store, nullptr) << rig.error;
  std::string error;
  ASSERT_TRUE(BackupState(dir.Sub("state"), dir.Sub("nopan"), dir.Sub("good.tar"), error)) << error;
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(ReadWholeFile(dir.Sub("good.tar"), bytes));
  std::vector<ArchiveFile> files;
  ASSERT_TRUE(ReadTar(bytes, files, error)) << error;
  // No PAN snapshot was put in the folder named above, so the archive holds just the manifest and
  // the database.
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].name, "MANIFEST");
  EXPECT_EQ(files[1].name, "shelvane.db");

  struct Case {
    const char* name;
    std::vector<ArchiveFile> files;
    const char* error;
  };
  std::vector<ArchiveFile> newer = files;
  const std::string manifest(newer[0].bytes.begin(), newer[0].bytes.end());
  // The line "shelvane backup" and its newline take 16 characters, so a search from 16 finds the
  // end of the schema line. The rest of the manifest is kept, so the version is all that differs.
  const std::string bumped =
      "shelvane backup\nschema 3\n" + manifest.substr(manifest.find('\n', 16) + 1);
  newer[0].bytes.assign(bumped.begin(), bumped.end());
  std::vector<ArchiveFile> damaged = files;
  // XOR with 0xFF changes the byte whatever it was. The manifest is left alone, so its digest no
  // longer fits the database.
  damaged[1].bytes[100] ^= 0xFF;
  const Case cases[] = {
      {"newer schema", newer, "schema version 3, newer than version 2"},
      {"damaged database", damaged, "shelvane.db does not match its digest"},
      {"not a backup", {ArchiveFile{"other.txt", {'x'}}}, "is not a Shelvane backup"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string archive = dir.Sub(std::string(c.name) + ".tar");
    ASSERT_TRUE(WriteFileAtomically(archive, WriteTar(c.files, 0)));
    // Each case restores into a folder of its own, so a refusal cannot come from a database left
    // by an earlier case.
    const std::string target = dir.Sub(std::string(c.name) + "-target");
    EXPECT_FALSE(RestoreState(archive, target, target + "/pan", error));
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(target + "/shelvane.db"));
  }
  // A truncated archive.
  bytes.resize(700);
  EXPECT_FALSE(ReadTar(bytes, files, error));
  EXPECT_EQ(error, "the archive is truncated");
}

TEST(TagCsv, ExportAndImportRoundTrip) {
  WallMs now = 1'700'000'000'000;
  TagInventory inventory([&now] { return now; });
  inventory.Publish(NodeAdmitted{1, Tag(2), 0x0002, 1});
  inventory.Publish(NodeAdmitted{1, Tag(1), 0x0001, 2});
  inventory.SetShopFields(Tag(1), "Coffee \"Crema\", 500 g", {{"price", "5.99"}, {"ean", "4001"}});
  inventory.PublishSnapshot();
  const std::string csv = ExportTagsCsv(*inventory.Snapshot());
  // Rows come out by address although tag 2 was admitted first, and the product columns by name,
  // ean before price. A cell with a comma or a quote is quoted and its inner quotes are doubled. A
  // tag without shop fields still gets empty cells.
  EXPECT_EQ(csv,
            "ieee,gateway,node_id,screen,label_name,ean,price\n"
            "AABBCCDDEEFF0001,0x0001,0x0001,2,\"Coffee \"\"Crema\"\", 500 g\",4001,5.99\n"
            "AABBCCDDEEFF0002,0x0001,0x0002,1,,,\n");

  TagInventory other([&now] { return now; });
  const CsvImport result = ImportTagsCsv(csv, other);
  EXPECT_TRUE(result.errors.empty());
  // Both rows are counted, though only one of them leaves a tag behind.
  EXPECT_EQ(result.rows, 2);
  other.PublishSnapshot();
  const auto state = other.Snapshot();
  // A tag without shop fields is nothing to keep; the labelled one waits for
  // the network to admit it.
  EXPECT_EQ(state->tag_count(), 1u);
  const TagState* tag = state->FindTag(Tag(1));
  ASSERT_NE(tag, nullptr);
  EXPECT_FALSE(tag->admitted);
  EXPECT_EQ(tag->screen_type, 2);
  EXPECT_EQ(tag->label_name, "Coffee \"Crema\", 500 g");
  EXPECT_EQ(tag->product, (std::map<std::string, std::string>{{"ean", "4001"}, {"price", "5.99"}}));
  // Cuts off the header line. The length is taken from the first export, which works because both
  // exports have the same columns.
  EXPECT_EQ(ExportTagsCsv(*state).substr(csv.find('\n') + 1),
            "AABBCCDDEEFF0001,0x0001,0x0001,2,\"Coffee \"\"Crema\"\", 500 g\",4001,5.99\n");
  // Importing into the inventory that has the tags sets their fields.
  const CsvImport again = ImportTagsCsv(
      "ieee,gateway,node_id,screen,label_name,price\r\nAABBCCDDEEFF0002,0x0001,0x0002,1,Milk,0."
      "99\r\n",
      inventory);
  EXPECT_TRUE(again.errors.empty());
  inventory.PublishSnapshot();
  EXPECT_EQ(inventory.Snapshot()->FindTag(Tag(2))->label_name, "Milk");
  // The import sets the label and leaves the admission as it was.
  EXPECT_TRUE(inventory.Snapshot()->FindTag(Tag(2))->admitted);
}

TEST(TagCsv, ABadImportNamesItsLinesAndImportsNothing) {
  WallMs now = 0;
  TagInventory inventory([&now] { return now; });
  inventory.Publish(NodeAdmitted{1, Tag(1), 1, 1});
  inventory.PublishSnapshot();
  const auto before = inventory.Snapshot();
  const std::string csv =
      "ieee,gateway,node_id,screen,label_name,price\n"
      "AABBCCDDEEFF0001,0x0001,0x0001,1,Good row,1.00\n"
      "\n"
      "AABBCCDDEEFF00ZZ,0x0001,0x0002,1,x,\n"
      "AABBCCDDEEFF0003,0x10000,0x0003,1,\"two\nlines\",\n"
      "AABBCCDDEEFF0004,0x0001,0x0004,nine,y,\n"
      "AABBCCDDEEFF0001,0x0001,0x0001,1,dup,\n"
      "AABBCCDDEEFF0005,0x0001\n";
  const CsvImport result = ImportTagsCsv(csv, inventory);
  EXPECT_EQ(result.rows, 0);
  EXPECT_EQ(result.errors, (std::vector<std::string>{
                               "line 4: bad IEEE address \"AABBCCDDEEFF00ZZ\"",
                               "line 5: bad gateway \"0x10000\"",
                               "line 7: bad screen \"nine\"",
                               "line 8: AABBCCDDEEFF0001 is on line 2 already",
                               "line 9: 2 cells, the header has 6",
                           }));
  inventory.PublishSnapshot();
  EXPECT_EQ(inventory.Snapshot(), before);
  EXPECT_EQ(inventory.Current(Tag(1))->label_name, "");

  const CsvImport header = ImportTagsCsv("ieee,gw,node_id\n", inventory);
  EXPECT_EQ(header.errors, std::vector<std::string>{"line 1: column 2 must be gateway"});
  // The quote is still open when the text ends; the error names the line on which the cell began.
  const CsvImport open_quote = ImportTagsCsv("ieee,gateway\n\"AABB", inventory);
  EXPECT_EQ(open_quote.errors, std::vector<std::string>{"line 2: a quoted cell does not end"});
}

}  // namespace
}  // namespace shelvane
