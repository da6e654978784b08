// A dongle unplugged at every USB step of the long exchanges: admitting a run
// of nodes, delivering a batch, recovering a PAN onto the stand-by dongle. The
// host never waits past its bound, tells the operator, and keeps every node in
// exactly one table; once the dongle is back, the exchange can be finished.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include "hardening/hard_shop.h"
#include "link/senders.h"
#include "operations/gateway_operations.h"
#include "operations/node_operations.h"
#include "operations/tag_content_operations.h"

namespace shelvane {
namespace {

constexpr int kRunLength = 5;
constexpr uint16_t kGwId = 1;

void Admit(HardShop& shop, int count) {
  IeeeAddr addr = HardTagAddr(0, 0);
  ASSERT_EQ(AddNodes(shop.ctx, kGwId, addr, count, 1), kStatusOk);
  for (int i = 0; i < 100 && shop.registry.adding_node_tbl_len() > 0; ++i) shop.Polls(1);
  ASSERT_EQ(shop.registry.gateway_tbl[0]->node_tbl_len(), count);
}

void OpenGateway(HardShop& shop) {
  ASSERT_EQ(AddGateway(shop.ctx, GatewayId{kGwId}, PanId{0x1234}, 10, UsbId{HardShop::UsbId(0)}),
            kStatusOk);
}

// Every node of every table, by address: none may be listed twice.
std::vector<IeeeAddr> AllAddresses(const Registry& registry) {
  std::vector<IeeeAddr> addrs;
  for (const auto& gateway : registry.gateway_tbl)
    for (const auto& node : gateway->node_tbl) addrs.push_back(node->ieee_addr);
  for (const auto& node : registry.adding_node_tbl) addrs.push_back(node->ieee_addr);
  for (const auto& node : registry.immigrating_node_tbl) addrs.push_back(node->ieee_addr);
  return addrs;
}

// Interaction-log lines that contain `text`.
int Count(const HardShop& shop, const std::string& text) {
  const std::vector<std::string> lines = shop.recording.Lines(Pane::kInteraction);
  return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
    return l.find(text) != std::string::npos;
  }));
}

// The run length that the batch start reported, 0 when it reported none.
int AnnouncedInTheStart(const HardShop& shop) {
  const std::string tail = " nodes need to be update...";
  for (const std::string& line : shop.recording.Lines(Pane::kInteraction)) {
    if (line.size() > tail.size() && line.ends_with(tail)) {
      return std::stoi(line.substr(0, line.size() - tail.size()));
    }
  }
  return 0;
}

struct Exchange {
  const char* name;
  std::function<void(HardShop&)> setup;  // before the fault is armed
  std::function<int(HardShop&)> run;     // the exchange; its operation status
  uint16_t victim;
  std::function<void(HardShop&, int status)> check;  // after the dongle is back
};

// Runs the exchange once without a fault and counts its USB calls.
uint64_t StepsOf(const Exchange& exchange) {
  HardShop shop(1, kRunLength);
  shop.sim->AttachDongle(kHardStandbyUsbId);
  exchange.setup(shop);
  const uint64_t before = shop.usb.calls();
  EXPECT_EQ(exchange.run(shop), kStatusOk);
  exchange.check(shop, kStatusOk);
  return shop.usb.calls() - before;
}

void RunWithDetachAtEveryStep(const Exchange& exchange) {
  const uint64_t steps = StepsOf(exchange);
  ASSERT_GT(steps, 20u);
  for (uint64_t step = 0; step < steps; ++step) {
    SCOPED_TRACE(std::string(exchange.name) + ", unplugged at USB step " + std::to_string(step));
    HardShop shop(1, kRunLength);
    shop.sim->AttachDongle(kHardStandbyUsbId);
    exchange.setup(shop);
    if (testing::Test::HasFatalFailure()) return;
    shop.watch.Reset();
    std::size_t told_from = 0;
    const uint64_t at = shop.usb.calls() + step;
    shop.usb.before_call = [&](uint64_t call) {
      if (call != at) return;
      shop.sim->Detach(exchange.victim);
      told_from = shop.recording.calls().size();
    };
    const int status = exchange.run(shop);
    shop.Polls(2);
    shop.usb.before_call = nullptr;

    EXPECT_LE(shop.watch.longest_silence_ms(), AllowedSilenceMs(shop.ctx.settings));
    const auto& calls = shop.recording.calls();
    const bool told = std::any_of(calls.begin() + static_cast<std::ptrdiff_t>(told_from),
                                  calls.end(), [](const LogCall& c) {
                                    return c.text.find(" ERROR ") != std::string::npos ||
                                           c.text.find("does not answer!") != std::string::npos;
                                  });
    EXPECT_TRUE(told);
    if (status != kStatusOk) {
      const std::vector<std::string> boxes = shop.recording.Messages();
      EXPECT_NE(
          std::find(boxes.begin(), boxes.end(), DoesNotAnswerText(*shop.registry.gateway_tbl[0])),
          boxes.end());
    }
    EXPECT_EQ(shop.Faults(), std::vector<std::string>{});

    shop.sim->Reattach(exchange.victim);
    shop.Polls(300);
    EXPECT_EQ(shop.Faults(), std::vector<std::string>{});
    const std::vector<IeeeAddr> addrs = AllAddresses(shop.registry);
    EXPECT_EQ(std::set<IeeeAddr>(addrs.begin(), addrs.end()).size(), addrs.size());
    exchange.check(shop, status);
  }
}

