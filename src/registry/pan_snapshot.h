// PAN snapshot: 4096 bytes, big-endian header (pan_id, gw_id, channel,
// reserved, node count) and 11-byte little-endian node rows.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "base/operator_log.h"
#include "base/settings.h"
#include "registry/registry.h"

namespace shelvane {

inline constexpr std::size_t kPanSnapshotSize = 4096;
inline constexpr std::size_t kSnapshotHeaderSize = 8;
inline constexpr std::size_t kSnapshotRowSize = 11;
inline constexpr int kMaxSnapshotRows = 371;

using PanSnapshot = std::array<uint8_t, kPanSnapshotSize>;

// Fills `snapshot` from the gateway; returns how many nodes did not fit.
int BuildPanSnapshot(const GatewayEntry& gateway, PanSnapshot& snapshot);
// Interaction-log line for the nodes that BuildPanSnapshot left out.
std::string SnapshotOverflowText(const GatewayEntry& gateway, int left_out);

// "pan" + dec(gw_id) + ".bin" inside the snapshot folder.
std::string SnapshotFilePath(const Settings& settings, uint16_t gw_id);
// The platform's default snapshot folder.
std::string DefaultSnapshotDir();

// Writes the snapshot file of the first gateway with this pan_id. 0, or 4
// when no gateway has it.
int WritePanSnapshot(Registry& registry, OperatorLog& log, const Settings& settings,
                     uint16_t pan_id);

}  // namespace shelvane
