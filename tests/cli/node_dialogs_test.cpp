// Scripts that admit, remove, move and purge nodes and list the tables, on the
// deterministic simulator.
#include "cli_harness.h"

namespace shelvane {
namespace {

// Runs short scripts through the runner fixture and compares the printed lines exactly, then looks
// into the registry or the simulated dongle to see that the tables agree with the text. A command
// prints its acceptance or refusal at once; the dongle's answer appears only when a later run line
// advances the clock, which is why many checks come in pairs. GatewayWithNodes gives the common
// starting state. Within a test each script builds on what the earlier ones left behind, so the
// order of the calls matters.
class NodeScriptTest : public RunnerTest {
 protected:
  // Gateway 1 (PAN 1, dongle CC01) with nodes 1 to `count`.
  void GatewayWithNodes(int count) {
    // The run allows 40 ms for each node and 40 ms more: four nodes get 200 ms. With too short a
    // run some nodes would still be waiting and the count below would fail.
    Run("add-gateway\nadd-node number=" + std::to_string(count) +
        "\nrun ms=" + std::to_string(40 * count + 40));
    // The gateway count is checked before gateway_tbl[0] is read. A fatal assertion here leaves
    // only this helper; the calling test goes on with the failure recorded.
    ASSERT_EQ(registry_.gateway_tbl_len(), 1);
    ASSERT_EQ(registry_.gateway_tbl[0]->node_tbl_len(), count);
  }
};

// add-node without keys falls back on its initial texts: address AABBCCDDEEFF0001, gateway 1, one
// node. The spelling and spacing of the expected lines are part of the comparison.
TEST_F(NodeScriptTest, AddNodeWithTheInitialTexts) {
  Run("add-gateway");
  EXPECT_EQ(Run("add-node"),
            (Lines{"interaction: Node(0xAABBCCDDEEFF0001 )is adding to gateway ID = 0x0001",
                   "message: Adding Node sucess!"}));
  // A waiting node is listed with ID 0, because its ID is given only on admission; after the run
  // below it is 0001 and the waiting table is empty again.
  EXPECT_EQ(
      Run("adding-node-table"),
      (Lines{"table: Adding Node Table length is: 1",
             "table: Adding Node[0000]:ieee_addr=Node(0xAABBCCDDEEFF0001 )Node ID = 0x0000"}));
  EXPECT_EQ(Run("run ms=40"),
            (Lines{"interaction: Add node(0xAABBCCDDEEFF0001) to gateway(0x0001) Success!",
                   "interaction: Node id is: 0001"}));
  ASSERT_EQ(registry_.gateway_tbl[0]->node_tbl_len(), 1);
  // Type 1 is what screen=2.9 gives in the next test, so the initial screen text acts like 2.9.
  EXPECT_EQ(registry_.gateway_tbl[0]->node_tbl[0]->screen_type, 1);
  EXPECT_EQ(Run("adding-node-table"), Lines{"table: Adding Node Table length is: 0"});
}

TEST_F(NodeScriptTest, AddNodeReadsTheScreenSizeText) {
  Run("add-gateway");
  struct Case {
    const char* screen;
    uint8_t type;
  };
  const Case cases[] = {{"2.1", 0}, {"2.9", 1}, {"4.2", 2}, {"7.9", 3}};
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.screen);
    ++k;
    // Fourteen zeros and two digits make the sixteen that add-node demands: k = 3 gives
    // 0000000000000003.
    const std::string ieee = "00000000000000" + Hex2(static_cast<uint8_t>(k));
    Run("sim-add-tag ieee=" + ieee + "\nadd-node ieee=" + ieee + " screen=" + c.screen +
        "\nrun ms=40");
    // Nodes are numbered from 1 in order of admission, so k is the node's ID as well as its
    // address. The type is read from the simulated node, which shows that it got as far as the
    // tag.
    const SimNode* node = sim_->FindDongle(0xCC01)->FindNode(static_cast<uint16_t>(k));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->screen_type, c.type);
  }
}

