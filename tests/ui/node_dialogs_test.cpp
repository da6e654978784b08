// OK of the node and customised-data dialogs on the simulated shop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/command_frames.h"
#include "registry/registry.h"
#include "sim_shop.h"
#include "ui/dialogs.h"

namespace shelvane {
namespace {

// The dialogs here act on tags, so a result often shows in two steps: the log and the command at
// once, the tag or the node table after the shop has run. Refused texts give a lone "Error Input!"
// and send nothing. Well-formed texts that the operation turns down give the message of the
// operation, in several dialogs followed by a general error of the dialog. The constant is the
// address aabbccddeeff0001 with its last pair first, the order in which the registry and the add
// command take it.
const IeeeAddr kInitialAddr = {0x01, 0x00, 0xFF, 0xEE, 0xDD, 0xCC, 0xBB, 0xAA};

TEST(NodeSettingDialog, InitialTextsAdmitOneTagToGatewayOne) {
  SimShop shop;
  shop.OpenGateway(1, 1, "CC01");
  HideProbe probe(shop.log);
  EXPECT_TRUE(NodeSettingOk(shop.ctx, NodeSettingFields{}, probe.Hook()));

  EXPECT_EQ(shop.Dongle(0xCC01).commands().back(), EncodeAddNode(kInitialAddr, 1));
  // Hidden first, then the last interaction line selected, then the message.
  EXPECT_EQ(probe.hides, 1);
  // The count noted at the hide serves as an offset into the log, so this range holds exactly the
  // calls made after hiding.
  const std::vector<LogCall> after_hide(shop.log.calls().begin() + probe.calls_before_hide,
                                        shop.log.calls().end());
  EXPECT_EQ(after_hide, (std::vector<LogCall>{
                            {LogCallKind::kSelectLastLine, Pane::kInteraction, ""},
                            Message("Adding Node sucess!"),
                        }));
  EXPECT_EQ(shop.log.Lines(Pane::kInteraction),
            std::vector<std::string>{"Node(0xAABBCCDDEEFF0001 )is adding to gateway ID = 0x0001"});
  // The node table is looked at only after the run, since joining takes an exchange with the tag.
  shop.Run(1000);
  ASSERT_EQ(shop.registry.gateway_tbl[0]->node_tbl_len(), 1);
  EXPECT_EQ(shop.registry.gateway_tbl[0]->node_tbl[0]->ieee_addr, kInitialAddr);
  EXPECT_EQ(shop.registry.gateway_tbl[0]->node_tbl[0]->screen_type, 1);
}

// A selected item decides by its index and the text is then ignored, as index 2 with "typed over"
// shows. With index -1 the text is matched against the items: "4.2" gives 2 and "2.1" gives 0.
TEST(NodeSettingDialog, ScreenSizeFromTheSelectedItemOrTheTypedText) {
  struct Case {
    int index;
    std::string text;
    uint8_t screen_type;
  };
  const Case cases[] = {
      {0, "2.1", 0}, {3, "7.9", 3}, {-1, "4.2", 2}, {-1, "2.1", 0}, {2, "typed over", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("index " + std::to_string(c.index) + " text " + c.text);
    SimShop shop;
    shop.OpenGateway(1, 1, "CC01");
    NodeSettingFields fields;
    fields.screen_index = c.index;
    fields.screen_text = c.text;
    EXPECT_TRUE(NodeSettingOk(shop.ctx, fields));
    EXPECT_EQ(shop.Dongle(0xCC01).commands().back(), EncodeAddNode(kInitialAddr, c.screen_type));
  }
}

// A typed size such as "5.0" that equals no item is refused and not replaced by a default. Each
// row spoils a single field and leaves the others at their initial texts.
TEST(NodeSettingDialog, RefusedFieldsSendNothing) {
  const struct {
    const char* name;
    NodeSettingFields fields;
  } cases[] = {
      {"address of fifteen digits", {.ieee_addr = "aabbccddeeff001"}},
      {"address with a letter beyond f", {.ieee_addr = "aabbccddeeff000g"}},
      {"typed screen size of no item", {.screen_index = -1, .screen_text = "5.0"}},
      {"number with a letter", {.number = "1o"}},
      {"empty gateway id", {.gateway_id = ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimShop shop;
    shop.OpenGateway(1, 1, "CC01");
    // The gateway has been opened by now, so the test compares against this count and does not
    // expect an empty list.
    const std::size_t commands = shop.Dongle(0xCC01).commands().size();
    EXPECT_FALSE(NodeSettingOk(shop.ctx, c.fields));
    EXPECT_EQ(shop.log.calls(), std::vector<LogCall>{Message("Error Input!")});
    EXPECT_EQ(shop.Dongle(0xCC01).commands().size(), commands);
    // A refused dialog leaves no half-added node waiting in the adding table.
    EXPECT_EQ(shop.registry.adding_node_tbl_len(), 0);
  }
}

// Two messages in a fixed order: the lookup names the missing gateway, then the dialog adds its
// general error and stays open.
TEST(NodeSettingDialog, MissingGatewayAddsNodeError) {
  SimShop shop;
  HideProbe probe(shop.log);
  EXPECT_FALSE(NodeSettingOk(shop.ctx, {.gateway_id = "2"}, probe.Hook()));
  EXPECT_EQ(shop.log.Messages(),
            (std::vector<std::string>{"Can't find a gateway ID = 0x0002", "Add Node Error!"}));
  EXPECT_EQ(probe.hides, 0);
}

// The node ID is the start of a run and the number is its length. The initial texts remove node 1
// of four; "2" with "2" then removes nodes 2 and 3 and leaves node 4.
TEST(RemoveNodeDialog, RemovesTheRunAndReportsSuccessOrError) {
  SimShop shop;
  GatewayEntry& gateway = shop.OpenGateway(1, 1, "CC01", 4);
  HideProbe probe(shop.log);
  EXPECT_TRUE(RemoveNodeOk(shop.ctx, RemoveNodeFields{}, probe.Hook()));
  ASSERT_EQ(gateway.node_tbl_len(), 3);
  // The remaining nodes keep their IDs while their places move up, so index 0 now holds ID 2.
  EXPECT_EQ(gateway.node_tbl[0]->node_id, 2);
  EXPECT_TRUE(RemoveNodeOk(shop.ctx, {.node_id = "2", .number = "2"}, probe.Hook()));
  EXPECT_EQ(probe.hides, 2);
  ASSERT_EQ(gateway.node_tbl_len(), 1);
  EXPECT_EQ(gateway.node_tbl[0]->node_id, 4);
  EXPECT_EQ(shop.log.calls().back(), Message(" Success!"));
  EXPECT_EQ(probe.calls_before_hide, shop.log.calls().size());

  shop.log.Clear();
  EXPECT_FALSE(RemoveNodeOk(shop.ctx, {.gateway_id = "9"}));
  EXPECT_EQ(shop.log.Messages(),
            (std::vector<std::string>{"Can't find a gateway ID = 0x0009", " Error!"}));
  shop.log.Clear();
  // A sign without a digit is no number, so the operation is not reached and its " Error!" does
  // not appear.
  EXPECT_FALSE(RemoveNodeOk(shop.ctx, {.number = "+"}));
  EXPECT_EQ(shop.log.calls(), std::vector<LogCall>{Message("Error Input!")});
  EXPECT_EQ(gateway.node_tbl_len(), 1);
}

TEST(ImmigrateNodeDialog, EmptyInitialTextsAreRefused) {
  SimShop shop;
  // Both gateways and a joined tag are in place, so the refusal can only come from the empty
  // texts.
  shop.OpenGateway(1, 1, "CC01", 1);
  shop.OpenGateway(2, 2, "CC02");
  EXPECT_FALSE(ImmigrateNodeOk(shop.ctx, ImmigrateNodeFields{}));
  EXPECT_EQ(shop.log.calls(), std::vector<LogCall>{Message("Error Input!")});
  EXPECT_EQ(shop.registry.gateway_tbl[0]->node_tbl_len(), 1);
}

TEST(ImmigrateNodeDialog, MovesTheNodeOrSaysError) {
  SimShop shop;
  GatewayEntry& from = shop.OpenGateway(1, 1, "CC01", 1);
  GatewayEntry& to = shop.OpenGateway(2, 2, "CC02");
  // The third text is the target gateway. When it is missing the node stays in the table of its
  // source.
  EXPECT_FALSE(ImmigrateNodeOk(shop.ctx, {"1", "1", "3"}));
  EXPECT_EQ(shop.log.Messages(),
            (std::vector<std::string>{"Can't find a gateway ID = 0x0003", " Error!"}));
  EXPECT_EQ(from.node_tbl_len(), 1);

  shop.log.Clear();
  HideProbe probe(shop.log);
  // 65538 is cut to 16 bits and names gateway 2.
  EXPECT_TRUE(ImmigrateNodeOk(shop.ctx, {"1", "1", "65538"}, probe.Hook()));
  EXPECT_EQ(shop.log.calls().back(), Message(" Success!"));
  EXPECT_EQ(probe.hides, 1);
  // The success message is compared before this run and the tables after it, since the move itself
  // needs the exchange with the tag.
  shop.Run(1000);
  EXPECT_EQ(from.node_tbl_len(), 0);
  ASSERT_EQ(to.node_tbl_len(), 1);
  EXPECT_EQ(to.node_tbl[0]->ieee_addr, kInitialAddr);
}

TEST(CustomizedDataDialog, InitialTextsSendTheFiveDigitsToNodeOne) {
  SimShop shop;
  GatewayEntry& gateway = shop.OpenGateway(1, 1, "CC01", 2);
  HideProbe probe(shop.log);
  EXPECT_TRUE(CustomizedDataOk(shop.ctx, CustomizedDataFields{}, probe.Hook()));
  EXPECT_EQ(shop.log.calls().back(), Message("Customized data Loading_gateway Success!"));
  EXPECT_EQ(probe.calls_before_hide, shop.log.calls().size());
  const NodeEntry& node = *FindNode(gateway, 1);
  EXPECT_EQ(node.data_len, 5);
  // The buffer may be larger than the data it holds, so its size is checked as a lower bound
  // before five bytes are read from it.
  ASSERT_GE(node.data.size, 5u);
  EXPECT_EQ(std::vector<uint8_t>(node.data.bytes.get(), node.data.bytes.get() + 5),
            (std::vector<uint8_t>{0x31, 0x32, 0x33, 0x34, 0x35}));
  EXPECT_EQ(FindNode(gateway, 2)->data_len, 0);  // number 1: only the first node

  // The node entry already holds the bytes; the run carries them on to the tag.
  shop.Run(2000);
  const SimTag* tag = shop.sim->FindTag(kInitialAddr);
  ASSERT_NE(tag, nullptr);
  EXPECT_EQ(tag->custom_data, (std::vector<uint8_t>{0x31, 0x32, 0x33, 0x34, 0x35}));
}

// The first buffer is read again after the second OK, so storage shared between two sends would
// show as changed bytes. The accented text is five bytes of UTF-8 and becomes four bytes of data.
TEST(CustomizedDataDialog, EachOkHasItsOwnBuffer) {
  SimShop shop;
  GatewayEntry& gateway = shop.OpenGateway(1, 1, "CC01", 2);
  EXPECT_TRUE(CustomizedDataOk(shop.ctx, {.data = "caf\xC3\xA9"}));
  EXPECT_TRUE(CustomizedDataOk(shop.ctx, {.node_id = "2", .data = "xyz"}));
  const NodeEntry& first = *FindNode(gateway, 1);
  const NodeEntry& second = *FindNode(gateway, 2);
  ASSERT_EQ(first.data_len, 4);
  EXPECT_NE(first.data.bytes, second.data.bytes);
  EXPECT_EQ(std::vector<uint8_t>(first.data.bytes.get(), first.data.bytes.get() + 4),
            (std::vector<uint8_t>{'c', 'a', 'f', 0xE9}));
}

// 65536 characters are one more than the data field takes. "$1FFFFFFFF" needs 33 bits and is
// refused, although its low 32 bits alone would be a valid number.
TEST(CustomizedDataDialog, RefusedFieldsSendNothing) {
  const struct {
    const char* name;
    CustomizedDataFields fields;
  } cases[] = {
      {"character beyond one byte", {.data = "10 \xE2\x82\xAC"}},
      {"data longer than 65535 bytes", {.data = std::string(65536, 'd')}},
      {"gateway id with a blank inside", {.gateway_id = "1 1"}},
      {"empty node id", {.node_id = ""}},
      {"number beyond 32 bits", {.number = "$1FFFFFFFF"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimShop shop;
    GatewayEntry& gateway = shop.OpenGateway(1, 1, "CC01", 1);
    EXPECT_FALSE(CustomizedDataOk(shop.ctx, c.fields));
    EXPECT_EQ(shop.log.calls(), std::vector<LogCall>{Message("Error Input!")});
    EXPECT_EQ(gateway.node_tbl[0]->data_len, 0);
  }
}

// One tag has joined and two are asked for. The operation explains the refusal itself, and unlike
// the remove, immigrate and purge dialogs this one adds no " Error!" after it.
TEST(CustomizedDataDialog, RefusedOperationStaysOpenWithoutMessageOfItsOwn) {
  SimShop shop;
  shop.OpenGateway(1, 1, "CC01", 1);
  EXPECT_FALSE(CustomizedDataOk(shop.ctx, {.number = "2"}));
  EXPECT_EQ(shop.log.Messages(), std::vector<std::string>{"Number overflow node_tbl_len!"});
}

TEST(PurgeDataDialog, PurgesOrSaysError) {
  SimShop shop;
  shop.OpenGateway(1, 1, "CC01", 1);
  HideProbe probe(shop.log);
  EXPECT_TRUE(PurgeDataOk(shop.ctx, PurgeDataFields{}, probe.Hook()));
  EXPECT_EQ(shop.log.calls().back(), Message(" Success!"));
  EXPECT_EQ(probe.hides, 1);
  // Success is announced before this run; the purge command is looked for on the dongle
  // afterwards.
  shop.Run(100);
  EXPECT_EQ(shop.Dongle(0xCC01).commands().back(), EncodePurgeData(1));

  shop.log.Clear();
  // "0x2" is read as 2, which no node has. The operation writes its reason to the interaction pane
  // and the dialog raises only the general error.
  EXPECT_FALSE(PurgeDataOk(shop.ctx, {.node_id = "0x2"}));
  EXPECT_EQ(shop.log.Lines(Pane::kInteraction),
            std::vector<std::string>{"Can't find a node, ID = 0x0002"});
  EXPECT_EQ(shop.log.Messages(), std::vector<std::string>{" Error!"});
  shop.log.Clear();
  EXPECT_FALSE(PurgeDataOk(shop.ctx, {.gateway_id = "$"}));
  EXPECT_EQ(shop.log.calls(), std::vector<LogCall>{Message("Error Input!")});
}

}  // namespace
}  // namespace shelvane