TEST(DetachAtEveryStep, AdmittingARunOfNodes) {
  Exchange exchange{"admission", [](HardShop& shop) { OpenGateway(shop); },
                    [](HardShop& shop) {
                      IeeeAddr addr = HardTagAddr(0, 0);
                      const int status = AddNodes(shop.ctx, kGwId, addr, kRunLength, 1);
                      shop.Polls(10);
                      return status;
                    },
                    HardShop::UsbId(0),
                    [](HardShop& shop, int) {
                      // No node is lost or doubled. The mailbox does not look at write
                      // results, so a command whose frame or index write met the unplugged
                      // dongle counts as sent: at most that one node waits for ever.
                      const TableCounts counts = CountTables(shop.registry);
                      EXPECT_LE(counts.adding, 1);
                      EXPECT_EQ(counts.joined + counts.adding,
                                Count(shop, " )is adding to gateway ID = 0x"));
                    }};
  RunWithDetachAtEveryStep(exchange);
}

TEST(DetachAtEveryStep, DeliveringABatch) {
  Exchange exchange{"batch",
                    [](HardShop& shop) {
                      OpenGateway(shop);
                      Admit(shop, kRunLength);
                    },
                    [](HardShop& shop) {
                      const int status = RefreshTags(shop.ctx, kGwId, 1, kRunLength, 0, 0, false);
                      shop.Polls(40);
                      return status;
                    },
                    HardShop::UsbId(0),
                    [](HardShop& shop, int status) {
                      EXPECT_EQ(CountTables(shop.registry).nodes(), kRunLength);
                      // Every tag shows the image unless the operator was told that its
                      // command did not get through; a closed batch has delivered all others.
                      // A batch start that the gateway stopped taking ends there: the nodes
                      // after the announcements it took were not sent anything.
                      const DataRef frame = shop.registry.image_bank.Frame(0, 1);
                      const std::vector<uint8_t> expected(frame.bytes.get(),
                                                          frame.bytes.get() + frame.size);
                      int shown = 0;
                      for (int k = 0; k < kRunLength; ++k) {
                        const SimTag* tag = shop.sim->FindTag(HardTagAddr(0, k));
                        ASSERT_NE(tag, nullptr);
                        if (tag->image == expected) ++shown;
                      }
                      int given_up = Count(shop, "does not answer!");
                      if (status != kStatusOk) {
                        given_up += kRunLength - AnnouncedInTheStart(shop);
                      }
                      if (shop.registry.batch.batch_active == 0) {
                        EXPECT_GE(shown, kRunLength - given_up);
                      }
                      if (given_up == 0) {
                        EXPECT_GE(shown, kRunLength - 1);
                      }
                    }};
  RunWithDetachAtEveryStep(exchange);
}

TEST(DetachAtEveryStep, RecoveringOntoTheStandbyDongle) {
  Exchange exchange{"recovery",
                    [](HardShop& shop) {
                      OpenGateway(shop);
                      Admit(shop, kRunLength);
                      shop.registry.second_usb_id = kHardStandbyUsbId;
                      shop.sim->Detach(HardShop::UsbId(0));
                    },
                    [](HardShop& shop) {
                      shop.Polls(30);
                      return kStatusOk;
                    },
                    kHardStandbyUsbId,
                    [](HardShop& shop, int) {
                      const GatewayEntry& gateway = *shop.registry.gateway_tbl[0];
                      EXPECT_EQ(gateway.usb_id, kHardStandbyUsbId);
                      EXPECT_EQ(CountTables(shop.registry).nodes(), kRunLength);
                      if (shop.registry.second_usb_id != 0) return;
                      // The recovery finished: the stand-by dongle runs the same PAN.
                      const SimPan& pan = shop.sim->FindDongle(kHardStandbyUsbId)->pan();
                      EXPECT_EQ(pan.pan_id, gateway.pan_id);
                      ASSERT_EQ(pan.nodes.size(), gateway.node_tbl.size());
                      for (std::size_t i = 0; i < pan.nodes.size(); ++i) {
                        EXPECT_EQ(pan.nodes[i].node_id, gateway.node_tbl[i]->node_id);
                        EXPECT_EQ(pan.nodes[i].ieee_addr, gateway.node_tbl[i]->ieee_addr);
                      }
                    }};
  RunWithDetachAtEveryStep(exchange);
}

}  // namespace
}  // namespace shelvane
