// The PAN snapshot of a gateway whose Node Table fills every row.
#include <benchmark/benchmark.h>

#include <memory>

#include "registry/pan_snapshot.h"

namespace shelvane {
namespace {

// Times BuildPanSnapshot on one gateway holding kMaxSnapshotRows nodes. The gateway is filled once
// before the timed loop and the same PanSnapshot is passed to every iteration, so the setup
// allocations stay out of the measured time.
void BM_BuildPanSnapshot(benchmark::State& state) {
  GatewayEntry gateway;
  gateway.pan_id = 0x1234;
  gateway.gw_id = 7;
  gateway.channel = 40;
  for (int n = 1; n <= kMaxSnapshotRows; ++n) {
    auto node = std::make_unique<NodeEntry>();
    node->node_id = static_cast<uint16_t>(n);
    // Low byte first: n = 300 gives 0x2C, 0x01.
    node->ieee_addr = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), 0, 0, 0, 0, 0, 0xAA};
    node->screen_type = static_cast<uint8_t>(n % 3);
    gateway.node_tbl.push_back(std::move(node));
  }
  PanSnapshot snapshot;
  for (auto _ : state) {
    const int left_out = BuildPanSnapshot(gateway, snapshot);
    benchmark::DoNotOptimize(left_out);
    benchmark::DoNotOptimize(snapshot.data());
  }
}
BENCHMARK(BM_BuildPanSnapshot)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace shelvane