TEST_F(NodeScriptTest, AddNodeRefusals) {
  Run("add-gateway");
  struct Case {
    const char* script;
    Lines out;
  };
  // Text that cannot be read gives the input error alone. Text that reads well but names an absent
  // gateway gives the reason first and then the error of the operation. The three bad addresses
  // have 15 digits, 17 digits, and 16 characters with a g among them.
  const Case cases[] = {
      {"add-node number=x", {"message: Error Input!"}},
      {"add-node gateway=\"\"", {"message: Error Input!"}},
      {"add-node screen=5.0", {"message: Error Input!"}},
      // Addresses that are not sixteen hexadecimal digits call nothing.
      {"add-node ieee=aabbccddeeff001", {"message: Error Input!"}},
      {"add-node ieee=aabbccddeeff00011", {"message: Error Input!"}},
      {"add-node ieee=aabbccddeeff00g1", {"message: Error Input!"}},
      {"add-node gateway=2",
       {"message: Can't find a gateway ID = 0x0002", "message: Add Node Error!"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    EXPECT_EQ(Run(c.script), c.out);
    // An empty waiting table after each refusal also keeps the cases independent, as they share
    // one gateway.
    EXPECT_EQ(registry_.adding_node_tbl_len(), 0);
  }
}

// Only the low two bytes count up. FFFF wraps to 0000 and the bytes above stay, so the second
// address is AABBCCDDEEFF0000; a carry through the whole number would give AABBCCDDEF000000.
TEST_F(NodeScriptTest, AddNodeRunCarriesIntoTheSecondByte) {
  Run("add-gateway\nsim-add-tag ieee=aabbccddeeffffff\nsim-add-tag ieee=aabbccddeeff0000");
  EXPECT_EQ(Run("add-node ieee=aabbccddeeffffff number=2"),
            (Lines{"interaction: Node(0xAABBCCDDEEFFFFFF )is adding to gateway ID = 0x0001",
                   "interaction: Node(0xAABBCCDDEEFF0000 )is adding to gateway ID = 0x0001",
                   "message: Adding Node sucess!"}));
  // Each node of a run of two takes 150 ms of the clock.
  EXPECT_GE(clock_.GetTickCount(), 300U);
}

TEST_F(NodeScriptTest, RemoveNode) {
  GatewayWithNodes(4);
  EXPECT_EQ(Run("remove-node node=2 number=2"), Lines{"message:  Success!"});
  EXPECT_EQ(Run("run ms=60"),
            (Lines{"interaction: Remove Node(0xAABBCCDDEEFF0002) node_id=0002from "
                   "gateway(0x0001) Success!",
                   "interaction: Remove Node(0xAABBCCDDEEFF0003) node_id=0003from "
                   "gateway(0x0001) Success!"}));
  // The nodes that remain keep their IDs: 1 and 4 are listed, not renumbered to 1 and 2.
  EXPECT_EQ(Run("node-table"),
            (Lines{"table: Gateway[0001]'s Node Table is:", "table: Node Table Length: 0002",
                   "table: Node : (0xAABBCCDDEEFF0001 ) Node ID = 0x0001",
                   "table: Node : (0xAABBCCDDEEFF0004 ) Node ID = 0x0004"}));
  // Node 4 is removed before the missing node 5 stops the series, and that removal stands despite
  // the error. The length of 1 at the end holds without another run, so the entry leaves the table
  // before the dongle's success text is printed.
  EXPECT_EQ(Run("remove-node node=4 number=2"),
            (Lines{"message: Can't find a node, ID = 0x0005", "message:  Error!"}));
  EXPECT_EQ(Run("remove-node gateway=9"),
            (Lines{"message: Can't find a gateway ID = 0x0009", "message:  Error!"}));
  EXPECT_EQ(Run("remove-node number=+"), Lines{"message: Error Input!"});
  EXPECT_EQ(registry_.gateway_tbl[0]->node_tbl_len(), 1);
}

TEST_F(NodeScriptTest, ImmigrateNode) {
  GatewayWithNodes(2);
  Run("add-gateway gateway=2 pan=2 usb=CC02");
  struct Case {
    const char* script;
    Lines out;
  };
  const Case cases[] = {
      {"immigrate-node", {"message: Error Input!"}},  // its fields start empty
      {"immigrate-node from=1 node=1", {"message: Error Input!"}},
      {"immigrate-node from=3 node=1 to=2",
       {"message: Can't find a gateway ID = 0x0003", "message:  Error!"}},
      {"immigrate-node from=1 node=7 to=2",
       {"message: Can't find a node, ID = 0x0007", "message:  Error!"}},
      {"immigrate-node from=1 node=1 to=4",
       {"message: Can't find a gateway ID = 0x0004", "message:  Error!"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    EXPECT_EQ(Run(c.script), c.out);
    // A refused move must leave both nodes on gateway 1, since the successful move below starts
    // from them.
    EXPECT_EQ(registry_.gateway_tbl[0]->node_tbl_len(), 2);
  }

  EXPECT_EQ(Run("immigrate-node from=1 node=2 to=2"),
            (Lines{"interaction: Node(0xAABBCCDDEEFF0002 )is changing from PAN(0x0002",
                   "message:  Success!"}));
  EXPECT_EQ(registry_.immigrating_node_tbl_len(), 1);
  // The answer is kept before it is compared, because the expected text needs the ID that gateway
  // 2 gives the node, and that exists only after the run.
  const Lines answer = Run("run ms=100");
  ASSERT_EQ(registry_.gateway_tbl[1]->node_tbl_len(), 1);
  const NodeEntry& moved = *registry_.gateway_tbl[1]->node_tbl[0];
  EXPECT_EQ(moved.screen_type, 1);
  EXPECT_EQ(answer,
            (Lines{"interaction: Remove Node(0xAABBCCDDEEFF0002) node_id=0002from "
                   "gateway(0x0001) Success!",
                   "interaction: Immigrate node(0xAABBCCDDEEFF0002) to gateway(0x0002) Success!",
                   "interaction: Node id is:" + Hex4(moved.node_id)}));
}

TEST_F(NodeScriptTest, PurgeData) {
  GatewayWithNodes(2);
  EXPECT_EQ(Run("purge-data node=2"), Lines{"message:  Success!"});
  EXPECT_EQ(Run("run ms=40"),
            Lines{"interaction: Purge data designated to node(0x0002) of gateway(0x0001) "
                  "success!"});
  // Unlike remove-node, purge-data reports a missing node or gateway on an interaction line,
  // followed by the same closing error message.
  EXPECT_EQ(Run("purge-data node=9"),
            (Lines{"interaction: Can't find a node, ID = 0x0009", "message:  Error!"}));
  EXPECT_EQ(Run("purge-data gateway=3"),
            (Lines{"interaction: Can't find a gateway, ID = 0x0003", "message:  Error!"}));
  EXPECT_EQ(Run("purge-data node=0x"), Lines{"message: Error Input!"});
}

TEST_F(NodeScriptTest, NodeTableAndShowPan) {
  EXPECT_EQ(Run("show-pan"), Lines{"table: Gateway Table is empty!"});
  EXPECT_EQ(Run("node-table pan=5"), Lines{"message: Can't find a gateway, ID = 0x0005"});
  EXPECT_EQ(Run("node-table pan=\"\""), Lines{"message: Error Input!"});
  GatewayWithNodes(1);
  Run("add-gateway gateway=2 pan=0x0A usb=CC02 channel=0");
  // The pan key selects by gateway ID: gateway 2 is on PAN 0x000A, yet pan=2 finds it.
  EXPECT_EQ(Run("node-table pan=2"),
            (Lines{"table: Gateway[0002]'s Node Table is:", "table: Node Table Length: 0000"}));
  EXPECT_EQ(Run("show-pan"),
            (Lines{"table: Gateway Table Length: 2",
                   "table: Gateway :  pan_id=0x0001 gw_id=0x0001 channel=2480MHz",
                   "table: Gateway :  pan_id=0x000A gw_id=0x0002 channel=2400MHz"}));
}

}  // namespace
}  // namespace shelvane
