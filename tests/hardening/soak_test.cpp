// A day in the shop on the virtual clock: 8 gateways with 200 tags each,
// a batch every few minutes, deliveries that fail now and then, dongles lost
// and restored. The registry stays sound throughout, and the heap of the host
// and of the simulator does not grow after the first hour. The CI run covers 20 simulated minutes;
// SHELVANE_SOAK_HOURS=24 runs the whole day.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "hardening/hard_shop.h"
#include "operations/gateway_operations.h"
#include "operations/node_operations.h"
#include "operations/tag_content_operations.h"
#include "support/heap_bytes.h"

namespace shelvane {
namespace {

constexpr int kGateways = 8;
constexpr int kTagsPerGateway = 200;
constexpr uint32_t kCycleMs = 20;
constexpr uint32_t kMinuteMs = 60'000;
constexpr uint32_t kBatchEveryMs = 3 * kMinuteMs;
constexpr int kBatchNodes = 25;
constexpr uint32_t kLossEveryMs = 7 * kMinuteMs;
constexpr uint32_t kLossLastsMs = 30'000;

// Counts what the operator is shown and keeps nothing, so that a day of
// status lines costs no memory.
class TallyLog final : public OperatorLog {
 public:
  void AppendLine(Pane pane, std::string_view text) override {
    ++lines_[static_cast<int>(pane)];
    if (pane == Pane::kPanStatus && text.find(" ERROR ") != std::string_view::npos) ++errors_;
  }
  void SelectLastLine(Pane) override {}
  void ShowMessage(std::string_view) override { ++messages_; }
  void WriteStdout(std::string_view) override {}
  long lines(Pane pane) const { return lines_[static_cast<int>(pane)]; }
  long errors() const { return errors_; }

