// RecoverPan, the steps that the failover and the Recover PAN dialog share.
#include "operations/recover_pan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "link/dongle_map.h"
#include "registry/pan_snapshot.h"
#include "support/test_context.h"

namespace shelvane {
namespace {

using ::testing::ElementsAre;

constexpr uint16_t kOld = 0xCC01;
constexpr uint16_t kNew = 0xCC02;

class Tape final : public NetworkEvents {
 public:
  void Publish(const NetworkEvent& event) override { texts.push_back(DescribeEvent(event)); }
  std::vector<std::string> texts;
};

class RecoverPanTest : public ::testing::Test {
 protected:
  RecoverPanTest() {
    // The fixture's address makes the folder name differ between fixtures alive at the same time
    // in one process. The folder is not created here.
    dir_ = std::filesystem::temp_directory_path() /
           ("shelvane-recover-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    listened_.settings.snapshot_dir = dir_.string();
    listened_.settings.send_bound_ms = 10;
    // The new dongle needs both rings set up before RecoverPan can send to it.
    t_.usb.Attach(kNew);
    t_.usb.SetRing(kNew, kDownstreamDescriptor, kTestDownstreamRing);
    t_.usb.SetRing(kNew, kUpstreamDescriptor, kTestUpstreamRing);
  }
  // Works for a folder, for the plain file that the last test puts there, and for a path that was
  // never created.
  ~RecoverPanTest() override { std::filesystem::remove_all(dir_); }

  TestContext t_;
  Tape tape_;
  // Shares the registry, USB, log and clock with t_ but publishes to the tape, which is declared
  // earlier so that it exists by now.
  Context listened_{t_.registry, t_.usb, t_.log, t_.clock, t_.ctx.settings, tape_};
  std::filesystem::path dir_;
};

TEST_F(RecoverPanTest, MovesWritesTheSnapshotAndAsksTheNewDongle) {
  GatewayEntry& gateway = t_.AddGateway(1, kOld, 0x1234, 10);
  bool snapshot_before_send = false;
  // The callback must run after the snapshot is written. If it ran earlier, or not at all, the
  // flag would stay false.
  const Recovery recovery = RecoverPan(listened_, gateway, kNew, [&] {
    snapshot_before_send = std::filesystem::exists(SnapshotFilePath(listened_.settings, 1));
  });
  EXPECT_EQ(recovery, Recovery::kSent);
  EXPECT_TRUE(snapshot_before_send);
  EXPECT_EQ(gateway.usb_id, kNew);
  EXPECT_EQ(gateway.usb_handle, t_.usb.HandleOf(kNew));
  EXPECT_TRUE(gateway.recovery_asked);
  EXPECT_THAT(t_.TakeCommands(kNew), ElementsAre(EncodeRecoverPan()));
  EXPECT_THAT(t_.TakeCommands(kOld), ElementsAre());
  EXPECT_THAT(tape_.texts, ElementsAre("gateway failed over gw=0x0001 from=0xCC01 to=0xCC02"));
}

TEST_F(RecoverPanTest, ADongleThatTakesNothingIsTold) {
  GatewayEntry& gateway = t_.AddGateway(1, kOld, 0x1234, 10);
  // Four entries hold at most three frames, since one place stays free, so the indexes 3 and 0
  // leave no room.
  t_.usb.SetRing(kNew, kDownstreamDescriptor, RingSetup{0x8100, 16, 4, 3, 0});  // full
  EXPECT_EQ(RecoverPan(listened_, gateway, kNew), Recovery::kNotTaken);
  // The move to the new dongle is kept even though the command was not taken.
  EXPECT_EQ(gateway.usb_id, kNew);
}

TEST_F(RecoverPanTest, AGatewayRemovedWhileTheSnapshotBoxIsOpenIsNotSentTo) {
  t_.AddGateway(1, kOld, 0x1234, 10);
  // A file where the folder should be: the snapshot cannot be written, and
  // while its box is open a nested handler takes the gateway out.
  std::ofstream(dir_.string()) << "x";
  // Runs inside RecoverPan, at the moment it reports the failed snapshot. RecoverPan must
  // therefore look for the gateway again before it uses the reference it was given.
  t_.log.on_message = [this](std::string_view) {
    UnlinkGateway(t_.registry, *t_.registry.gateway_tbl[0]);
  };
  // Not to be used after the call, since the entry has been unlinked by then. The checks go
  // through the registry instead.
  GatewayEntry& gateway = *t_.registry.gateway_tbl[0];
  EXPECT_EQ(RecoverPan(listened_, gateway, kNew), Recovery::kGatewayGone);
  EXPECT_EQ(t_.registry.gateway_tbl_len(), 0);
  EXPECT_THAT(t_.TakeCommands(kNew), ElementsAre());
  ASSERT_EQ(t_.log.Messages().size(), 1u);
}

}  // namespace
}  // namespace shelvane
