// OK of the gateway dialogs on the simulated shop: what the operator sees,
// what reaches the dongle, and what stays when a field is refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "link/senders.h"
#include "registry/pan_snapshot.h"
#include "sim_shop.h"
#include "ui/dialogs.h"

namespace shelvane {
namespace {

// Each test builds a simulated shop, calls the OK function of a dialog with a struct of field
// texts, and then compares the log, the registry and the dongle. A struct left at its defaults
// carries the initial texts of the dialog. Texts are read first and a refused one gives a single
// "Error Input!"; only then does the operation run and report in its own words. The probe notes
// how many log calls had been made when the dialog hid, which fixes the order of message and
// hiding.
TEST(GatewaySettingDialog, InitialTextsAddGatewayOne) {
  SimShop shop;
  HideProbe probe(shop.log);
  EXPECT_TRUE(GatewaySettingOk(shop.ctx, GatewaySettingFields{}, probe.Hook()));

  ASSERT_EQ(shop.registry.gateway_tbl_len(), 1);
  const GatewayEntry& gateway = *shop.registry.gateway_tbl[0];
  EXPECT_EQ(gateway.gw_id, 1);
  EXPECT_EQ(gateway.pan_id, 1);
  EXPECT_EQ(gateway.channel, 80);
  EXPECT_EQ(gateway.usb_id, 0xCC01);
  const SimPan& pan = shop.Dongle(0xCC01).pan();
  EXPECT_EQ(pan.pan_id, 1);
  EXPECT_EQ(pan.gw_id, 1);
  EXPECT_EQ(pan.channel, 80);
  // The pane shows the frequency and not the channel number: channel 80 is printed as 2400 + 80 =
  // 2480 MHz.
  EXPECT_EQ(shop.log.Lines(Pane::kInteraction),
            (std::vector<std::string>{"Add Gateway Success:", "pan_id: 0001", "gw_id: 0001",
                                      "channel:2480MHz"}));
  // The message first, then the dialog hides.
  EXPECT_EQ(shop.log.Messages(), std::vector<std::string>{"Add Gateway Success!"});
  EXPECT_EQ(probe.hides, 1);
  // The count noted at the hide equals the final count, so nothing was logged after the dialog
  // hid.
  EXPECT_EQ(probe.calls_before_hide, shop.log.calls().size());
  EXPECT_EQ(shop.log.calls().back(), Message("Add Gateway Success!"));
  EXPECT_EQ(shop.registry.second_usb_id, 0);  // not ticked: left as it was
}

TEST(GatewaySettingDialog, CutsChannelToEightAndIdsToSixteenBits) {
  SimShop shop;
  GatewaySettingFields fields;
  // 65538 is 0x10002 and keeps 2 in its low 16 bits; $10005 keeps 5 in the same way. The channel
  // 0x150 is cut to 8 bits, 0x50, which is 80.
  fields.gateway_id = "65538";
  fields.pan_id = "$10005";
  fields.channel = "0x150";  // 336
  EXPECT_TRUE(GatewaySettingOk(shop.ctx, fields));
  ASSERT_EQ(shop.registry.gateway_tbl_len(), 1);
  EXPECT_EQ(shop.registry.gateway_tbl[0]->gw_id, 2);
  EXPECT_EQ(shop.registry.gateway_tbl[0]->pan_id, 5);
  EXPECT_EQ(shop.registry.gateway_tbl[0]->channel, 80);
}

// The second USB ID takes effect even when OK is refused afterwards, so a refused dialog does not
// always leave the registry as it was.
TEST(GatewaySettingDialog, SecondUsbIdIsStoredBeforeTheIntegerFieldsAreChecked) {
  SimShop shop;
  HideProbe probe(shop.log);
  GatewaySettingFields fields;
  // Only the tick is set; the 0xCC02 expected below comes from the initial text of the field.
  fields.second_usb_ticked = true;
  fields.gateway_id = "G";
  EXPECT_FALSE(GatewaySettingOk(shop.ctx, fields, probe.Hook()));
  EXPECT_EQ(shop.registry.second_usb_id, 0xCC02);
  EXPECT_EQ(shop.log.Messages(), std::vector<std::string>{"Error Input!"});
  EXPECT_EQ(shop.registry.gateway_tbl_len(), 0);
  EXPECT_TRUE(shop.Dongle(0xCC01).commands().empty());
  EXPECT_EQ(probe.hides, 0);

  // Also kept when AddGateway then fails.
  fields.gateway_id = "1";
  fields.second_usb_id = "cc07";
  // Four valid digits, so the field is accepted and the operation itself turns it down with its
  // own message instead of "Error Input!".
  fields.usb_id = "DD01";
  EXPECT_FALSE(GatewaySettingOk(shop.ctx, fields));
  EXPECT_EQ(shop.registry.second_usb_id, 0xCC07);
  EXPECT_EQ(shop.log.Messages().back(), " Error USB ID!");
}

// The whole call list is compared and not only the messages, which also rules out a line written
// to a pane. The channel 4294967296 is refused for its range before any cut to 8 bits could turn
// it into 0.
TEST(GatewaySettingDialog, RefusedFieldsCallNothing) {
  const struct {
    const char* name;
    GatewaySettingFields fields;
  } cases[] = {
      {"gateway id with trailing blank", {.gateway_id = "1 "}},
      {"empty pan id", {.pan_id = ""}},
      {"channel too large", {.channel = "4294967296"}},
      {"usb id of three digits", {.usb_id = "CC0"}},
      {"usb id of five digits", {.usb_id = "CC011"}},
      {"usb id not hexadecimal", {.usb_id = "CCO1"}},
      {"ticked second usb id of two digits", {.second_usb_ticked = true, .second_usb_id = "C2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new shop for each row, so that a registry entry or log call of one row cannot hide the
    // outcome of the next.
    SimShop shop;
    EXPECT_FALSE(GatewaySettingOk(shop.ctx, c.fields));
    EXPECT_EQ(shop.log.calls(), std::vector<LogCall>{Message("Error Input!")});
    EXPECT_EQ(shop.registry.gateway_tbl_len(), 0);
    // Holds for the ticked row too: a malformed second USB ID is refused before it is stored.
    EXPECT_EQ(shop.registry.second_usb_id, 0);
    EXPECT_TRUE(shop.Dongle(0xCC01).commands().empty());
  }
}

// 65537 is 0x10001, so its low 16 bits name gateway 1.
TEST(RemoveGatewayDialog, RemovesByTheIdCutToSixteenBits) {
  SimShop shop;
  shop.OpenGateway(1, 1, "CC01");
  HideProbe probe(shop.log);
  EXPECT_TRUE(RemoveGatewayOk(shop.ctx, {.gateway_id = "65537"}, probe.Hook()));
  EXPECT_EQ(shop.registry.gateway_tbl_len(), 0);
  EXPECT_EQ(shop.log.calls().back(), Message("Remove Gateway Success!"));
  EXPECT_EQ(probe.calls_before_hide, shop.log.calls().size());
}

TEST(RemoveGatewayDialog, RefusalsStayOpen) {
  SimShop shop;
  // The initial text is well formed but no gateway is open, so the refusal comes from the
  // operation and names the ID.
  EXPECT_FALSE(RemoveGatewayOk(shop.ctx, RemoveGatewayFields{}));
  EXPECT_EQ(shop.log.Messages(), std::vector<std::string>{"Invalid Gateway ID = 0x0001"});
  shop.log.Clear();
  EXPECT_FALSE(RemoveGatewayOk(shop.ctx, {.gateway_id = "one"}));
  EXPECT_EQ(shop.log.calls(), std::vector<LogCall>{Message("Error Input!")});
}

// 257 is 0x101 and its low byte is 1. This dialog keeps 8 bits of the gateway ID where the remove
// dialog keeps 16, so the same text can name different gateways in the two.
TEST(ChangeChannelDialog, MovesGatewayOneByTheIdCutToEightBits) {
  SimShop shop;
  shop.OpenGateway(1, 1, "CC01");
  HideProbe probe(shop.log);
  EXPECT_TRUE(ChangeChannelOk(shop.ctx, {.gateway_id = "257", .channel = "70"}, probe.Hook()));
  EXPECT_EQ(probe.hides, 1);
  EXPECT_EQ(shop.registry.gateway_tbl[0]->channel, 70);
  EXPECT_EQ(shop.Dongle(0xCC01).pan().channel, 70);
  // Success appears only as lines in the interaction pane; no message box is raised.
  EXPECT_TRUE(shop.log.Messages().empty());
  EXPECT_EQ(shop.log.Lines(Pane::kInteraction),
            (std::vector<std::string>{"Change Channel Success:", "new channel:2470MHz"}));
}

TEST(ChangeChannelDialog, InitialEmptyChannelIsRefused) {
  SimShop shop;
  shop.OpenGateway(1, 1, "CC01");
  // Taken after the gateway is opened, so that commands sent by the opening do not count against
  // the refused dialogs.
  const std::size_t commands = shop.Dongle(0xCC01).commands().size();
  for (const ChangeChannelFields& fields :
       {ChangeChannelFields{}, ChangeChannelFields{.gateway_id = "g1", .channel = "70"}}) {
    shop.log.Clear();
    EXPECT_FALSE(ChangeChannelOk(shop.ctx, fields));
    EXPECT_EQ(shop.log.calls(), std::vector<LogCall>{Message("Error Input!")});
  }
  EXPECT_EQ(shop.Dongle(0xCC01).commands().size(), commands);
  EXPECT_EQ(shop.registry.gateway_tbl[0]->channel, 80);
}

TEST(NodeStatisticDialog, AsksGatewayOneByTheIdCutToEightBits) {
  SimShop shop;
  shop.OpenGateway(1, 1, "CC01");
  HideProbe probe(shop.log);
  EXPECT_TRUE(NodeStatisticOk(shop.ctx, NodeStatisticFields{}, probe.Hook()));
  // 257 is cut to 1, so this second request reaches the same gateway as the first.
  EXPECT_TRUE(NodeStatisticOk(shop.ctx, {.gateway_id = "257"}, probe.Hook()));
  EXPECT_EQ(probe.hides, 2);
  EXPECT_TRUE(shop.log.Messages().empty());
  // The dongle is inspected only after the shop has run, which gives it the time to take the
  // request.
  shop.Run(100);
  EXPECT_EQ(shop.Dongle(0xCC01).commands().back(), EncodeNodeStatistic());

  // 3 survives the cut unchanged and matches no gateway, so the lookup message appears and the
  // dialog reports false.
  EXPECT_FALSE(NodeStatisticOk(shop.ctx, {.gateway_id = "3"}));
  EXPECT_EQ(shop.log.Messages(), std::vector<std::string>{"Can't find a gateway ID = 0x0003"});
  shop.log.Clear();
  EXPECT_FALSE(NodeStatisticOk(shop.ctx, {.gateway_id = ""}));
  EXPECT_EQ(shop.log.calls(), std::vector<LogCall>{Message("Error Input!")});
}

// The PAN IDs 7 and 9 differ from the gateway IDs 1 and 2 on purpose: the text "2" finds the
// second gateway, which shows that the field is matched against gateway IDs. False is returned
// after a successful listing as well, so here the result does not tell success from refusal.
TEST(NodeTblDialog, ListsTheGatewayNamedUnderPanIdAndStaysOpen) {
  SimShop shop;
  shop.OpenGateway(1, 7, "CC01");
  shop.OpenGateway(2, 9, "CC02", 1);
  HideProbe probe(shop.log);
  EXPECT_FALSE(NodeTblOk(shop.ctx, {.pan_id = "2"}, probe.Hook()));
  EXPECT_EQ(probe.hides, 0);
  EXPECT_EQ(shop.log.Lines(Pane::kTable),
            (std::vector<std::string>{"Gateway[0002]'s Node Table is:", "Node Table Length: 0001",
                                      "Node : (0xAABBCCDDEEFF0001 ) Node ID = 0x0001"}));
  // Selecting the last line is the final call, made after the lines are in the pane.
  EXPECT_EQ(shop.log.calls().back(), (LogCall{LogCallKind::kSelectLastLine, Pane::kTable, ""}));

  shop.log.Clear();
  EXPECT_FALSE(NodeTblOk(shop.ctx, NodeTblFields{}));
  EXPECT_EQ(
      shop.log.Lines(Pane::kTable),
      (std::vector<std::string>{"Gateway[0001]'s Node Table is:", "Node Table Length: 0000"}));

  shop.log.Clear();
  EXPECT_FALSE(NodeTblOk(shop.ctx, {.pan_id = "1x"}));
  EXPECT_EQ(shop.log.calls(), std::vector<LogCall>{Message("Error Input!")});
}

}  // namespace
}  // namespace shelvane
