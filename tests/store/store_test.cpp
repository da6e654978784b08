// shelvane.db: what is committed when, what a restart brings back, the schema
// versions, the audit log.
#include "store/store.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "host/poll_cycle.h"
#include "store/schema.h"
#include "store_rig.h"

namespace shelvane {
namespace {

// The table name is joined into the text because SQL cannot bind an identifier as a parameter. An
// empty table gives 0, so -1 stands apart as "no row came back".
int64_t Count(Db& db, const std::string& table) {
  Statement rows = db.Prepare("SELECT COUNT(*) FROM " + table);
  return rows.Step() ? rows.Int(0) : -1;
}

// SQLite answers with the single row "ok" for a sound file and with descriptions of the problems
// otherwise; an empty string here means no row came back.
std::string IntegrityCheck(Db& db) {
  Statement rows = db.Prepare("PRAGMA integrity_check");
  return rows.Step() ? rows.Text(0) : "";
}

TEST(Store, OpensAFreshFolderInWalModeAtTheCurrentSchema) {
  TempDir dir;
  StoreRig rig(dir.Sub("state"));
  ASSERT_NE(rig.store, nullptr) << rig.error;
  EXPECT_TRUE(std::filesystem::exists(dir.Sub("state/shelvane.db")));
  EXPECT_EQ(SchemaVersionOf(rig.store->db()), kSchemaVersion);
  Statement mode = rig.store->db().Prepare("PRAGMA journal_mode");
  ASSERT_TRUE(mode.Step());
  EXPECT_EQ(mode.Text(0), "wal");
  EXPECT_EQ(rig.store->db().IntPragma("synchronous"), 2);  // FULL
}

TEST(Store, FactsAreCommittedAtTheirStepAndSightingsAtMostEveryTenSeconds) {
  TempDir dir;
  StoreRig rig(dir.path());
  ASSERT_NE(rig.store, nullptr) << rig.error;
  // Both events are facts, so they share the one commit of their step.
  rig.Step({GatewayAdded{1, 0x0100, 10, 0xB001}, NodeAdmitted{1, Tag(1), 1, 1}});
  EXPECT_EQ(rig.store->commits(), 1);

  // A second connection sees only what was committed.
  Db reader = Db::Open(rig.store->path());
  EXPECT_EQ(Count(reader, "tags"), 1);
  EXPECT_EQ(Count(reader, "gateways"), 1);

  rig.now += 1000;
  // The sighting and the reading come 1 and 2 seconds after the first commit, inside the lazy
  // interval, so the count stays at 1 and the reader still finds a NULL battery.
  rig.Step({NodeSeen{1, Tag(1), 1}});
  rig.now += 1000;
  rig.Step({NodeDataRead{1, Tag(1), 1, 2500, std::nullopt, std::nullopt}});
  EXPECT_EQ(rig.store->commits(), 1);
  Statement battery = reader.Prepare("SELECT battery_mv FROM tags");
  ASSERT_TRUE(battery.Step());
  EXPECT_TRUE(battery.IsNull(0));
  // A statement left on a row keeps its read transaction open, and in WAL mode that holds the
  // reader on the old snapshot. Without the reset the later step could not see the 2500 committed
  // below.
  battery.Reset();

  rig.now += kLazyCommitMs;
  // An empty step is enough to flush what is waiting once the interval has passed; no new event is
  // needed to trigger it.
  rig.Step({});
  EXPECT_EQ(rig.store->commits(), 2);
  ASSERT_TRUE(battery.Step());
  EXPECT_EQ(battery.Int(0), 2500);
  battery.Reset();

  // A delivery result is a fact: committed in its own step.
  rig.now += 10;
  rig.Step({DataDelivered{1, Tag(1), 1, ContentKind::kImage, Bytes({1, 2, 3}), 0}});
  EXPECT_EQ(rig.store->commits(), 3);
  EXPECT_EQ(Count(reader, "frames"), 1);
  // A new frame replaces the old one, which goes at the hourly pruning.
  rig.now += 60LL * 60 * 1000;
  rig.Step({DataDelivered{1, Tag(1), 1, ContentKind::kImage, Bytes({4, 5}), 0}});
  EXPECT_EQ(Count(reader, "frames"), 1);
  Statement frame = reader.Prepare("SELECT bytes FROM frames");
  ASSERT_TRUE(frame.Step());
  EXPECT_EQ(frame.Blob(0), (std::vector<uint8_t>{4, 5}));
  frame.Reset();  // ends the reader's snapshot
  // The cache of stored frames went with it: the frame is written again.
  rig.Step({DataDelivered{1, Tag(2), 2, ContentKind::kImage, Bytes({4, 5}), 0},
            NodeAdmitted{1, Tag(2), 2, 1}});
  rig.now += 60LL * 60 * 1000;
  // The first {1, 2, 3} row was pruned an hour ago, so this delivery has to store it anew instead
  // of trusting a remembered write.
  rig.Step({DataDelivered{1, Tag(1), 1, ContentKind::kImage, Bytes({1, 2, 3}), 0}});
  // The clock does not move between these two steps, so no hourly pruning falls between them. Tag
  // 1 goes back to {4, 5}, which tag 2 shows as well, and {1, 2, 3} is still waiting to be pruned:
  // two rows, not three.
  rig.Step({DataDelivered{1, Tag(1), 1, ContentKind::kImage, Bytes({4, 5}), 0}});
  EXPECT_EQ(Count(reader, "frames"), 2);
  // A step with nothing waiting writes nothing.
  const int64_t commits = rig.store->commits();
  // The interval has passed again, so it is the lack of waiting changes, not the timer, that keeps
  // the commit count still.
  rig.now += kLazyCommitMs;
  rig.Step({});
  EXPECT_EQ(rig.store->commits(), commits);
}

TEST(Store, TablesAndTagStatesComeBackAfterARestart) {
  TempDir dir;
  const SharedBytes frame = Bytes({'a', 'b', 'c'});
  {
    // The inner block destroys the first rig, and with it the store's connection, before the
    // second one opens the same folder. Only what reached the disk can come back.
    StoreRig rig(dir.path());
    ASSERT_NE(rig.store, nullptr) << rig.error;
    rig.sim.AttachDongle(0xB001);
    // Tag 3 is admitted before tag 1 on purpose: rows restored in address order instead of table
    // order would fail the checks on node_tbl below.
    rig.Step({GatewayAdded{1, 0x0100, 10, 0xB001}, GatewayAdded{2, 0x0200, 12, 0xB002},
              StandbyChanged{0xB0FF}, NodeAdmitted{1, Tag(3), 1, 1}, NodeAdmitted{1, Tag(1), 2, 2},
              NodeAdmitted{2, Tag(2), 1, 1}});
    ASSERT_TRUE(rig.inventory.SetShopFields(Tag(1), "Tea, green", {{"price", "2.49"}}));
    // One frame serves two outcomes: delivered to tag 3 with one retry, and only announced to tag
    // 1, which leaves that update open when the program stops.
    rig.Step({DataDelivered{1, Tag(3), 1, ContentKind::kImage, frame, 1},
              ContentAnnounced{1, Tag(1), 2, ContentKind::kImage, frame, 0},
              GatewayFailedOver{2, 0xB002, 0xB0FF}});
    // The clock has not moved since the last commit, so this reading would normally wait for the
    // lazy commit; the forced one below has to carry it to disk.
    rig.Step({NodeDataRead{1, Tag(3), 1, 2300, 42u, std::nullopt}});
    rig.store->CommitStep({}, rig.inventory, rig.now, true);  // what a program does at exit
  }
  StoreRig again(dir.path());
  ASSERT_NE(again.store, nullptr) << again.error;
  // The second rig has a simulator of its own with nothing attached. The dongle must be there
  // before Load, or gateway 1 could not get the nonzero handle checked below.
  again.sim.AttachDongle(0xB001);
  again.store->Load(again.ctx, again.inventory);

  // The gateway and node tables in their order, each gateway on its dongle.
  ASSERT_EQ(again.registry.gateway_tbl_len(), 2);
  const GatewayEntry& first = *again.registry.gateway_tbl[0];
  EXPECT_EQ(first.gw_id, 1);
  EXPECT_EQ(first.pan_id, 0x0100);
  EXPECT_EQ(first.channel, 10);
  EXPECT_NE(first.usb_handle, 0u);
  ASSERT_EQ(first.node_tbl_len(), 2);
  EXPECT_EQ(first.node_tbl[0]->ieee_addr, Tag(3));
  EXPECT_EQ(first.node_tbl[1]->ieee_addr, Tag(1));
  EXPECT_EQ(first.node_tbl[1]->screen_type, 2);
  // Gateway 2 was added on 0xB002 and failed over to 0xB0FF, so the ID it moved to must be the one
  // restored.
  EXPECT_EQ(again.registry.gateway_tbl[1]->usb_id, 0xB0FF);
  EXPECT_EQ(again.registry.second_usb_id, 0xB0FF);

  const auto state = again.inventory.Snapshot();
  const TagState* shown = state->FindTag(Tag(3));
  ASSERT_NE(shown, nullptr);
  ASSERT_NE(shown->shown, nullptr);
  // The pointers differ after a restart, so the bytes themselves are compared.
  EXPECT_EQ(*shown->shown, *frame);
  EXPECT_EQ(shown->shown_sha256, Sha256Of(*frame));
  EXPECT_EQ(shown->update, UpdateState::kDelivered);
  EXPECT_EQ(shown->update_retries, 1);
  EXPECT_EQ(shown->battery_mv, 2300);
  EXPECT_EQ(shown->tag_clock, 42u);
  const TagState* labelled = state->FindTag(Tag(1));
  ASSERT_NE(labelled, nullptr);
  EXPECT_EQ(labelled->label_name, "Tea, green");
  EXPECT_EQ(labelled->product.at("price"), "2.49");
  // Its update was pending when the program ended: it will not complete.
  EXPECT_EQ(labelled->update, UpdateState::kFailed);
  const GatewayState* failed_over = state->FindGateway(2);
  ASSERT_NE(failed_over, nullptr);
  ASSERT_EQ(failed_over->failovers.size(), 1u);
  EXPECT_EQ(failed_over->failovers[0].to_usb_id, 0xB0FF);

  // The loaded gateway answers its poll cycle like one just added.
  again.log.Clear();
  PollCycle(again.ctx);
  const std::vector<std::string> status = again.log.Lines(Pane::kPanStatus);
  ASSERT_EQ(status.size(), 2u);
  // The PAN ID 0x0100 is printed in hex without its leading zero.
  EXPECT_EQ(status[0], "Pan:100 OK ");
}

TEST(Store, AVersionOneFileIsMigratedOnOpen) {
  TempDir dir;
  // The folder macro expands to a string literal, which the compiler joins with the file name.
  std::ifstream fixture(SHELVANE_STORE_FIXTURES "/state_v1.sql");
  ASSERT_TRUE(fixture) << "fixture missing";
  std::stringstream sql;
  sql << fixture.rdbuf();
  {
    // The old database is built at the path the store will open, and its connection closes with
    // the block so that the migration does not meet a second open connection.
    Db old = Db::Open(DatabasePath(dir.path()));
    old.Exec(sql.str());
    ASSERT_EQ(SchemaVersionOf(old), 1);
  }
  StoreRig rig(dir.path());
  ASSERT_NE(rig.store, nullptr) << rig.error;
  EXPECT_EQ(SchemaVersionOf(rig.store->db()), kSchemaVersion);
  EXPECT_EQ(IntegrityCheck(rig.store->db()), "ok");
  rig.sim.AttachDongle(0xB001);
  rig.store->Load(rig.ctx, rig.inventory);
  ASSERT_EQ(rig.registry.gateway_tbl_len(), 1);
  EXPECT_EQ(rig.registry.gateway_tbl[0]->node_tbl_len(), 2);
  const auto state = rig.inventory.Snapshot();
  const TagState* tag = state->FindTag(Tag(1));
  ASSERT_NE(tag, nullptr);
  // The version one tag gets an empty label from the migration, while its battery reading and
  // shown frame must come through unchanged.
  EXPECT_EQ(tag->label_name, "");
  EXPECT_EQ(tag->battery_mv, 2950);
  ASSERT_NE(tag->shown, nullptr);
  EXPECT_EQ(Sha256Hex(tag->shown_sha256),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(state->FindTag(Tag(2))->update, UpdateState::kFailed);
  // The new columns work: a label set now survives.
  rig.inventory.SetShopFields(Tag(2), "Bread", {});
  rig.store->CommitStep({}, rig.inventory, rig.now, true);
  const std::vector<AuditEntry> audit = rig.store->AuditLog();
  ASSERT_EQ(audit.size(), 1u);
  EXPECT_EQ(audit[0].caller, "");
  Statement label = rig.store->db().Prepare("SELECT label_name FROM tags WHERE ieee = ?");
  // The key is the address as hex with the most significant byte first, the reverse of the array
  // order: Tag(2) is stored as 02 00 FF EE DD CC BB AA and becomes AABBCCDDEEFF0002.
  label.Bind(1, std::string_view("AABBCCDDEEFF0002"));
  ASSERT_TRUE(label.Step());
  EXPECT_EQ(label.Text(0), "Bread");
}

TEST(Store, ANewerFileIsRefusedNamingBothVersions) {
  TempDir dir;
  {
    Db newer = Db::Open(DatabasePath(dir.path()));
    // The schema version lives in SQLite's user_version, so setting it to 7 is all it takes to
    // pass for a file of a later schema.
    newer.Exec("CREATE TABLE future(x); PRAGMA user_version = 7");
  }
  std::string error;
  // A refusal shows as a null store with the reason in `error`; nothing is thrown.
  EXPECT_EQ(Store::Open(dir.path(), error), nullptr);
  // The 2 is written out here rather than taken from kSchemaVersion, so this text has to change
  // when the schema version is raised.
  EXPECT_NE(error.find("schema version 7, newer than version 2"), std::string::npos) << error;
  // The file is left as it was.
  Db check = Db::Open(DatabasePath(dir.path()));
  EXPECT_EQ(SchemaVersionOf(check), 7);
}

TEST(Store, AuditKeepsActionsAndFactsForTheRetention) {
  TempDir dir;
  StoreRig rig(dir.path());
  ASSERT_NE(rig.store, nullptr) << rig.error;
  const WallMs start = rig.now;
  rig.store->AuditAction(rig.now, "runner", "Add Gateway gw_id=0x0001");
  // Three events go in but only two are audited: NodeSeen is a sighting and leaves no entry. With
  // the action before them that makes three, oldest first.
  rig.Step(
      {GatewayAdded{1, 0x0100, 10, 0xB001}, NodeSeen{1, Tag(1), 1}, DataGivenUp{1, Tag(1), 1, 20}});
  std::vector<AuditEntry> audit = rig.store->AuditLog();
  ASSERT_EQ(audit.size(), 3u);
  EXPECT_EQ(audit[0].caller, "runner");
  EXPECT_EQ(audit[0].what, "Add Gateway gw_id=0x0001");
  EXPECT_EQ(audit[1].caller, "network");
  EXPECT_EQ(audit[1].what, DescribeEvent(GatewayAdded{1, 0x0100, 10, 0xB001}));
  EXPECT_EQ(audit[2].what, DescribeEvent(DataGivenUp{1, Tag(1), 1, 20}));

  // The first three entries are now exactly 90 days old and the new one has no age at all.
  rig.now = start + 90 * kDayMs;
  rig.store->AuditAction(rig.now, "window", "Remove Node");
  EXPECT_EQ(rig.store->PruneAudit(rig.now), 0);  // exactly 90 days: kept
  rig.now += 1;
  // One millisecond past the limit the three old entries go together, while "Remove Node", 1 ms
  // old, stays.
  EXPECT_EQ(rig.store->PruneAudit(rig.now), 3);
  audit = rig.store->AuditLog();
  ASSERT_EQ(audit.size(), 1u);
  EXPECT_EQ(audit[0].what, "Remove Node");
}

}  // namespace
}  // namespace shelvane
