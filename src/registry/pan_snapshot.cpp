// The PAN snapshot: built from the registry, written to its file on disk and,
// by the recovery handler, into a gateway's memory.
#include "registry/pan_snapshot.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "registry/pan_snapshot_platform.h"

namespace shelvane {
namespace {

namespace fs = std::filesystem;

// Header positions; the two identifiers and the count are big-endian.
constexpr int kPanIdHigh = 0;
constexpr int kPanIdLow = 1;
constexpr int kGwIdHigh = 2;
constexpr int kGwIdLow = 3;
constexpr int kChannel = 4;
constexpr int kReserved = 5;
constexpr int kCountHigh = 6;
constexpr int kCountLow = 7;
// Row positions; the node id is little-endian.
constexpr int kRowNodeIdLow = 0;
constexpr int kRowNodeIdHigh = 1;
constexpr int kRowScreenType = 2;
constexpr int kRowIeeeAddr = 3;

uint8_t High(uint16_t value) {
  return static_cast<uint8_t>(value >> 8);
}
uint8_t Low(uint16_t value) {
  return static_cast<uint8_t>(value & 0xFF);
}

std::string ErrnoText() {
  return errno != 0 ? std::generic_category().message(errno) : std::string("unknown error");
}

// Creates the folder and the file when missing, then overwrites the first
// 4096 bytes in place: a longer file keeps its tail.
bool WriteSnapshotFile(const std::string& path, const PanSnapshot& snapshot, std::string& error) {
  const fs::path file(path);
  std::error_code ec;
  if (file.has_parent_path()) {
    fs::create_directories(file.parent_path(), ec);
    if (ec) {
      error = ec.message();
      return false;
    }
  }
  if (!fs::exists(file, ec)) {
    errno = 0;
    std::ofstream create(file, std::ios::binary | std::ios::app);
    if (!create) {
      error = ErrnoText();
      return false;
    }
  }
  errno = 0;
  std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
  if (!out) {
    error = ErrnoText();
    return false;
  }
  out.write(reinterpret_cast<const char*>(snapshot.data()),
            static_cast<std::streamsize>(snapshot.size()));
  out.flush();
  out.close();
  if (out.fail()) {
    error = ErrnoText();
    return false;
  }
  return SyncFileToDisk(path, error);
}

}  // namespace

int BuildPanSnapshot(const GatewayEntry& gateway, PanSnapshot& snapshot) {
  snapshot.fill(0);
  const int32_t nodes = gateway.node_tbl_len();
  const int32_t rows = std::min(nodes, kMaxSnapshotRows);
  const auto count = static_cast<uint16_t>(rows);
  snapshot[kPanIdHigh] = High(gateway.pan_id);
  snapshot[kPanIdLow] = Low(gateway.pan_id);
  snapshot[kGwIdHigh] = High(gateway.gw_id);
  snapshot[kGwIdLow] = Low(gateway.gw_id);
  snapshot[kChannel] = gateway.channel;
  snapshot[kReserved] = gateway.reserved;
  snapshot[kCountHigh] = High(count);
  snapshot[kCountLow] = Low(count);
  for (int32_t i = 0; i < rows; ++i) {
    const NodeEntry& node = *gateway.node_tbl[static_cast<std::size_t>(i)];
    const std::size_t row = kSnapshotHeaderSize + static_cast<std::size_t>(i) * kSnapshotRowSize;
    snapshot[row + kRowNodeIdLow] = Low(node.node_id);
    snapshot[row + kRowNodeIdHigh] = High(node.node_id);
    snapshot[row + kRowScreenType] = node.screen_type;
    std::copy(node.ieee_addr.begin(), node.ieee_addr.end(),
              snapshot.begin() + static_cast<std::ptrdiff_t>(row + kRowIeeeAddr));
  }
  return nodes - rows;
}

std::string SnapshotFilePath(const Settings& settings, uint16_t gw_id) {
  const std::string dir =
      settings.snapshot_dir.empty() ? DefaultSnapshotDir() : settings.snapshot_dir;
  return (fs::path(dir) / ("pan" + Dec(gw_id) + ".bin")).string();
}

std::string SnapshotOverflowText(const GatewayEntry& gateway, int left_out) {
  return "PAN snapshot of gateway(0x" + Hex4(gateway.gw_id) + "): " + Dec(left_out) +
         " nodes did not fit";
}

int WritePanSnapshot(Registry& registry, OperatorLog& log, const Settings& settings,
                     uint16_t pan_id) {
  const GatewayEntry* gateway = FindGatewayByPan(registry, pan_id);
  if (gateway == nullptr) {
    log.ShowMessage("Can't find a gateway, ID = 0x" + Hex4(pan_id));
    return 4;
  }
  PanSnapshot snapshot;
  const int left_out = BuildPanSnapshot(*gateway, snapshot);
  if (left_out > 0) log.AppendLine(Pane::kInteraction, SnapshotOverflowText(*gateway, left_out));
  const std::string path = SnapshotFilePath(settings, gateway->gw_id);
  std::string error;
  // The failover and the recovery go on after a failed write: the gateway
  // receives its snapshot from memory, not from this file.
  if (!WriteSnapshotFile(path, snapshot, error)) {
    log.ShowMessage("Can't write the PAN snapshot file " + path + ": " + error);
  }
  return 0;
}

}  // namespace shelvane
