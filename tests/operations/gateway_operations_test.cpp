// Gateway operations end to end on the simulated dongles: what the operator
// is told, what the dongle was sent and what the Gateway Table holds.
#include "operations/gateway_operations.h"

#include <gtest/gtest.h>

#include "link/senders.h"
#include "operations/listings.h"
#include "operations/node_operations.h"
#include "ops_shop.h"

namespace shelvane {
namespace {

using Lines = std::vector<std::string>;
using Codes = std::vector<uint8_t>;

// Runs the gateway operations against simulated dongles and compares three views of each result:
// the operator's log, the frames the dongle received and the gateway table. Each test builds its
// own OpsShop, opens gateways through it, may make a dongle refuse, stall or fall silent, then
// calls one operation and checks its status. Failures must leave the table and the stored channel
// as they were. The tests also keep apart a gateway that refuses or does not reply from one whose
// ring takes no command, because the operator is told different things.
std::vector<uint16_t> GatewayIds(const Registry& registry) {
  std::vector<uint16_t> ids;
  for (const auto& gateway : registry.gateway_tbl) ids.push_back(gateway->gw_id);
  return ids;
}

TEST(AddGateway, SetsTheDongleAndLogsTheFrequency) {
  struct Case {
    uint8_t channel;
    const char* frequency_line;
  };
  // The frequency is 2400 MHz plus the channel number, so 80 gives 2480. The value 200 is accepted
  // as well and gives 2600.
  const Case cases[] = {{0, "channel:2400MHz"}, {80, "channel:2480MHz"}, {200, "channel:2600MHz"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.channel));
    OpsShop shop;
    // A failed ASSERT ends the test here, before the table and frame lookups below that rely on a
    // successful add.
    ASSERT_EQ(
        AddGateway(shop.ctx, GatewayId{0x0102}, PanId{0xABCD}, c.channel, UsbId{kSimPrimaryUsbId}),
        kStatusOk);

    EXPECT_EQ(shop.log.Lines(Pane::kInteraction),
              (Lines{"Add Gateway Success:", "pan_id: ABCD", "gw_id: 0102", c.frequency_line}));
    EXPECT_TRUE(shop.log.Messages().empty());
    ASSERT_EQ(shop.registry.gateway_tbl_len(), 1);
    const GatewayEntry& entry = *shop.registry.gateway_tbl[0];
    EXPECT_EQ(entry.gw_id, 0x0102);
    EXPECT_EQ(entry.pan_id, 0xABCD);
    EXPECT_EQ(entry.channel, c.channel);
    EXPECT_EQ(entry.usb_id, kSimPrimaryUsbId);
    EXPECT_NE(entry.usb_handle, 0u);
    EXPECT_EQ(entry.node_tbl_len(), 0);

    const std::vector<CommandFrame>& frames = shop.Commands(kSimPrimaryUsbId);
    // The order of the three frames is part of the check: PAN ID, gateway ID, then channel.
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0], EncodeSetPanId(0xABCD));
    EXPECT_EQ(frames[1], EncodeSetGwId(0x0102));
    EXPECT_EQ(frames[2], EncodeSetChannel(c.channel));
    // The frames show what was sent, while this shows that the dongle took over the values.
    EXPECT_EQ(shop.Dongle(kSimPrimaryUsbId).pan(), (SimPan{0xABCD, 0x0102, c.channel, 0, {}}));
  }
}

