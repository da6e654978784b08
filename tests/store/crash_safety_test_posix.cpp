// A child process admits tags and runs delivery batches on a state folder and
// is killed (SIGKILL) at seeded random moments; after each kill the folder
// must open whole: integrity ok, everything the child reported committed
// present, and no step written in part.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <random>
#include <set>

#include "store/schema.h"
#include "store_rig.h"

namespace shelvane {
namespace {

constexpr int kKills = 24;
constexpr int kBatchWidth = 5;

SharedBytes FrameOf(int tag, int version) {
  return Bytes(std::vector<uint8_t>(2000, static_cast<uint8_t>(tag * 31 + version)));
}

// Runs until killed: step 2k admits tag k, step 2k + 1 delivers to tags
// k - 4 .. k, each delivery counting up the tag's retries. After each commit
// it writes the tag number to `report`.
[[noreturn]] void Child(const std::string& dir, int report) {
  std::string error;
  std::unique_ptr<Store> store = Store::Open(dir, error);
  if (!store) _exit(3);
  WallMs now = 1'700'000'000'000;
  TagInventory inventory([&now] { return now; });
  store->LoadInventory(inventory);
  if (inventory.CurrentGateways().empty()) {
    const NetworkEvent added = GatewayAdded{1, 0x0100, 10, 0xB001};
    inventory.Publish(added);
    store->CommitStep(std::span(&added, 1), inventory, now);
  }
  const int first = static_cast<int>(inventory.Snapshot()->tag_count());
  for (int k = first; k < 250; ++k) {
    now += 20;
    const NetworkEvent admitted =
        NodeAdmitted{1, Tag(static_cast<uint8_t>(k)), static_cast<uint16_t>(k + 1), 1};
    inventory.Publish(admitted);
    store->CommitStep(std::span(&admitted, 1), inventory, now);
    std::vector<NetworkEvent> batch;
    for (int j = std::max(0, k - kBatchWidth + 1); j <= k; ++j) {
      const IeeeAddr ieee = Tag(static_cast<uint8_t>(j));
      const int version = inventory.Current(ieee)->update_retries + 1;
      batch.push_back(DataDelivered{1, ieee, static_cast<uint16_t>(j + 1), ContentKind::kImage,
                                    FrameOf(j, version), version});
      batch.push_back(NodeSeen{1, ieee, static_cast<uint16_t>(j + 1)});
    }
    now += 20;
    for (const NetworkEvent& event : batch) inventory.Publish(event);
    store->CommitStep(batch, inventory, now);
    const int32_t reported = k;
    if (write(report, &reported, sizeof reported) != sizeof reported) _exit(4);
  }
  _exit(0);
}

TEST(CrashSafety, KillsAtRandomMomentsLeaveWholeSteps) {
  TempDir dir;
  std::mt19937 random(20261221);
  std::uniform_int_distribution<int> delay_us(2'000, 60'000);
  int reported_max = -1;
  int kills = 0;
  for (int run = 0; run < kKills; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(fds[0]);
      Child(dir.path(), fds[1]);
    }
    close(fds[1]);
    usleep(static_cast<useconds_t>(delay_us(random)));
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) ++kills;
    int32_t k = 0;
    while (read(fds[0], &k, sizeof k) == sizeof k) reported_max = std::max(reported_max, k);
    close(fds[0]);

    Db db = Db::Open(DatabasePath(dir.path()));
    Statement check = db.Prepare("PRAGMA integrity_check");
    ASSERT_TRUE(check.Step());
    ASSERT_EQ(check.Text(0), "ok");
    // The schema is made in one transaction too: all of it or none.
    if (SchemaVersionOf(db) == 0) {
      Statement objects = db.Prepare("SELECT COUNT(*) FROM sqlite_master");
      ASSERT_TRUE(objects.Step());
      EXPECT_EQ(objects.Int(0), 0);
      EXPECT_EQ(reported_max, -1);
      continue;
    }
    ASSERT_EQ(SchemaVersionOf(db), kSchemaVersion);

    // Every tag the child reported is there, admitted, with its frame.
    std::map<std::string, int64_t> retries;
    Statement tags = db.Prepare(
        "SELECT t.ieee, t.update_retries, t.admitted, f.bytes IS NOT NULL FROM tags t "
        "LEFT JOIN frames f ON f.sha256 = t.shown_sha256");
    while (tags.Step()) {
      retries[tags.Text(0)] = tags.Int(1);
      EXPECT_EQ(tags.Int(2), 1);
      if (tags.Int(1) > 0) {
        EXPECT_EQ(tags.Int(3), 1) << tags.Text(0) << " lost its frame";
      }
    }
    ASSERT_GE(static_cast<int>(retries.size()), reported_max + 1);
    for (int t = 0; t <= reported_max; ++t) {
      EXPECT_EQ(retries.count(AddressDigits(Tag(static_cast<uint8_t>(t)))), 1u) << "tag " << t;
    }
    // Each step's audit lines went in with its rows: one admission line per
    // tag, one delivery line per retry counted in the tag's row.
    std::map<std::string, int64_t> admitted_lines, delivered_lines;
    Statement audit = db.Prepare("SELECT what FROM audit");
    while (audit.Step()) {
      const std::string what = audit.Text(0);
      const std::size_t at = what.find("ieee=");
      if (at == std::string::npos) continue;
      const std::string ieee = what.substr(at + 5, 16);
      if (what.rfind("node admitted", 0) == 0) ++admitted_lines[ieee];
      if (what.rfind("delivered ", 0) == 0) ++delivered_lines[ieee];
    }
    EXPECT_EQ(admitted_lines.size(), retries.size());
    for (const auto& [ieee, count] : retries) {
      EXPECT_EQ(admitted_lines[ieee], 1) << ieee;
      EXPECT_EQ(delivered_lines[ieee], count) << ieee;
    }
  }
  EXPECT_GE(kills, 20);
  EXPECT_GT(reported_max, 0);
}

}  // namespace
}  // namespace shelvane
