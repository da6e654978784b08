// Transfers that lie: short or absurd byte counts, garbage bytes, a ring
// descriptor that changes between the host's reads, rings the firmware has
// stopped serving. The host keeps its time bounds and its tables sound.
#include <gtest/gtest.h>

#include <algorithm>

#include "hardening/hard_shop.h"
#include "link/dongle_map.h"
#include "link/senders.h"
#include "operations/gateway_operations.h"
#include "operations/node_operations.h"
#include "operations/tag_content_operations.h"

namespace shelvane {
namespace {

// Drives host operations and poll cycles on a HardShop while one thing about the dongle is wrong:
// a hook in shop.faults bends the reads, or the simulator stalls a ring. Each test then uses
// ExpectSound to check the silence bound and the registry together. Where a hook is cleared again,
// the same shop must go back to normal service, so the tests cover recovery as well as survival.
constexpr uint16_t kGwId = 1;
constexpr int kTags = 6;

// The watch keeps its longest silence until Reset, so a later call in the same test also covers
// the steps before earlier calls.
void ExpectSound(const HardShop& shop) {
  EXPECT_LE(shop.watch.longest_silence_ms(), AllowedSilenceMs(shop.ctx.settings));
  EXPECT_EQ(shop.Faults(), std::vector<std::string>{});
}

// Matches whole lines only, so the text passed in needs the trailing space that the status lines
// end with.
int CountLines(const HardShop& shop, Pane pane, const std::string& text) {
  const std::vector<std::string> lines = shop.recording.Lines(pane);
  return static_cast<int>(std::count(lines.begin(), lines.end(), text));
}

TEST(TransferFaults, ReadCountsThatAreNotTheLengthAsked) {
  struct Case {
    const char* name;
    std::function<uint32_t(uint32_t, uint32_t)> count;
  };
  const Case cases[] = {
      {"one byte short", [](uint32_t asked, uint32_t) { return asked - 1; }},
      {"nothing", [](uint32_t, uint32_t) { return 0u; }},
      {"more than asked", [](uint32_t asked, uint32_t) { return asked + 1000; }},
      {"all ones", [](uint32_t, uint32_t) { return 0xFFFFFFFFu; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HardShop shop(1, kTags);
    shop.faults.read_count = c.count;
    // The rings' counts are not looked at: the handshake and the sends work.
    ASSERT_EQ(AddGateway(shop.ctx, GatewayId{kGwId}, PanId{0x2222}, 10, UsbId{HardShop::UsbId(0)}),
              kStatusOk);
    IeeeAddr addr = HardTagAddr(0, 0);
    ASSERT_EQ(AddNodes(shop.ctx, kGwId, addr, kTags, 1), kStatusOk);
    // The presence check does look: no cycle passes it, so nothing is taken.
    shop.recording.Clear();
    shop.Polls(50);
    // One gateway gives one status line per cycle, so 50 cycles make exactly 50 ERROR lines, and
    // all six tags are still in the Adding Node Table.
    EXPECT_EQ(CountLines(shop, Pane::kPanStatus, "Pan:2222 ERROR "), 50);
    EXPECT_EQ(CountTables(shop.registry).adding, kTags);
    ExpectSound(shop);
    // Honest counts again: the answers that waited are taken in turn.
    shop.faults.read_count = nullptr;
    shop.Polls(kTags + 5);
    EXPECT_EQ(shop.registry.gateway_tbl[0]->node_tbl_len(), kTags);
    ExpectSound(shop);
  }
}

TEST(TransferFaults, GarbageBytesInSomeReads) {
  for (uint32_t every : {2u, 3u, 7u, 31u}) {
    SCOPED_TRACE("garbage in one read of " + std::to_string(every));
    HardShop shop(2, kTags);
    ASSERT_EQ(AddGateway(shop.ctx, GatewayId{kGwId}, PanId{0x1111}, 10, UsbId{HardShop::UsbId(0)}),
              kStatusOk);
    ASSERT_EQ(AddGateway(shop.ctx, GatewayId{2}, PanId{0x1112}, 20, UsbId{HardShop::UsbId(1)}),
              kStatusOk);
    shop.registry.second_usb_id = kHardStandbyUsbId;
    shop.faults.garbage_every = every;
    IeeeAddr addr = HardTagAddr(0, 0);
    // The status is not checked here or for RefreshTags below: under garbage either outcome is
    // accepted, and only the bounds and the tables are judged.
    AddNodes(shop.ctx, kGwId, addr, kTags, 1);
    shop.Polls(40);
    RefreshTags(shop.ctx, kGwId, 1, kTags, 1, 0, true);
    shop.Polls(200);
    ExpectSound(shop);
    // Every cycle still gives one status line per gateway.
    shop.recording.Clear();
    shop.Polls(10);
    // Ten cycles times two gateways make 20 lines, whether they say OK or ERROR. Garbage is still
    // switched on at this point.
    EXPECT_EQ(shop.recording.Lines(Pane::kPanStatus).size(), 20u);
    ExpectSound(shop);
  }
}

TEST(TransferFaults, RingDescriptorChangedUnderTheHost) {
  struct Case {
    const char* name;
    int byte;
    uint8_t value;
  };
  const Case cases[] = {
      {"depth to 0", kRingDepth, 0},
      {"depth to 1", kRingDepth, 1},
      {"entry size to 0", kRingEntrySize, 0},
      {"base to the top of memory", kRingBaseHigh, 0xFF},
      {"write index far past the depth", kRingWriteIndex, 0xFE},
      {"read index far past the depth", kRingReadIndex, 0xF0},
  };
  for (const uint16_t descriptor : {kUpstreamDescriptor, kDownstreamDescriptor}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(descriptor == kUpstreamDescriptor ? "upstream, " : "downstream, ") +
                   c.name);
      HardShop shop(1, kTags);
      ASSERT_EQ(
          AddGateway(shop.ctx, GatewayId{kGwId}, PanId{0x3333}, 10, UsbId{HardShop::UsbId(0)}),
          kStatusOk);
      SimDongle& dongle = *shop.sim->FindDongle(HardShop::UsbId(0));
      // The copy is taken after the handshake and before the hook is set, so it holds a descriptor
      // that the hook has not touched.
      const std::vector<uint8_t> original = dongle.ReadMemory(descriptor, kRingDescriptorSize);
      int changes = 0;
      // Right after the host has read the descriptor, every other time.
      shop.faults.after_read = [&](uint32_t address) {
        // Only reads that start exactly at the descriptor are counted, since the address test
        // comes first. Read 1 makes changes 1 and the byte is overwritten; read 2 makes it 2 and
        // the hook returns without writing.
        if (address != descriptor || ++changes % 2 == 0) return;
        const uint8_t value[] = {c.value};
        dongle.WriteMemory(static_cast<uint16_t>(descriptor + c.byte), value);
      };
      IeeeAddr addr = HardTagAddr(0, 0);
      AddNodes(shop.ctx, kGwId, addr, kTags, 1);
      shop.Polls(60);
      ExpectSound(shop);
      // Proves that the host did read the descriptor. As the first such read always leads to a
      // write, the case cannot pass without the fault having happened.
      EXPECT_GT(changes, 0);
      // With the descriptor whole again, the gateway is served as before.
      shop.faults.after_read = nullptr;
      // The hook has to be cleared before this, or the next read of the descriptor could spoil it
      // again. It also refers to locals that are destroyed before shop.
      dongle.WriteMemory(descriptor, original);
      shop.recording.Clear();
      shop.Polls(20);
      EXPECT_EQ(CountLines(shop, Pane::kPanStatus, "Pan:3333 OK "), 20);
      ExpectSound(shop);
    }
  }
}

TEST(TransferFaults, StalledDownstreamRingStopsARunWithinTheBound) {
  HardShop shop(1, kTags);
  ASSERT_EQ(AddGateway(shop.ctx, GatewayId{kGwId}, PanId{0x4444}, 10, UsbId{HardShop::UsbId(0)}),
            kStatusOk);
  // Stalled only after AddGateway, whose handshake has to succeed for the run to have a gateway.
  shop.sim->FindDongle(HardShop::UsbId(0))->StallDownstream(true);
  shop.watch.Reset();
  IeeeAddr addr = HardTagAddr(0, 0);
  const uint32_t start = shop.manual.GetTickCount();
  EXPECT_EQ(AddNodes(shop.ctx, kGwId, addr, 40, 1), kStatusDongle);
  // A ring of 8 slots takes 7 frames; the eighth send waits out one bound.
  const uint32_t elapsed = shop.manual.GetTickCount() - start;
  // Seven sends at no more than 150 ms each make 1050 ms, then one send bound for the eighth, plus
  // 1 ms of slack.
  EXPECT_LE(elapsed, 7 * 150 + shop.ctx.settings.send_bound_ms + 1);
  // The seven tags whose frames were sent stay in the Adding Node Table; the eighth, which failed,
  // and the 32 after it leave no entry.
  EXPECT_EQ(CountTables(shop.registry).adding, 7);
  const std::vector<std::string> boxes = shop.recording.Messages();
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back(), DoesNotAnswerText(*shop.registry.gateway_tbl[0]));
  ExpectSound(shop);
}

TEST(TransferFaults, StalledUpstreamRingRefusesTheHandshakeWithinTheBound) {
  HardShop shop(1, kTags);
  // Stalled before AddGateway, so this time it is the handshake itself that runs into the bound.
  shop.sim->FindDongle(HardShop::UsbId(0))->StallUpstream(true);
  const uint32_t start = shop.manual.GetTickCount();
  EXPECT_EQ(AddGateway(shop.ctx, GatewayId{kGwId}, PanId{0x5555}, 10, UsbId{HardShop::UsbId(0)}),
            kStatusDongle);
  EXPECT_LE(shop.manual.GetTickCount() - start, shop.ctx.settings.send_bound_ms + 1);
  // A refused gateway must leave no row behind, and the operator sees exactly these two boxes in
  // this order.
  EXPECT_EQ(shop.registry.gateway_tbl_len(), 0);
  const std::vector<std::string> boxes = shop.recording.Messages();
  EXPECT_EQ(boxes, (std::vector<std::string>{"log", "Add Gateway Error!"}));
  ExpectSound(shop);
}

}  // namespace
}  // namespace shelvane
