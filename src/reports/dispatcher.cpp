// The report dispatcher: one report frame of one gateway, acted on by its code,
// then the four panes scrolled to their last lines.
#include "reports/dispatcher.h"

#include <algorithm>
#include <memory>
#include <string>

#include "link/dongle_map.h"
#include "link/mailbox.h"
#include "link/senders.h"
#include "registry/network_changes.h"
#include "registry/pan_snapshot.h"
#include "reports/label_update.h"
#include "reports/node_data.h"

namespace shelvane {
namespace {

bool AreaFits(uint16_t address, uint32_t length) {
  return address + length <= kDongleMemorySize;
}

void LogAreaDropped(Context& ctx, const GatewayEntry& gateway, uint8_t code, uint16_t address,
                    uint32_t length) {
  LogLine(ctx, "Report " + Dec(code) + " of gateway(0x" + Hex4(gateway.gw_id) +
                   ") names memory 0x" + Hex4(address) + " + " + Dec(length) +
                   " bytes past 0xFFFF, dropped");
}

// Codes 12 and 14 share their steps; they differ in the pending table, the
// texts, and whether the screen type comes from the report.
struct PendingNodeReport {
  std::unique_ptr<NodeEntry> (*take)(Registry&, const IeeeAddr&);
  bool move;
  const char* invalid_text;
  const char* verb;
  const char* node_id_text;
  bool screen_type_from_report;
};

constexpr PendingNodeReport kAddNodeReport = {
    TakeAddingNode, false, "Invalid GW_RESU_RSP_ADD_NODE!", "Add node(0x", "Node id is: ", true};
constexpr PendingNodeReport kImmigrateNodeReport = {
    TakeImmigratingNode, true,          "Invalid GW_RESU_RSP_IMMIGRATE_NODE !\n",
    "Immigrate node(0x", "Node id is:", false};

// False when no pending entry matched: the report is abandoned.
bool HandlePendingNode(Context& ctx, GatewayEntry& gateway, const ReportFrame& frame,
                       const PendingNodeReport& kind) {
  std::unique_ptr<NodeEntry> node = kind.take(ctx.registry, AddrAt(frame, kRptNodeAddr));
  if (!node) {
    ctx.log.ShowMessage(kind.invalid_text);
    return false;
  }
  const std::string head =
      kind.verb + AddressDigits(node->ieee_addr) + ") to gateway(0x" + Hex4(gateway.gw_id) + ")";
  if (frame[kRptNodeStatus] != 0) {
    LogLine(ctx, head + " error!");
    // A node refused on the way to its new gateway has left the old one.
    if (kind.move) DropMovedNode(ctx.events, std::move(node));
    return true;
  }
  LogLine(ctx, head + " Success!");
  if (kind.screen_type_from_report) node->screen_type = frame[kRptNodeScreenType];
  node->node_id = Le16(frame, kRptNodeNodeId);
  LogLine(ctx, kind.node_id_text + Hex4(node->node_id));
  if (kind.move) {
    SettleNodeMove(ctx.events, gateway, std::move(node));
  } else {
    AdmitNode(ctx.events, gateway, std::move(node));
  }
  return true;
}

void HandleRemoveNode(Context& ctx, const GatewayEntry& gateway, const ReportFrame& frame) {
  LogLine(ctx, "Remove Node(0x" + AddressDigits(AddrAt(frame, kRptNodeAddr)) +
                   ") node_id=" + Hex4(Le16(frame, kRptNodeNodeId)) + "from gateway(0x" +
                   Hex4(gateway.gw_id) + ") Success!");
}

void HandlePurgeData(Context& ctx, const GatewayEntry& gateway, const ReportFrame& frame) {
  LogLine(ctx, "Purge data designated to node(0x" + Hex4(Le16(frame, kRptResultNodeId)) +
                   ") of gateway(0x" + Hex4(gateway.gw_id) + ")" +
                   (frame[kRptResultStatus] != 0 ? " error!" : " success!"));
}

void HandleNodeStatistic(Context& ctx, GatewayEntry& gateway, const ReportFrame& frame) {
  const uint16_t count = Le16(frame, kRptStatCount);
  if (count != gateway.node_tbl_len()) LogLine(ctx, "Invalid Node Statistic Information!\n");
  // node_stat_buf holds the statistics of node ids 1 to 36 and no more.
  const auto length = std::min<uint32_t>(count, kNodeStatBufSize);
  const uint16_t address = Le16(frame, kRptStatAddress);
  if (!AreaFits(address, length)) {
    LogAreaDropped(ctx, gateway, GW_RESU_RSP_NODE_STATISTIC, address, length);
    return;
  }
  if (length > 0) {
    ctx.usb.usb_read_mem(gateway.usb_handle, address, ctx.registry.node_stat_buf.data(), length,
                         kUsbMode);
  }
  RecordStatisticRead(ctx.events, gateway,
                      std::span<const uint8_t>(ctx.registry.node_stat_buf).first(length));
  LogLine(ctx, "Gateway(0x" + Hex4(gateway.gw_id) + ")'s node statistic info:");
  for (const std::unique_ptr<NodeEntry>& node : gateway.node_tbl) {
    uint8_t value = 0;
    if (NodeStatistic(ctx.registry, node->node_id, value)) {
      node->statistic = value;
      LogLine(ctx, "Node(0x" + Hex4(node->node_id) + ")statistic :" + Hex4(node->statistic));
    } else {
      LogLine(ctx, "Node(0x" + Hex4(node->node_id) + ")statistic : none received");
    }
  }
}

void HandleRecoverPanRequest(Context& ctx, GatewayEntry& gateway, const ReportFrame& frame) {
  ctx.log.ShowMessage("Recover Pan Cmd get!");
  // Built only now: poll cycles that ran while the box was open may have
  // changed the Node Table.
  PanSnapshot snapshot;
  const int left_out = BuildPanSnapshot(gateway, snapshot);
  if (left_out > 0) LogLine(ctx, SnapshotOverflowText(gateway, left_out));
  const uint16_t address = Le16(frame, kRptRecoverAddress);
  if (!AreaFits(address, kPanSnapshotSize)) {
    LogAreaDropped(ctx, gateway, GW_RESU_RSP_RECOVER_PAN_REQ, address, kPanSnapshotSize);
    return;
  }
  if (CoversControlArea(address, kPanSnapshotSize)) {
    LogLine(ctx, "Report " + Dec(GW_RESU_RSP_RECOVER_PAN_REQ) + " of gateway(0x" +
                     Hex4(gateway.gw_id) + ") names memory 0x" + Hex4(address) + " + " +
                     Dec(kPanSnapshotSize) + " bytes over the dongle's control area, dropped");
    return;
  }
  ctx.usb.usb_write_mem(gateway.usb_handle, address, snapshot.data(), kPanSnapshotSize, kUsbMode);
  if (!SendRecoverPanData(ctx, gateway)) LogLine(ctx, DoesNotAnswerText(gateway));
}

void HandleRecoverPanDone(Context& ctx, GatewayEntry& gateway) {
  ctx.log.ShowMessage("Recover Pan Info Success!");
  const bool asked = gateway.recovery_asked;
  gateway.recovery_asked = false;
  const uint16_t standby = ctx.registry.second_usb_id;
  if (standby == 0) return;
  SetStandbyDongle(ctx.registry, ctx.events, 0);
  ctx.registry.usb_lost = 0;
  LogLine(ctx, "Enable second device!   USB ID:0x" + Hex4(gateway.usb_id));
  // Cleared all the same, as the protocol has it; but from now on there is no
  // stand-by dongle to fail over to, which the operator must know.
  if (!asked) {
    LogLine(ctx, "Stand-by dongle 0x" + Hex4(standby) + " cleared by a report of gateway(0x" +
                     Hex4(gateway.gw_id) + ") that no recovery asked for");
  }
}

// The reports that name a node of the gateway by its node id and tell
// nothing else of it; the others (data results, node data) have events of
// their own, so that each report naming a node gives one event about it.
void TellNodeSeen(Context& ctx, GatewayEntry& gateway, const ReportFrame& frame) {
  std::size_t at = 0;
  switch (frame[kRptCode]) {
    case GW_RESU_RSP_PURGE_DATA:
      at = kRptResultNodeId;
      break;
    case GW_RESU_RSP_DATA_REQ:
      at = kRptReqNodeId;
      break;
    default:
      return;
  }
  if (const NodeEntry* node = FindNode(gateway, Le16(frame, at))) {
    RecordNodeSeen(ctx.events, gateway, *node);
  }
}

// False when the report was abandoned and the panes are not to be scrolled.
bool HandleReport(Context& ctx, GatewayEntry& gateway, const ReportFrame& frame) {
  switch (frame[kRptCode]) {
    case GW_RESU_RSP_ADD_NODE:
      return HandlePendingNode(ctx, gateway, frame, kAddNodeReport);
    case GW_RESU_RSP_REMOVE_NODE:
      HandleRemoveNode(ctx, gateway, frame);
      return true;
    case GW_RESU_RSP_IMMIGRATE_NODE:
      return HandlePendingNode(ctx, gateway, frame, kImmigrateNodeReport);
    case GW_RESU_RSP_DATA_RESULT:
      return HandleDataResult(ctx, gateway, frame);
    case GW_RESU_RSP_PURGE_DATA:
      HandlePurgeData(ctx, gateway, frame);
      return true;
    case GW_RESU_RSP_DATA_REQ:
      return HandleDataRequest(ctx, gateway, frame);
    case GW_RESU_RSP_NODE_STATISTIC:
      HandleNodeStatistic(ctx, gateway, frame);
      return true;
    case GW_RESU_RSP_NODE_DATA:
      HandleNodeData(ctx, gateway, frame);
      return true;
    case GW_RESU_RSP_RECOVER_PAN_REQ:
      HandleRecoverPanRequest(ctx, gateway, frame);
      return true;
    case GW_RESU_RSP_RECOVER_PAN_DONE:
      HandleRecoverPanDone(ctx, gateway);
      return true;
    default:
      return true;
  }
}

}  // namespace

void DispatchReport(Context& ctx, GatewayEntry& gateway) {
  // Each call has its own frame: a nested dispatch during a message box must
  // not overwrite the report that is waiting for the box to close.
  ReportFrame frame{};
  if (GetReport(ctx, gateway, frame) == 0) return;
  TellNodeSeen(ctx, gateway, frame);
  if (!HandleReport(ctx, gateway, frame)) return;
  for (Pane pane : kAllPanes) ctx.log.SelectLastLine(pane);
}

}  // namespace shelvane
