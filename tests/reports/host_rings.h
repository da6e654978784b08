// The gateway's side of an in-memory dongle's rings, for the report and poll
// cycle tests: reports placed upstream (command frames are taken with
// TakeCommands of the test context).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "link/command_frames.h"
#include "reports/report_frame.h"
#include "sim/sim_frames.h"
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

// Codes 12, 13 and 14, and any code with their layout: unlike the simulated
// firmware's, the screen type byte is filled for every code.
inline ReportFrame NodeReport(uint8_t code, uint8_t status, const IeeeAddr& addr, uint16_t node_id,
                              uint8_t screen_type = 0) {
  ReportFrame frame = Report(code);
  frame[kRptNodeStatus] = status;
  for (int i = 0; i < 8; ++i) frame[kRptNodeAddr + i] = addr[i];
  PutLe16(frame, kRptNodeNodeId, node_id);
  frame[kRptNodeScreenType] = screen_type;
  return frame;
}

// Code 23 with a length byte of the test's choosing, which need not match
// the value's.
inline ReportFrame NodeData(uint16_t node_id, uint8_t kind, uint8_t length,
                            const std::vector<uint8_t>& value) {
  ReportFrame frame = Report(GW_RESU_RSP_NODE_DATA);
  PutLe16(frame, kRptReqNodeId, node_id);
  frame[kRptNodeDataKind] = kind;
  frame[kRptNodeDataLength] = length;
  for (std::size_t i = 0; i < value.size(); ++i) frame[kRptNodeDataValue + i] = value[i];
  return frame;
}

// The reports the simulated firmware sends, built as it builds them.
using simframes::DataRequestReport;
using simframes::RecoverRequestReport;
using simframes::ResultReport;
using simframes::StatisticReport;

// A parameter reply: only its status byte counts.
inline ReportFrame ParameterReply(uint8_t status) {
  return simframes::ParameterReply(0, status);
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
