// The inventory and the store on the host and the deterministic simulator:
// tag states after admission, a batch with a failure, node data, a failover
// and the give-up bound, then the same folder opened again after a restart.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "host/host.h"
#include "host/options.h"
#include "operations/gateway_operations.h"
#include "operations/node_operations.h"
#include "operations/tag_content_operations.h"
#include "registry/network_changes.h"
#include "sim/simulator.h"
#include "store/program_state.h"
#include "store_rig.h"

namespace shelvane {
namespace {

// Drives a whole program, host and stored state, against simulated dongles and compares what the
// inventory says of each tag with what the simulator holds. Program is one run; the fixture owns
// the folder, the simulator and both clocks, which outlive it, so a second Program on the same
// folder is a restart. A test opens the shop, changes the simulated hardware or queues work with
// Host::Call, lets Run pass the time, and then asks for Tags again to see the result.
constexpr WallMs kStart = 1'700'000'000'000;
constexpr WallMs kDay = 24LL * 60 * 60 * 1000;

// One run of a program on a state folder. The simulator lives on across
// runs: the dongles keep their PANs while the PC restarts.
struct Program {
  Program(Simulator& sim, ManualClock& clock, const std::string& state_dir, WallMs& wall,
          Settings settings = {})
      : host(sim, clock, log, std::move(settings)) {
    host.context().settings.snapshot_dir = state_dir + "/pan";
    std::string error;
    // The state reads the time through a reference to the test's own variable, so a test can jump
    // days ahead by assigning to it.
    state = ProgramState::Open(state_dir, host, "runner", error, [&wall] { return wall; });
    EXPECT_NE(state, nullptr) << error;
  }
  void Run(ManualClock& clock, WallMs& wall, uint32_t ms) {
    // Both clocks move together, and before the tick, so the host's work sees the new time. The
    // time is rounded up to whole steps: 50 ms gives three ticks and 60 ms.
    for (uint32_t t = 0; t < ms; t += 20) {
      clock.Advance(20);
      wall += 20;
      host.Tick();
    }
  }
  std::shared_ptr<const InventoryState> Tags() { return state->inventory().Snapshot(); }

  // The order matters: host is built with log, and state with host. Members are destroyed from the
  // last up, so state goes while the other two still exist.
  RecordingLog log;
  Host host;
  std::unique_ptr<ProgramState> state;
};

class SimStateTest : public ::testing::Test {
 protected:
  SimStateTest() : sim_(Simulator::MakeDefault(clock_, SimMode::kDeterministic)) {}

  // Gateway 1 on the primary dongle with three tags admitted.
  void OpenShop(Program& program) {
    ASSERT_EQ(program.host
                  .Call([](Context& ctx) {
                    return AddGateway(ctx, GatewayId{1}, PanId{0x1234}, 10,
                                      UsbId{kSimPrimaryUsbId});
                  })
                  .status,
              kStatusOk);
    ASSERT_EQ(program.host
                  .Call([](Context& ctx) {
                    // One address and a count stand for three tags, Tag(1) to Tag(3), which get
                    // the node ids 1 to 3.
                    IeeeAddr first = Tag(1);
                    return AddNodes(ctx, 1, first, 3, 1);
                  })
                  .status,
              kStatusOk);
    program.Run(clock_, wall_, 1000);
    ASSERT_EQ(program.host.registry().gateway_tbl[0]->node_tbl_len(), 3);
  }

