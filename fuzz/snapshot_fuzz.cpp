// The simulator's reading of a PAN snapshot over arbitrary bytes: what it
// accepts has a fitting row count, and the host's writer reproduces it.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>

#include "registry/pan_snapshot.h"
#include "sim/simulator.h"

namespace shelvane {
namespace {

void Require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "snapshot_fuzz: %s\n", what);
  std::abort();
}

// Turns the simulator's parsed PAN into the host's own entry, so that the host's writer can be run
// on it. The statistic of a row is not carried over; the round trip holds because the entry point
// first requires it to be 0.
GatewayEntry GatewayOf(const SimPan& pan) {
  GatewayEntry gateway;
  gateway.pan_id = pan.pan_id;
  gateway.gw_id = pan.gw_id;
  gateway.channel = pan.channel;
  gateway.reserved = pan.reserved;
  for (const SimNode& row : pan.nodes) {
    auto node = std::make_unique<NodeEntry>();
    node->node_id = row.node_id;
    node->ieee_addr = row.ieee_addr;
    node->screen_type = row.screen_type;
    gateway.node_tbl.push_back(std::move(node));
  }
  return gateway;
}

}  // namespace
}  // namespace shelvane

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace shelvane;
  const std::span<const uint8_t> bytes(data, size);
  const std::optional<SimPan> pan = ParsePanSnapshot(bytes);
  // A refusal is a valid outcome for arbitrary bytes; the checks below concern accepted input
  // only.
  if (!pan) return 0;
  Require(pan->nodes.size() <= static_cast<std::size_t>(kMaxSnapshotRows), "too many rows");
  // The header and all accepted rows must lie within the input, or the parser has read beyond it.
  Require(kSnapshotHeaderSize + pan->nodes.size() * kSnapshotRowSize <= size,
          "rows past the end of the input");
  for (const SimNode& node : pan->nodes) Require(node.statistic == 0, "statistic from nowhere");

  PanSnapshot written{};
  Require(BuildPanSnapshot(GatewayOf(*pan), written) == 0, "rows left out");
  const std::optional<SimPan> again = ParsePanSnapshot(written);
  // Compares the parsed values and not the bytes. has_value comes first, because dereferencing an
  // empty optional is undefined.
  Require(again.has_value() && *again == *pan, "written snapshot reads back differently");
  return 0;
}