TEST(AddGateway, FailuresLeaveTheTableAsItWas) {
  struct Case {
    const char* name;
    uint16_t usb_id;
    int refuse_code;  // a parameter the dongle refuses, 0 for none
    bool mute;        // the dongle answers nothing
    Lines messages;
    Codes sent;
  };
  // A refused PAN ID or gateway ID gives two messages, one from the parameter step and one from
  // the operation. A refused channel gives just the second. With an unknown USB ID no command is
  // sent at all.
  const Case cases[] = {
      {"no such dongle", 0xBEEF, 0, false, {" Error USB ID!"}, {}},
      {"PAN ID refused",
       kSimPrimaryUsbId,
       GW_CMD_SET_PAN_ID,
       false,
       {"log", "Add Gateway Error!"},
       {GW_CMD_SET_PAN_ID}},
      {"gateway ID refused",
       kSimPrimaryUsbId,
       GW_CMD_SET_GW_ID,
       false,
       {"log1", "Add Gateway Error!"},
       {GW_CMD_SET_PAN_ID, GW_CMD_SET_GW_ID}},
      {"channel refused",
       kSimPrimaryUsbId,
       GW_CMD_SET_CHANNEL,
       false,
       {"Add Gateway Error!"},
       {GW_CMD_SET_PAN_ID, GW_CMD_SET_GW_ID, GW_CMD_SET_CHANNEL}},
      {"no reply at all",
       kSimPrimaryUsbId,
       0,
       true,
       {"log", "Add Gateway Error!"},
       {GW_CMD_SET_PAN_ID}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpsShop shop;
    // An unrelated gateway on the other dongle is in the table beforehand, so the test would
    // notice a failed add that removed or replaced an entry as well as one that left its own
    // behind.
    shop.OpenGateway(7, 0x0007, kSimStandbyUsbId);
    SimDongle& dongle = shop.Dongle(kSimPrimaryUsbId);
    if (c.refuse_code != 0) dongle.RefuseParameter(static_cast<CommandCode>(c.refuse_code), true);
    // Commands still reach a mute dongle but no reply comes back, so the handshake ends after the
    // PAN ID.
    dongle.StallUpstream(c.mute);

    EXPECT_EQ(AddGateway(shop.ctx, GatewayId{1}, PanId{0x1234}, 10, UsbId{c.usb_id}),
              kStatusDongle);

    EXPECT_EQ(shop.log.Messages(), c.messages);
    EXPECT_TRUE(shop.log.Lines(Pane::kInteraction).empty());
    EXPECT_EQ(GatewayIds(shop.registry), (std::vector<uint16_t>{7}));
    EXPECT_EQ(shop.CommandCodes(kSimPrimaryUsbId), c.sent);
  }
}

// A dongle whose command ring never has room takes no handshake step: the
// gateway does not answer, and nothing reaches it.
TEST(AddGateway, ARingWithoutRoomMeansTheGatewayDoesNotAnswer) {
  OpsShop shop;
  RingGeometry no_room;
  // With one slot the next write index is (0 + 1) % 1 = 0, which equals the read index even when
  // nothing has been written.
  no_room.downstream_depth = 1;  // one slot: always full
  shop.sim->AttachDongle(0xD001, no_room);

  EXPECT_EQ(AddGateway(shop.ctx, GatewayId{1}, PanId{0x1234}, 10, UsbId{0xD001}), kStatusDongle);

  // This is the sole message: "Add Gateway Error!" is kept for a gateway that took a command and
  // then refused or ignored it.
  EXPECT_EQ(shop.log.Messages(), (Lines{"Gateway(0x0001) does not answer!"}));
  EXPECT_EQ(shop.registry.gateway_tbl_len(), 0);
  EXPECT_TRUE(shop.Commands(0xD001).empty());
  EXPECT_EQ(shop.Dongle(0xD001).pan(), SimPan{});
}

// Adding does not check for an ID already in use. Lookup and removal both work on the earliest
// entry, so the second one becomes reachable once the first is gone.
TEST(AddGateway, TheSameIdTwiceGivesTwoEntriesAndRemovalTakesTheFirst) {
  OpsShop shop;
  ASSERT_EQ(AddGateway(shop.ctx, GatewayId{1}, PanId{0x0001}, 10, UsbId{kSimPrimaryUsbId}),
            kStatusOk);
  ASSERT_EQ(AddGateway(shop.ctx, GatewayId{1}, PanId{0x0002}, 20, UsbId{kSimStandbyUsbId}),
            kStatusOk);
  EXPECT_EQ(shop.registry.gateway_tbl_len(), 2);
  EXPECT_EQ(FindGateway(shop.registry, 1)->usb_id, kSimPrimaryUsbId);

  ASSERT_EQ(RemoveGateway(shop.ctx, 1), kStatusOk);
  ASSERT_EQ(shop.registry.gateway_tbl_len(), 1);
  EXPECT_EQ(shop.registry.gateway_tbl[0]->usb_id, kSimStandbyUsbId);
  ASSERT_EQ(RemoveGateway(shop.ctx, 1), kStatusOk);
  EXPECT_EQ(shop.registry.gateway_tbl_len(), 0);
  EXPECT_EQ(RemoveGateway(shop.ctx, 1), kStatusNoGateway);
}

TEST(RemoveGateway, AnyPositionLeavesTheOthersInOrder) {
  struct Case {
    uint16_t removed;
    std::vector<uint16_t> left;
    const char* pan_line;
    Lines listing;
  };
  // The cases remove the first, the middle and the last of three entries, so a slip in closing the
  // gap would show in the order of the remaining two.
  const Case cases[] = {
      {1,
       {2, 3},
       "pan_id: 0A00",
       {"Gateway Table Length: 2", "Gateway :  pan_id=0x0B00 gw_id=0x0002 channel=2410MHz",
        "Gateway :  pan_id=0x0C00 gw_id=0x0003 channel=2410MHz"}},
      {2,
       {1, 3},
       "pan_id: 0B00",
       {"Gateway Table Length: 2", "Gateway :  pan_id=0x0A00 gw_id=0x0001 channel=2410MHz",
        "Gateway :  pan_id=0x0C00 gw_id=0x0003 channel=2410MHz"}},
      {3,
       {1, 2},
       "pan_id: 0C00",
       {"Gateway Table Length: 2", "Gateway :  pan_id=0x0A00 gw_id=0x0001 channel=2410MHz",
        "Gateway :  pan_id=0x0B00 gw_id=0x0002 channel=2410MHz"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.removed);
    OpsShop shop;
    shop.sim->AttachDongle(0xCC03);
    shop.OpenGateway(1, 0x0A00, kSimPrimaryUsbId);
    shop.OpenGateway(2, 0x0B00, kSimStandbyUsbId);
    shop.OpenGateway(3, 0x0C00, 0xCC03);
    // Counted before the removal, so that frames sent while the gateways were opened do not
    // matter.
    const std::size_t sent = shop.Commands(kSimPrimaryUsbId).size() +
                             shop.Commands(kSimStandbyUsbId).size() + shop.Commands(0xCC03).size();

    ASSERT_EQ(RemoveGateway(shop.ctx, c.removed), kStatusOk);

    EXPECT_EQ(GatewayIds(shop.registry), c.left);
    // The prefix of three zeros gives the right four digits because the IDs in this table are
    // single digits.
    EXPECT_EQ(shop.log.Lines(Pane::kInteraction),
              (Lines{"Remove Gateway Success:", c.pan_line,
                     "gw_id: 000" + std::to_string(c.removed), "channel:2410MHz"}));
    // Removal is the host's business only: the dongle hears nothing.
    EXPECT_EQ(shop.Commands(kSimPrimaryUsbId).size() + shop.Commands(kSimStandbyUsbId).size() +
                  shop.Commands(0xCC03).size(),
              sent);
    ListGatewayTable(shop.ctx);
    EXPECT_EQ(shop.log.Lines(Pane::kTable), c.listing);
  }
}

TEST(RemoveGateway, RefusesAMissingGatewayAndOneWithNodes) {
  OpsShop shop;
  EXPECT_EQ(RemoveGateway(shop.ctx, 1), kStatusNoGateway);
  EXPECT_EQ(shop.log.Messages(), (Lines{"Invalid Gateway ID = 0x0001"}));

  shop.OpenGateway(1, 0x0001, kSimPrimaryUsbId, 1);
  // A gateway that still has nodes is refused with its own status, and both the entry and its node
  // stay. Once the node has been removed, the same call succeeds.
  EXPECT_EQ(RemoveGateway(shop.ctx, 1), kStatusNodesLeft);
  EXPECT_EQ(shop.log.Messages(), (Lines{"Node Table is not empty ID = 0x0001"}));
  EXPECT_EQ(shop.registry.gateway_tbl_len(), 1);
  EXPECT_EQ(shop.registry.gateway_tbl[0]->node_tbl_len(), 1);
  EXPECT_TRUE(shop.log.Lines(Pane::kInteraction).empty());

  ASSERT_EQ(RemoveNodes(shop.ctx, 1, 1, 1), kStatusOk);
  EXPECT_EQ(RemoveGateway(shop.ctx, 1), kStatusOk);
  EXPECT_EQ(shop.registry.gateway_tbl_len(), 0);
}

TEST(ChangeChannel, StoresTheChannelTheGatewayAccepted) {
  OpsShop shop;
  GatewayEntry& gateway = shop.OpenGateway(1, 0x0001, kSimPrimaryUsbId);
  ASSERT_EQ(ChangeChannel(shop.ctx, GatewayId{1}, 80), kStatusOk);
  // The reference from OpenGateway points at the table's entry, so this reads the stored channel,
  // while the next line reads the one in the dongle.
  EXPECT_EQ(gateway.channel, 80);
  EXPECT_EQ(shop.Dongle(kSimPrimaryUsbId).pan().channel, 80);
  EXPECT_EQ(shop.Commands(kSimPrimaryUsbId).back(), EncodeSetChannel(80));
  EXPECT_EQ(shop.log.Lines(Pane::kInteraction),
            (Lines{"Change Channel Success:", "new channel:2480MHz"}));
  EXPECT_TRUE(shop.log.Messages().empty());
}

TEST(ChangeChannel, RefusalsAndMissingGateways) {
  struct Case {
    const char* name;
    uint16_t gw_id;  // of the one gateway
    uint8_t gw_byte;
    bool refuse;
    bool mute;
    const char* message;
    int status;
    bool sent;
  };
  // A refusal and a missing reply look the same to the operator, with one message and one status.
  // In both cases the frame was sent, whereas an unknown gateway is found out before anything goes
  // to the dongle.
  const Case cases[] = {
      {"refused", 1, 1, true, false, "Change Channel Error!", kStatusDongle, true},
      {"no reply", 1, 1, false, true, "Change Channel Error!", kStatusDongle, true},
      {"no such gateway", 1, 7, false, false, "Can't find a gateway ID = 0x0007", kStatusNoGateway,
       false},
      // The byte is compared with the whole 16-bit ID, never with its low byte.
      {"gw_id above 255", 0x0101, 0x01, false, false, "Can't find a gateway ID = 0x0001",
       kStatusNoGateway, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpsShop shop;
    GatewayEntry& gateway = shop.OpenGateway(c.gw_id, 0x0001, kSimPrimaryUsbId);
    shop.Dongle(kSimPrimaryUsbId).RefuseParameter(GW_CMD_SET_CHANNEL, c.refuse);
    shop.Dongle(kSimPrimaryUsbId).StallUpstream(c.mute);
    const std::size_t before = shop.Commands(kSimPrimaryUsbId).size();

    EXPECT_EQ(ChangeChannel(shop.ctx, GatewayId{c.gw_byte}, 30), c.status);

    EXPECT_EQ(shop.log.Messages(), (Lines{c.message}));
    // The channel 10 comes from OpenGateway. The requested 30 may be stored only after the gateway
    // has accepted it.
    EXPECT_EQ(gateway.channel, 10);
    EXPECT_TRUE(shop.log.Lines(Pane::kInteraction).empty());
    EXPECT_EQ(shop.Commands(kSimPrimaryUsbId).size(), before + (c.sent ? 1 : 0));
  }
}

TEST(ChangeChannel, ARingWithoutRoomMeansTheGatewayDoesNotAnswer) {
  OpsShop shop;
  GatewayEntry& gateway = shop.OpenGateway(1, 0x0001, kSimPrimaryUsbId);
  SimDongle& dongle = shop.Dongle(kSimPrimaryUsbId);
  dongle.StallDownstream(true);
  // Seven frames fill the eight slots of the ring that the firmware no longer empties.
  for (int i = 0; i < 7; ++i) ASSERT_TRUE(SendFrame(shop.ctx, gateway, EncodeSetChannel(40)));
  // The eighth frame would move the write index onto the read index. This confirms that the ring
  // is full before the operation under test is called.
  ASSERT_FALSE(SendFrame(shop.ctx, gateway, EncodeSetChannel(40)));
  shop.log.Clear();

  EXPECT_EQ(ChangeChannel(shop.ctx, GatewayId{1}, 30), kStatusDongle);

  // A command that could not be placed is reported by naming the gateway, not as "Change Channel
  // Error!", which means the command was placed but not accepted.
  EXPECT_EQ(shop.log.Messages(), (Lines{"Gateway(0x0001) does not answer!"}));
  EXPECT_EQ(gateway.channel, 10);
  EXPECT_TRUE(shop.log.Lines(Pane::kInteraction).empty());
}

TEST(ChangeChannel, TheByteReachesTheGatewayWithThatSixteenBitId) {
  OpsShop shop;
  // The gateway 0x0101 is opened first, so a search that compared low bytes would stop at it
  // before reaching 0x0001.
  GatewayEntry& wide = shop.OpenGateway(0x0101, 0x0001, kSimPrimaryUsbId);
  GatewayEntry& narrow = shop.OpenGateway(0x0001, 0x0002, kSimStandbyUsbId);
  ASSERT_EQ(ChangeChannel(shop.ctx, GatewayId{1}, 55), kStatusOk);
  EXPECT_EQ(narrow.channel, 55);
  EXPECT_EQ(wide.channel, 10);
  EXPECT_EQ(shop.Dongle(kSimStandbyUsbId).pan().channel, 55);
  EXPECT_EQ(shop.Dongle(kSimPrimaryUsbId).pan().channel, 10);
}

TEST(RequestNodeStatistic, ReturnsBeforeTheAnswerArrives) {
  OpsShop shop;
  GatewayEntry& gateway = shop.OpenGateway(1, 0x0001, kSimPrimaryUsbId, 2);
  shop.Dongle(kSimPrimaryUsbId).SetNodeStatistic(2, 0x42);

  ASSERT_EQ(RequestNodeStatistic(shop.ctx, 1), kStatusOk);
  EXPECT_EQ(shop.Commands(kSimPrimaryUsbId).back(), EncodeNodeStatistic());
  // The call just places the request. The node keeps its old value 0 until polling has picked up
  // the dongle's answer.
  EXPECT_EQ(gateway.node_tbl[1]->statistic, 0);
  EXPECT_TRUE(shop.log.calls().empty());

  // The statistic set for node 2 arrives in the second table entry, so the answer is matched to
  // the right node.
  shop.Polls(3);
  EXPECT_EQ(gateway.node_tbl[1]->statistic, 0x42);
}

TEST(RequestNodeStatistic, MissingOrSilentGateway) {
  OpsShop shop;
  const GatewayEntry& gateway = shop.OpenGateway(1, 0x0001, kSimPrimaryUsbId);
  // This operation reports an unknown gateway with kStatusNoGatewayAlt, where RemoveGateway and
  // ChangeChannel use kStatusNoGateway. A caller that tests for one of them must know which
  // operation it called.
  EXPECT_EQ(RequestNodeStatistic(shop.ctx, 9), kStatusNoGatewayAlt);
  EXPECT_EQ(shop.log.Messages(), (Lines{"Can't find a gateway ID = 0x0009"}));

  shop.log.Clear();
  shop.JamDownstream(gateway, 0);
  // With the downstream ring jammed the request cannot be placed, so the failure is known at once
  // and does not depend on a later poll.
  EXPECT_EQ(RequestNodeStatistic(shop.ctx, 1), kStatusDongle);
  EXPECT_EQ(shop.log.Messages(), (Lines{"Gateway(0x0001) does not answer!"}));
}

}  // namespace
}  // namespace shelvane
