// Scripts that add, remove and re-channel gateways, ask for statistics and
// recover a PAN, on the deterministic simulator.
#include <filesystem>

#include "base/operator_log.h"
#include "base/text.h"
#include "cli_harness.h"

namespace shelvane {
namespace {

// The five lines of an accepted add with the initial texts, shared by the tests that need gateway
// 1 in place. IDs print as four hexadecimal digits and the channel as 2400 plus its number, so
// channel 80 reads 2480MHz.
const Lines kGatewayOneAdded = {"interaction: Add Gateway Success:", "interaction: pan_id: 0001",
                                "interaction: gw_id: 0001", "interaction: channel:2480MHz",
                                "message: Add Gateway Success!"};

TEST_F(RunnerTest, AddGatewayWithTheInitialTexts) {
  EXPECT_EQ(Run("add-gateway"), kGatewayOneAdded);
  // Stops here on an empty table, because the next line reads its first entry.
  ASSERT_EQ(registry_.gateway_tbl_len(), 1);
  const GatewayEntry& gateway = *registry_.gateway_tbl[0];
  EXPECT_EQ(gateway.usb_id, 0xCC01);
  EXPECT_EQ(gateway.pan_id, 1);
  EXPECT_EQ(gateway.channel, 80);
  EXPECT_EQ(registry_.second_usb_id, 0);
}

TEST_F(RunnerTest, AddGatewayCutsItsFields) {
  // 0x10002 is cut to 2 and 336 to the channel byte 80; "$1A" reads as 26.
  EXPECT_EQ(Run("add-gateway gateway=0x10002 pan=$1A channel=336 usb=cc02"),
            (Lines{"interaction: Add Gateway Success:", "interaction: pan_id: 001A",
                   "interaction: gw_id: 0002", "interaction: channel:2480MHz",
                   "message: Add Gateway Success!"}));
  // The lower-case cc02 is read as the same hexadecimal number as CC02.
  EXPECT_EQ(registry_.gateway_tbl[0]->usb_id, 0xCC02);
}

// All cases share one fixture, so a refused add has to leave no gateway behind, even when it is
// the simulator that turns it down; a leftover entry would change the outcome of the following
// case.
TEST_F(RunnerTest, AddGatewayRefusals) {
  struct Case {
    const char* script;
    Lines out;
  };
  // A malformed USB ID ends in the general input message, while CC09, well formed but refused,
  // gets its own text with two spaces after the colon. Blanks around a number and an empty text
  // are refused as well.
  const Case cases[] = {
      {"add-gateway gateway=1x", {"message: Error Input!"}},
      {"add-gateway channel=\" 80\" pan=\"1 \"", {"message: Error Input!"}},
      {"add-gateway channel=\"\"", {"message: Error Input!"}},
      {"add-gateway usb=CC09", {"message:  Error USB ID!"}},
      // USB ID texts that are not four hexadecimal digits call nothing.
      {"add-gateway usb=CC1", {"message: Error Input!"}},
      {"add-gateway usb=CC011", {"message: Error Input!"}},
      {"add-gateway usb=CG01", {"message: Error Input!"}},
      {"add-gateway usb=\"\"", {"message: Error Input!"}},
      {"add-gateway second=CC0", {"message: Error Input!"}},
      {"sim-refuse-parameters count=1\nadd-gateway",
       {"message: log", "message: Add Gateway Error!"}},
      {"sim-refuse command=gw\nadd-gateway", {"message: log1", "message: Add Gateway Error!"}},
      {"sim-refuse command=channel\nadd-gateway", {"message: Add Gateway Error!"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    EXPECT_EQ(Run(c.script), c.out);
    // The hook for the parameters is not switched off below: it carries count=1, and the case
    // after it expects log1 instead of log, so its one refusal has to be spent by then.
    EXPECT_EQ(registry_.gateway_tbl_len(), 0);
    // Undo the hooks for the next case.
    Run("sim-refuse command=gw on=no\nsim-refuse command=channel on=no");
  }
}

// The second USB ID outlives the refusal of the line that brought it. The rest of the test follows
// that value into a failover.
TEST_F(RunnerTest, SecondUsbIdIsStoredEvenWhenAFieldIsRefused) {
  EXPECT_EQ(Run("add-gateway gateway=x second=CC02"), Lines{"message: Error Input!"});
  EXPECT_EQ(registry_.second_usb_id, 0xCC02);
  // A later gateway without the tick keeps that stand-by dongle: when its own
  // dongle is gone for five cycles it fails over to CC02.
  EXPECT_EQ(Run("add-gateway"), kGatewayOneAdded);
  // Both nodes join in the first 100 ms. The 500 ms after the detach have to cover the five failed
  // cycles and the recovery onto the other dongle.
  EXPECT_EQ(Run("add-node number=2\nrun ms=100\nsim-detach usb=CC01\nrun ms=500"),
            (Lines{"interaction: Node(0xAABBCCDDEEFF0001 )is adding to gateway ID = 0x0001",
                   "interaction: Node(0xAABBCCDDEEFF0002 )is adding to gateway ID = 0x0001",
                   "message: Adding Node sucess!",
                   "interaction: Add node(0xAABBCCDDEEFF0001) to gateway(0x0001) Success!",
                   "interaction: Node id is: 0001",
                   "interaction: Add node(0xAABBCCDDEEFF0002) to gateway(0x0001) Success!",
                   "interaction: Node id is: 0002", "message: Recover Pan Cmd get!",
                   "message: Recover Pan Info Success!",
                   "interaction: Enable second device!   USB ID:0xCC02"}));
  EXPECT_EQ(registry_.gateway_tbl[0]->usb_id, 0xCC02);
  // The stand-by ID moves into the gateway entry and is cleared, so it serves for one failover.
  EXPECT_EQ(registry_.second_usb_id, 0);
  EXPECT_EQ(sim_->FindDongle(0xCC02)->pan().nodes.size(), 2U);
  EXPECT_TRUE(std::filesystem::exists(scratch_.File("pan1.bin")));
}

// The refusals come first: no such gateway, an unreadable ID, then a gateway that still has a
// node. The node has to be gone, after 40 ms of simulated time, before the gateway can go. Gateway
// 2 stays to show that only the addressed entry is taken out.
TEST_F(RunnerTest, RemoveGateway) {
  EXPECT_EQ(Run("remove-gateway"), Lines{"message: Invalid Gateway ID = 0x0001"});
  EXPECT_EQ(Run("remove-gateway gateway=one"), Lines{"message: Error Input!"});
  Run("add-gateway\nadd-gateway gateway=2 pan=2 usb=CC02 channel=5\nadd-node\nrun ms=100");
  EXPECT_EQ(Run("remove-gateway"), Lines{"message: Node Table is not empty ID = 0x0001"});
  // 65537 addresses gateway 1 once it is cut to 16 bits.
  Run("remove-node\nrun ms=40");
  EXPECT_EQ(Run("remove-gateway gateway=65537"),
            (Lines{"interaction: Remove Gateway Success:", "interaction: pan_id: 0001",
                   "interaction: gw_id: 0001", "interaction: channel:2480MHz",
                   "message: Remove Gateway Success!"}));
  EXPECT_EQ(Run("show-pan"),
            (Lines{"table: Gateway Table Length: 1",
                   "table: Gateway :  pan_id=0x0002 gw_id=0x0002 channel=2405MHz"}));
}

// The cases build on each other: a refused change has to leave the channel of the case before it,
// which gives 80, 80, 20, 10 and 10.
TEST_F(RunnerTest, ChangeChannel) {
  EXPECT_EQ(Run("add-gateway").size(), 5U);
  struct Case {
    const char* script;
    Lines out;
    uint8_t channel_after;
  };
  const Case cases[] = {
      {"change-channel", {"message: Error Input!"}, 80},  // "Channel" starts empty
      {"change-channel channel=20 gateway=x", {"message: Error Input!"}, 80},
      {"change-channel channel=20",
       {"interaction: Change Channel Success:", "interaction: new channel:2420MHz"},
       20},
      // 257 is cut to the gateway byte 1.
      {"change-channel gateway=257 channel=0x0A",
       {"interaction: Change Channel Success:", "interaction: new channel:2410MHz"},
       10},
      {"sim-refuse command=channel\nchange-channel channel=30\nsim-refuse command=channel on=no",
       {"message: Change Channel Error!"},
       10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    EXPECT_EQ(Run(c.script), c.out);
    EXPECT_EQ(registry_.gateway_tbl[0]->channel, c.channel_after);
  }
}

TEST_F(RunnerTest, NodeStatistic) {
  EXPECT_EQ(Run("node-statistic"), Lines{"message: Can't find a gateway ID = 0x0001"});
  Run("add-gateway\nadd-node number=2\nrun ms=400");
  EXPECT_EQ(Run("node-statistic gateway=\"#\""), Lines{"message: Error Input!"});
  // Nothing is shown at once; the answer comes with a later poll cycle.
  EXPECT_EQ(Run("sim-node-statistic node=1 value=7\nsim-node-statistic node=2 value=200\n"
                "node-statistic gateway=257"),
            Lines{});
  // Values print as four hexadecimal digits, so 200 reads 00C8. The request named gateway 257,
  // which is cut to the byte 1 as 257 - 256, and the answer carries 0x0001.
  EXPECT_EQ(Run("run ms=20"), (Lines{"interaction: Gateway(0x0001)'s node statistic info:",
                                     "interaction: Node(0x0001)statistic :0007",
                                     "interaction: Node(0x0002)statistic :00C8"}));
}

TEST_F(RunnerTest, RecoverPan) {
  EXPECT_EQ(Run("recover-pan pan=5"), Lines{"message: Can't find a gateway, ID = 0x0005"});
  Run("add-gateway\nadd-node number=3\nrun ms=200");
  // Unlike the gateway number of remove-gateway, the PAN is looked up uncut: 65537 stays 0x10001
  // and does not find PAN 1.
  EXPECT_EQ(Run("recover-pan pan=65537"), Lines{"message: Can't find a gateway, ID = 0x10001"});
  EXPECT_EQ(Run("recover-pan pan=1x"), Lines{"message: Error Input!"});
  // A USB ID that is not four hexadecimal digits leaves the gateway alone.
  EXPECT_EQ(Run("recover-pan usb=C02"), Lines{"message: Error Input!"});
  EXPECT_EQ(registry_.gateway_tbl[0]->usb_id, 0xCC01);

  // CC01 has not been detached here, so this is a recovery on request, not the failover after lost
  // cycles.
  EXPECT_EQ(Run("recover-pan usb=CC02\nrun ms=100"),
            (Lines{"message: Recover Pan Cmd get!", "message: Recover Pan Info Success!"}));
  EXPECT_EQ(registry_.gateway_tbl[0]->usb_id, 0xCC02);
  // The three nodes are on the new dongle although no add-node ran again.
  EXPECT_EQ(sim_->FindDongle(0xCC02)->pan().nodes.size(), 3U);
  EXPECT_EQ(ReadFileBytes(scratch_.File("pan1.bin")).size(), 4096U);
}

}  // namespace
}  // namespace shelvane
