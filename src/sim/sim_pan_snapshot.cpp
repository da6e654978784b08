// The firmware's reading of a PAN snapshot written by the host.
#include <cstddef>

#include "registry/pan_snapshot.h"
#include "sim/simulator.h"

namespace shelvane {

namespace {
// Turns the bytes of a PAN snapshot into a SimPan, or into nothing when they cannot hold what they
// announce. The size checks all come before the row loop, which relies on them and indexes without
// checks of its own.
uint16_t Be16(std::span<const uint8_t> bytes, std::size_t at) {
  return static_cast<uint16_t>((bytes[at] << 8) | bytes[at + 1]);
}
}  // namespace

std::optional<SimPan> ParsePanSnapshot(std::span<const uint8_t> bytes) {
  if (bytes.size() < kSnapshotHeaderSize) return std::nullopt;
  const std::size_t count = Be16(bytes, 6);
  if (count > static_cast<std::size_t>(kMaxSnapshotRows)) return std::nullopt;
  // Counts whole rows only, so a partial row at the end is no room. The header check above keeps
  // the subtraction from wrapping.
  if ((bytes.size() - kSnapshotHeaderSize) / kSnapshotRowSize < count) return std::nullopt;

  SimPan pan;
  pan.pan_id = Be16(bytes, 0);
  pan.gw_id = Be16(bytes, 2);
  pan.channel = bytes[4];
  pan.reserved = bytes[5];
  pan.nodes.reserve(count);
  for (std::size_t row = 0; row < count; ++row) {
    const std::span<const uint8_t> r =
        bytes.subspan(kSnapshotHeaderSize + row * kSnapshotRowSize, kSnapshotRowSize);
    SimNode node;
    node.node_id = static_cast<uint16_t>(r[0] | (r[1] << 8));
    node.screen_type = r[2];
    for (std::size_t i = 0; i < node.ieee_addr.size(); ++i) node.ieee_addr[i] = r[3 + i];
    pan.nodes.push_back(node);
  }
  return pan;
}

}  // namespace shelvane
