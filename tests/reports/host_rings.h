// The gateway's side of an in-memory dongle's rings, for the report and poll
// cycle tests: reports placed upstream (command frames are taken with
// TakeCommands of the test context).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "link/command_frames.h"
#include "reports/report_frame.h"
#include "support/test_context.h"

namespace shelvane {

// Places a report into the upstream ring as the gateway would.
inline void InjectReport(MemoryDongles& usb, uint16_t usb_id, const ReportFrame& frame) {
  RingSetup ring = usb.Ring(usb_id, kUpstreamDescriptor);
  usb.WriteBytes(usb_id, ring.base + ring.write_index * ring.entry_size, frame);
  ring.write_index = static_cast<uint8_t>((ring.write_index + 1) % ring.depth);
  usb.SetRing(usb_id, kUpstreamDescriptor, ring);
}

inline ReportFrame Report(uint8_t code) {
  ReportFrame frame{};
  frame[kRptCode] = code;
  return frame;
}

// Codes 12, 13 and 14.
inline ReportFrame NodeReport(uint8_t code, uint8_t status, const IeeeAddr& addr, uint16_t node_id,
                              uint8_t screen_type = 0) {
  ReportFrame frame = Report(code);
  frame[kRptNodeStatus] = status;
  for (int i = 0; i < 8; ++i) frame[kRptNodeAddr + i] = addr[i];
  PutLe16(frame, kRptNodeNodeId, node_id);
  frame[kRptNodeScreenType] = screen_type;
  return frame;
}

// Codes 19 and 20.
inline ReportFrame ResultReport(uint8_t code, uint8_t status, uint16_t node_id) {
  ReportFrame frame = Report(code);
  frame[kRptResultStatus] = status;
  PutLe16(frame, kRptResultNodeId, node_id);
  return frame;
}

inline ReportFrame DataRequestReport(uint16_t node_id, uint16_t address) {
  ReportFrame frame = Report(GW_RESU_RSP_DATA_REQ);
  PutLe16(frame, kRptReqNodeId, node_id);
  PutLe16(frame, kRptReqAddress, address);
  return frame;
}

inline ReportFrame StatisticReport(uint16_t count, uint16_t address) {
  ReportFrame frame = Report(GW_RESU_RSP_NODE_STATISTIC);
  PutLe16(frame, kRptStatCount, count);
  PutLe16(frame, kRptStatAddress, address);
  return frame;
}

inline ReportFrame RecoverRequestReport(uint16_t address) {
  ReportFrame frame = Report(GW_RESU_RSP_RECOVER_PAN_REQ);
  PutLe16(frame, kRptRecoverAddress, address);
  return frame;
}

// A parameter reply: only its status byte counts.
inline ReportFrame ParameterReply(uint8_t status) {
  ReportFrame frame{};
  frame[2] = status;
  return frame;
}

inline IeeeAddr TestAddr(int k) {
  return {static_cast<uint8_t>(k), 0x00, 0xFF, 0xEE, 0xDD, 0xCC, 0xBB, 0xAA};
}

inline NodeEntry& AddTestNode(GatewayEntry& gateway, uint16_t node_id, uint8_t screen_type = 1) {
  auto node = std::make_unique<NodeEntry>();
  node->node_id = node_id;
  node->screen_type = screen_type;
  node->ieee_addr = TestAddr(node_id);
  return AppendNode(gateway, std::move(node));
}

}  // namespace shelvane
