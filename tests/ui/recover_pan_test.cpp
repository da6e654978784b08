// OK of "Recover Pan Info": moving a gateway to another dongle and restoring
// its PAN there.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "link/command_frames.h"
#include "registry/pan_snapshot.h"
#include "sim_shop.h"
#include "ui/dialogs.h"

namespace shelvane {
namespace {

namespace fs = std::filesystem;

// OK looks up the gateway by the whole number typed, then reads the USB ID, points the registry
// entry at that dongle and starts the recovery. The entry and the snapshot file are in place when
// OK returns; the PAN itself appears on the dongle while the shop runs. The field called PAN ID is
// matched against gateway IDs, so "1" finds a gateway whose PAN ID is 0x0042.
TEST(RecoverPanDialog, MovesTheGatewayAndRestoresItsPanOnTheNewDongle) {
  SimShop shop;
  GatewayEntry& gateway = shop.OpenGateway(1, 0x0042, "CC01", 2);
  HideProbe probe(shop.log);
  EXPECT_TRUE(RecoverPanOk(shop.ctx, {.pan_id = "1", .usb_id = "cc02"}, probe.Hook()));

  EXPECT_EQ(gateway.usb_id, 0xCC02);
  EXPECT_EQ(gateway.usb_handle, shop.Dongle(0xCC02).handle());
  EXPECT_EQ(fs::file_size(SnapshotFilePath(shop.ctx.settings, 1)), kPanSnapshotSize);
  EXPECT_EQ(probe.hides, 1);
  EXPECT_TRUE(shop.log.Messages().empty());  // no message reports success

  shop.Run(2000);
  const SimPan& restored = shop.Dongle(0xCC02).pan();
  EXPECT_EQ(restored.pan_id, 0x0042);
  EXPECT_EQ(restored.gw_id, 1);
  EXPECT_EQ(restored.channel, 80);
  ASSERT_EQ(restored.nodes.size(), 2u);
  EXPECT_EQ(restored.nodes[0].ieee_addr, gateway.node_tbl[0]->ieee_addr);
  EXPECT_EQ(restored.nodes[1].ieee_addr, gateway.node_tbl[1]->ieee_addr);
}

TEST(RecoverPanDialog, InitialTextsRestoreGatewayOneOnItsOwnDongle) {
  SimShop shop;
  GatewayEntry& gateway = shop.OpenGateway(1, 3, "CC01", 1);
  // Marks where the commands of the opening end, so that only those of the recovery are compared
  // below.
  const std::size_t commands = shop.Dongle(0xCC01).commands().size();
  EXPECT_TRUE(RecoverPanOk(shop.ctx, RecoverPanFields{}));
  EXPECT_TRUE(shop.log.Messages().empty());
  EXPECT_EQ(gateway.usb_id, 0xCC01);
  EXPECT_EQ(gateway.usb_handle, shop.Dongle(0xCC01).handle());
  shop.Run(1000);
  // The recover command, then the snapshot the gateway asked for.
  const std::vector<CommandFrame>& sent = shop.Dongle(0xCC01).commands();
  // Exactly two commands and in this order: the PAN data goes out only in answer to the request
  // that the recover command brings about.
  EXPECT_EQ(
      std::vector<CommandFrame>(sent.begin() + static_cast<std::ptrdiff_t>(commands), sent.end()),
      (std::vector<CommandFrame>{EncodeRecoverPan(), EncodeRecoverPanData()}));
  EXPECT_EQ(shop.Dongle(0xCC01).pan().pan_id, 3);
}

// No cut is made before this lookup, unlike in the remove dialog: 65537 stays 0x10001 and misses
// gateway 1. The value is printed as 32 bits, so -1 shows as 0xFFFFFFFF.
TEST(RecoverPanDialog, IdThatMatchesNoGatewayChangesNothing) {
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"5", "Can't find a gateway, ID = 0x0005"},
      // Compared whole: 65537 does not reach gateway 1.
      {"65537", "Can't find a gateway, ID = 0x10001"},
      {"-1", "Can't find a gateway, ID = 0xFFFFFFFF"},
      {"1 ", "Error Input!"},
      {"", "Error Input!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("text \"" + c.text + "\"");
    SimShop shop;
    GatewayEntry& gateway = shop.OpenGateway(1, 1, "CC01");
    // Kept to show that a refusal leaves the link to the old dongle as it was, with the handle as
    // well as the USB ID unchanged.
    const uint32_t handle = gateway.usb_handle;
    HideProbe probe(shop.log);
    EXPECT_FALSE(RecoverPanOk(shop.ctx, {.pan_id = c.text, .usb_id = "CC02"}, probe.Hook()));
    EXPECT_EQ(shop.log.calls(), std::vector<LogCall>{Message(c.message)});
    EXPECT_EQ(probe.hides, 0);
    EXPECT_EQ(gateway.usb_id, 0xCC01);
    EXPECT_EQ(gateway.usb_handle, handle);
    EXPECT_FALSE(fs::exists(SnapshotFilePath(shop.ctx.settings, 1)));
    EXPECT_TRUE(shop.Dongle(0xCC02).commands().empty());
  }
}

TEST(RecoverPanDialog, MalformedUsbIdIsRefusedAfterTheLookup) {
  SimShop shop;
  GatewayEntry& gateway = shop.OpenGateway(1, 1, "CC01");
  // Both texts are unusable here, and the message is about the gateway, which shows that the
  // lookup comes first.
  EXPECT_FALSE(RecoverPanOk(shop.ctx, {.pan_id = "7", .usb_id = "CC0"}));
  EXPECT_EQ(shop.log.Messages(), std::vector<std::string>{"Can't find a gateway, ID = 0x0007"});
  shop.log.Clear();
  EXPECT_FALSE(RecoverPanOk(shop.ctx, {.pan_id = "1", .usb_id = "CC0"}));
  EXPECT_EQ(shop.log.calls(), std::vector<LogCall>{Message("Error Input!")});
  // Even with the gateway found, a malformed USB ID stops OK before the entry is moved or a
  // snapshot is written.
  EXPECT_EQ(gateway.usb_id, 0xCC01);
  EXPECT_FALSE(fs::exists(SnapshotFilePath(shop.ctx.settings, 1)));
}

// DD01 is well formed, so OK goes through and returns true although no dongle answers. The entry
// keeps the new USB ID with handle 0 and is not moved back, and the snapshot file remains.
TEST(RecoverPanDialog, AbsentDongleIsToldAfterTheDialogHid) {
  SimShop shop;
  GatewayEntry& gateway = shop.OpenGateway(1, 1, "CC01");
  HideProbe probe(shop.log);
  EXPECT_TRUE(RecoverPanOk(shop.ctx, {.pan_id = "1", .usb_id = "DD01"}, probe.Hook()));
  EXPECT_EQ(gateway.usb_id, 0xDD01);
  EXPECT_EQ(gateway.usb_handle, 0u);
  EXPECT_TRUE(fs::exists(SnapshotFilePath(shop.ctx.settings, 1)));
  EXPECT_EQ(probe.hides, 1);
  // Exactly one call follows the hide, the message that the gateway does not answer.
  EXPECT_EQ(shop.log.calls().size(), probe.calls_before_hide + 1);
  EXPECT_EQ(shop.log.calls().back(), Message("Gateway(0x0001) does not answer!"));
}

}  // namespace
}  // namespace shelvane