  TempDir dir_;
  // Declared before sim_, which is built on this clock in the constructor and is destroyed before
  // it.
  ManualClock clock_;
  WallMs wall_ = kStart;
  std::unique_ptr<Simulator> sim_;
};

TEST_F(SimStateTest, TagStatesFollowAdmissionBatchNodeDataAndFailover) {
  Program program(*sim_, clock_, dir_.path(), wall_);
  OpenShop(program);
  auto tags = program.Tags();
  ASSERT_EQ(tags->tag_count(), 3u);
  for (uint8_t n = 1; n <= 3; ++n) {
    const TagState* tag = tags->FindTag(Tag(n));
    ASSERT_NE(tag, nullptr);
    EXPECT_TRUE(tag->admitted);
    EXPECT_EQ(tag->gw_id, 1);
    EXPECT_EQ(tag->node_id, n);
    EXPECT_EQ(tag->update, UpdateState::kNone);
    EXPECT_EQ(tags->Health(*tag, wall_).Ok(), true);
  }

  // Armed before the batch, so the first delivery, the one to tag 1, fails. A retry then succeeds:
  // tag 1 ends as delivered with one retry, tag 2 with none.
  sim_->FindDongle(kSimPrimaryUsbId)->FailNextDeliveries(1);
  ASSERT_EQ(
      program.host.Call([](Context& ctx) { return RefreshTags(ctx, 1, 1, 3, 3, 0, false); }).status,
      kStatusOk);
  program.Run(clock_, wall_, 3000);
  tags = program.Tags();
  const DataRef frame = ImageFrame(program.host.registry(), 3, 1);
  // Copied into a vector so that it can be compared by value with the inventory's frame and the
  // simulated tag's image, and hashed.
  const std::vector<uint8_t> image3(frame.bytes.get(), frame.bytes.get() + frame.size);
  for (uint8_t n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    const TagState* tag = tags->FindTag(Tag(n));
    EXPECT_EQ(tag->update, UpdateState::kDelivered);
    ASSERT_NE(tag->shown, nullptr);
    // The preview is exactly what the simulated tag holds.
    EXPECT_EQ(*tag->shown, image3);
    EXPECT_EQ(*tag->shown, sim_->FindTag(Tag(n))->image);
    EXPECT_EQ(tag->shown_sha256, Sha256Of(image3));
  }
  EXPECT_EQ(tags->FindTag(Tag(1))->update_retries, 1);
  EXPECT_EQ(tags->FindTag(Tag(2))->update_retries, 0);

  // The inventory learns of the voltage only from node data, so a period of 100 is set for the
  // next second and taken back to 0 afterwards. Tag 1 stays at 3000 mV and shows that the reading
  // went to the right tag.
  sim_->FindTag(Tag(2))->battery_mv = 2350;
  sim_->FindDongle(kSimPrimaryUsbId)->SetNodeDataPeriod(100);
  program.Run(clock_, wall_, 1000);
  sim_->FindDongle(kSimPrimaryUsbId)->SetNodeDataPeriod(0);
  tags = program.Tags();
  EXPECT_EQ(tags->FindTag(Tag(2))->battery_mv, 2350);
  EXPECT_EQ(HealthText(tags->Health(*tags->FindTag(Tag(2)), wall_)), "low battery");
  EXPECT_EQ(tags->FindTag(Tag(1))->battery_mv, 3000);

  // The standby has to be named before the primary is detached, so that the gateway has a dongle
  // to move to.
  program.host.Call([](Context& ctx) {
    SetStandbyDongle(ctx.registry, ctx.events, kSimStandbyUsbId);
    return kStatusOk;
  });
  // Run moves the wall time before each tick, so a failover found during it is strictly later than
  // this value.
  const WallMs before_failover = wall_;
  sim_->Detach(kSimPrimaryUsbId);
  program.Run(clock_, wall_, 2000);
  tags = program.Tags();
  const GatewayState* gateway = tags->FindGateway(1);
  ASSERT_NE(gateway, nullptr);
  EXPECT_TRUE(gateway->present);
  EXPECT_EQ(gateway->usb_id, kSimStandbyUsbId);
  ASSERT_EQ(gateway->failovers.size(), 1u);
  EXPECT_GT(gateway->failovers[0].at_ms, before_failover);
  EXPECT_EQ(gateway->failovers[0].from_usb_id, kSimPrimaryUsbId);

  // Silent: seen by nothing for a day.
  EXPECT_TRUE(tags->Health(*tags->FindTag(Tag(3)), wall_ + kDay + 1).silent);

  // The audit log has the runner's actions' facts and the failover.
  std::vector<std::string> facts;
  // Only the text of each entry is kept, so that the matchers below can look for whole lines
  // without knowing their times.
  for (const AuditEntry& entry : program.state->store()->AuditLog()) facts.push_back(entry.what);
  EXPECT_THAT(facts, ::testing::Contains("gateway failed over gw=0x0001 from=0xCC01 to=0xCC02"));
  EXPECT_THAT(facts, ::testing::Contains(
                         "delivery failed gw=0x0001 ieee=AABBCCDDEEFF0001 node=0x0001 retries=1"));
}

TEST_F(SimStateTest, TheSettingOptionsSetHealthAndRetention) {
  ProgramOptions options;
  std::string error;
  const std::vector<std::string> args = {"--silent-after=2", "--low-battery=3100",
                                         "--audit-retention=7", "-"};
  ASSERT_TRUE(ParseProgramOptions(args, options, error)) << error;
  Program program(*sim_, clock_, dir_.path(), wall_, SettingsOf(options));
  OpenShop(program);
  // Every simulated tag reads 3000 mV: low below 3100, not below the default.
  sim_->FindDongle(kSimPrimaryUsbId)->SetNodeDataPeriod(100);
  program.Run(clock_, wall_, 1000);
  sim_->FindDongle(kSimPrimaryUsbId)->SetNodeDataPeriod(0);
  auto tags = program.Tags();
  const TagState* tag = tags->FindTag(Tag(1));
  ASSERT_NE(tag, nullptr);
  ASSERT_EQ(tag->battery_mv, 3000);
  EXPECT_EQ(HealthText(tags->Health(*tag, wall_)), "low battery");
  // The same tag under the default settings is in order, so the verdict above comes from the
  // options and not from the tag.
  EXPECT_TRUE(HealthOf(*tag, wall_, HealthSettings{}).Ok());

  // Silent after two hours instead of a day.
  const WallMs later = tag->last_seen_ms + 2 * 60 * 60 * 1000 + 1;
  EXPECT_EQ(HealthText(tags->Health(*tag, later)), "silent, low battery");
  EXPECT_FALSE(HealthOf(*tag, later, HealthSettings{}).silent);

  // Audit lines older than seven days go with the next hourly pruning.
  Store& store = *program.state->store();
  ASSERT_FALSE(store.AuditLog().empty());
  const WallMs first = store.AuditLog().front().at_ms;
  // Seven days and an hour after the first line, which puts that line past the retention and makes
  // the hourly pruning due. Only the wall time jumps; the host's clock goes on from where it was.
  wall_ = first + 7 * kDay + 60 * 60 * 1000;
  // Logged at the new time, so this line must outlive the pruning that removes the old ones.
  program.state->Action("after a week");
  program.Run(clock_, wall_, 20);
  for (const AuditEntry& entry : store.AuditLog()) {
    // The 20 covers a pruning done before Run moved the wall time on by its one step of 20 ms.
    EXPECT_GE(entry.at_ms, wall_ - 7 * kDay - 20) << entry.what;
  }
  EXPECT_EQ(store.AuditLog().back().what, "after a week");
}

TEST_F(SimStateTest, ANodeGivenUpShowsAsGivenUp) {
  Program program(*sim_, clock_, dir_.path(), wall_);
  OpenShop(program);
  // Done after OpenShop, so the tag is admitted normally and drops out only for the batch.
  sim_->FindTag(Tag(2))->everywhere = false;  // gone out of range
  sim_->FindTag(Tag(2))->in_range_of.clear();
  ASSERT_EQ(
      program.host.Call([](Context& ctx) { return RefreshTags(ctx, 1, 1, 3, 3, 0, false); }).status,
      kStatusOk);
  // A minute instead of the three seconds used for other batches, which leaves time for the
  // retries to tag 2 to run out.
  program.Run(clock_, wall_, 60000);
  const auto tags = program.Tags();
  const TagState* gone = tags->FindTag(Tag(2));
  ASSERT_NE(gone, nullptr);
  EXPECT_EQ(gone->update, UpdateState::kGivenUp);
  EXPECT_EQ(HealthText(tags->Health(*gone, wall_)), "given up");
  // One lost tag must not keep the others from getting their image.
  EXPECT_EQ(tags->FindTag(Tag(1))->update, UpdateState::kDelivered);
}

TEST_F(SimStateTest, ARestartBringsBackTablesAndTagStates) {
  // Kept by value outside the block, because the first program and its inventory are gone when the
  // comparison is made.
  std::vector<uint8_t> shown;
  {
    // The block ends this run before the next begins, since a state folder can be held by one
    // program at a time. The simulator and both clocks carry on.
    Program first(*sim_, clock_, dir_.path(), wall_);
    OpenShop(first);
    ASSERT_EQ(
        first.host.Call([](Context& ctx) { return RefreshTags(ctx, 1, 1, 3, 3, 0, false); }).status,
        kStatusOk);
    first.Run(clock_, wall_, 3000);
    shown = *first.Tags()->FindTag(Tag(3))->shown;
  }
  Program second(*sim_, clock_, dir_.path(), wall_);
  Registry& registry = second.host.registry();
  // No Run comes before these checks, so the tables can only have come from opening the folder.
  ASSERT_EQ(registry.gateway_tbl_len(), 1);
  ASSERT_EQ(registry.gateway_tbl[0]->node_tbl_len(), 3);
  EXPECT_EQ(registry.gateway_tbl[0]->node_tbl[2]->ieee_addr, Tag(3));
  const auto tags = second.Tags();
  ASSERT_NE(tags->FindTag(Tag(3))->shown, nullptr);
  EXPECT_EQ(*tags->FindTag(Tag(3))->shown, shown);
  EXPECT_EQ(tags->FindTag(Tag(3))->update, UpdateState::kDelivered);

  // The reloaded tables work: a new batch reaches the tags.
  second.log.Clear();
  ASSERT_EQ(
      second.host.Call([](Context& ctx) { return RefreshTags(ctx, 1, 1, 3, 4, 0, false); }).status,
      kStatusOk);
  second.Run(clock_, wall_, 3000);
  EXPECT_THAT(second.log.Lines(Pane::kInteraction),
              ::testing::Contains(::testing::StartsWith("All nodes have been updated")));
  // The second batch asks for 4 where the first asked for 3, so the frame shown has to change.
  EXPECT_NE(*second.Tags()->FindTag(Tag(3))->shown, shown);
}

TEST_F(SimStateTest, WithoutAFolderTheStateIsInMemoryAndANamedFolderIsOpenedOnce) {
  RecordingLog log;
  Host in_memory(*sim_, clock_, log);
  std::string error;
  const auto unnamed = ProgramState::Make("", in_memory, "runner", error);
  ASSERT_NE(unnamed, nullptr);
  // State held in memory has no store, so a caller must check store() for null before using it.
  EXPECT_EQ(unnamed->store(), nullptr);
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));

  Host first(*sim_, clock_, log);
  // Stays alive to the end of the test and so holds the folder while the second host tries it.
  const auto opened = ProgramState::Make(dir_.path(), first, "runner", error);
  ASSERT_NE(opened, nullptr) << error;
  EXPECT_NE(opened->store(), nullptr);
  EXPECT_TRUE(std::filesystem::exists(dir_.Sub("shelvane.db")));

  // The folder is held by the first program.
  Host second(*sim_, clock_, log);
  // A folder in use is reported by a null result and the error text, not by an exception.
  EXPECT_EQ(ProgramState::Make(dir_.path(), second, "runner", error), nullptr);
  EXPECT_EQ(error, "the state folder " + dir_.path() + " is in use by another program");
}

}  // namespace
}  // namespace shelvane
