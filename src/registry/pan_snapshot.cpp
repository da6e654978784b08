// The PAN snapshot: built from the registry, written to its file on disk and,
// by the recovery handler, into a gateway's memory.
#include "registry/pan_snapshot.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/file_name.h"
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

// The folder part of a file name, split by hand so that a UTF-8 name is not
// passed through the platform's narrow encoding.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  if (slash == std::string::npos) return ".";
  const bool drive_root = slash == 2 && path[1] == ':';
  return path.substr(0, slash == 0 || drive_root ? slash + 1 : slash);
}

}  // namespace

bool WriteSnapshotFile(SnapshotFiles& files, const std::string& path, const PanSnapshot& snapshot,
                       std::string& error) {
  const std::string dir = FolderOf(path);
  if (!files.MakeFolder(dir, error)) return false;
  std::vector<uint8_t> tail;
  if (!files.ReadFrom(path, kPanSnapshotSize, tail, error)) return false;
  const std::string temporary = path + ".tmp";
  if (!files.Create(temporary, error)) {
    files.Remove(temporary);
    return false;
  }
  const bool written = files.Write(snapshot, error) && (tail.empty() || files.Write(tail, error)) &&
                       files.Flush(error);
  std::string close_error;
  const bool closed = files.Close(close_error);
  if (written && !closed) error = close_error;
  if (!written || !closed || !files.Replace(temporary, path, error)) {
    files.Remove(temporary);
    return false;
  }
  return files.FlushFolder(dir, error);
}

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
  return Utf8FromPath(FilePath(dir) / ("pan" + Dec(gw_id) + ".bin"));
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
  const std::unique_ptr<SnapshotFiles> files = PlatformSnapshotFiles();
  if (!WriteSnapshotFile(*files, path, snapshot, error)) {
    log.ShowMessage("Can't write the PAN snapshot file " + path + ": " + error);
  }
  return 0;
}

}  // namespace shelvane