 private:
  long lines_[4] = {};
  long errors_ = 0;
  long messages_ = 0;
};

using SoakShop = HardShopT<TallyLog>;

uint32_t SoakMinutes() {
  const char* hours = std::getenv("SHELVANE_SOAK_HOURS");
  if (hours == nullptr || *hours == '\0') return 20;
  return static_cast<uint32_t>(std::max(1.0, std::atof(hours) * 60.0));
}

// Bytes the program and the simulator hold on their heap, less what belongs
// to the test instruments: the content each simulated tag received (one frame
// each, replaced at each delivery) and the manual clock's record of sleeps.
std::size_t HostHeapBytes(const Simulator& sim, const ManualClock& clock) {
  std::size_t heap = LiveHeapBytes();
  for (const auto& tag : sim.tags()) heap -= tag->image.capacity() + tag->custom_data.capacity();
  heap -= clock.sleeps().capacity() * sizeof(uint32_t);
  return heap;
}

long ResidentKiB() {
  long pages = 0;
  long resident = 0;
  std::ifstream statm("/proc/self/statm");
  statm >> pages >> resident;
  return resident * 4;
}

void OpenShop(SoakShop& shop) {
  for (int g = 0; g < kGateways; ++g) {
    ASSERT_EQ(AddGateway(shop.ctx, GatewayId{static_cast<uint16_t>(g + 1)},
                         PanId{static_cast<uint16_t>(0x100 + g)}, static_cast<uint8_t>(5 * g),
                         UsbId{SoakShop::UsbId(g)}),
              kStatusOk);
    IeeeAddr addr = HardTagAddr(g, 0);
    ASSERT_EQ(AddNodes(shop.ctx, static_cast<uint16_t>(g + 1), addr, kTagsPerGateway, 1),
              kStatusOk);
  }
  for (int i = 0; i < 2000 && shop.registry.adding_node_tbl_len() > 0; ++i) shop.Polls(1);
  ASSERT_EQ(CountTables(shop.registry).joined, kGateways * kTagsPerGateway);
  for (int g = 0; g < kGateways; ++g) {
    SimDongle& dongle = *shop.sim->FindDongle(SoakShop::UsbId(g));
    dongle.SetFailureProbability(0.05);
    dongle.SetNodeDataPeriod(kMinuteMs);
  }
  shop.registry.auto_channel = 1;
}

void StartBatch(SoakShop& shop, int batch) {
  const auto gw_id = static_cast<uint16_t>(batch % kGateways + 1);
  // Each gateway's runs move on through its tags, batch after batch.
  const auto first = static_cast<uint16_t>(1 + (batch / kGateways * kBatchNodes) % kTagsPerGateway);
  if (batch % 3 == 2) {
    const auto data = std::make_shared<const std::vector<uint8_t>>(12, static_cast<uint8_t>(batch));
    SendCustomData(shop.ctx, gw_id, first, kBatchNodes, data, 12, false);
  } else {
    RefreshTags(shop.ctx, gw_id, first, kBatchNodes, batch % 8, 0, false);
  }
}

TEST(Soak, ADayOfBatchesFailuresAndLostDongles) {
  SimOptions options;
  options.seed = 24;
  SoakShop shop(kGateways, kTagsPerGateway, options);
  OpenShop(shop);
  if (testing::Test::HasFatalFailure()) return;

  const uint32_t minutes = SoakMinutes();
  const uint32_t baseline_at = std::min<uint32_t>(60, minutes / 4) * kMinuteMs;
  const uint32_t start = shop.manual.GetTickCount();
  std::size_t baseline_heap = 0;
  long baseline_rss = 0;
  uint32_t next_batch = kBatchEveryMs / 2;
  uint32_t next_loss = kLossEveryMs;
  uint32_t next_check = kMinuteMs;
  int batches = 0;
  int losses = 0;
  int lost = -1;
  uint32_t restore_at = 0;
  long errors_before_losses = shop.recording.errors();
  shop.watch.Reset();

  for (uint32_t now = 0; now < minutes * kMinuteMs; now = shop.manual.GetTickCount() - start) {
    shop.Polls(1);
    if (now >= next_batch) {
      StartBatch(shop, batches++);
      next_batch += kBatchEveryMs;
    }
    if (lost < 0 && now >= next_loss) {
      lost = losses++ % kGateways;
      shop.sim->Detach(SoakShop::UsbId(lost));
      restore_at = now + kLossLastsMs;
      next_loss += kLossEveryMs;
    }
    if (lost >= 0 && now >= restore_at) {
      shop.sim->Reattach(SoakShop::UsbId(lost));
      lost = -1;
    }
    if (now >= next_check) {
      next_check += kMinuteMs;
      ASSERT_EQ(shop.Faults(), std::vector<std::string>{}) << "at minute " << now / kMinuteMs;
      ASSERT_LE(shop.watch.longest_silence_ms(), AllowedSilenceMs(shop.ctx.settings));
      shop.manual.ClearSleeps();
      if (baseline_heap == 0 && now >= baseline_at) {
        baseline_heap = HostHeapBytes(*shop.sim, shop.manual);
        baseline_rss = ResidentKiB();
      }
    }
  }
  if (lost >= 0) shop.sim->Reattach(SoakShop::UsbId(lost));
  shop.Polls(50);

  const TableCounts counts = CountTables(shop.registry);
  EXPECT_EQ(counts.joined, kGateways * kTagsPerGateway);
  EXPECT_EQ(counts.adding + counts.immigrating, 0);
  EXPECT_GT(batches, 0);
  EXPECT_GT(losses, 0);
  EXPECT_GT(shop.recording.errors(), errors_before_losses);
  const std::size_t end_heap = HostHeapBytes(*shop.sim, shop.manual);
  const long end_rss = ResidentKiB();
  std::printf(
      "soak: %u simulated minutes, %d batches, %d dongle losses; host heap %zu -> %zu "
      "bytes, resident %ld -> %ld KiB\n",
      minutes, batches, losses, baseline_heap, end_heap, baseline_rss, end_rss);
  ASSERT_GT(baseline_heap, 0u);
#ifdef _WIN32
  // Under Wine the heap walk also counts blocks of the C runtime that come and
  // go with the console and the clock (about 65 KB after the first hour).
  constexpr double kAllowedGrowth = 1.10;
#else
  constexpr double kAllowedGrowth = 1.05;
#endif
  EXPECT_LT(static_cast<double>(end_heap), kAllowedGrowth * static_cast<double>(baseline_heap));
}

}  // namespace
}  // namespace shelvane
