// Field access of command frames and construction of report frames.
#include "sim/sim_frames.h"

#include <algorithm>

namespace shelvane::simframes {

// Decodes little-endian fields out of host command frames and builds the report frames that answer
// them. The readers index the frame directly at the position they are given, so that position plus
// the field's width must lie inside the frame. The builders start from a zeroed frame and write
// their code and fields into it, so a byte they leave alone goes out as zero. Nothing is kept
// between calls; frames are returned by value.
uint16_t CmdLe16(const CommandFrame& frame, int at) {
  return static_cast<uint16_t>(frame[at] | (frame[at + 1] << 8));
}

uint32_t CmdLe32(const CommandFrame& frame, int at) {
  // Each byte is widened before its shift, since a top byte of 0x80 or more shifted by 24 as an
  // int would reach the sign bit.
  return static_cast<uint32_t>(frame[at]) | (static_cast<uint32_t>(frame[at + 1]) << 8) |
         (static_cast<uint32_t>(frame[at + 2]) << 16) |
         (static_cast<uint32_t>(frame[at + 3]) << 24);
}

IeeeAddr CmdAddr(const CommandFrame& frame, int at) {
  IeeeAddr addr{};
  std::copy_n(frame.begin() + at, addr.size(), addr.begin());
  return addr;
}

ReportFrame ParameterReply(uint8_t code, uint8_t status) {
  ReportFrame frame{};
  frame[kRptCode] = code;
  frame[kRptLength] = 1;
  frame[kReplyStatus] = status;
  return frame;
}

ReportFrame NodeReport(ReportCode code, uint8_t status, const IeeeAddr& addr, uint16_t node_id,
                       uint8_t screen_type) {
  ReportFrame frame{};
  frame[kRptCode] = code;
  frame[kRptNodeStatus] = status;
  std::copy(addr.begin(), addr.end(), frame.begin() + kRptNodeAddr);
  PutLe16(frame, kRptNodeNodeId, node_id);
  // The length counts status (1), address (8) and node id (2), which makes 11; the screen type
  // adds the twelfth. For other codes the argument is dropped.
  if (code == GW_RESU_RSP_ADD_NODE) {
    frame[kRptNodeScreenType] = screen_type;
    frame[kRptLength] = 12;
  } else {
    frame[kRptLength] = 11;
  }
  return frame;
}

ReportFrame ResultReport(ReportCode code, uint8_t status, uint16_t node_id) {
  ReportFrame frame{};
  frame[kRptCode] = code;
  frame[kRptLength] = 3;
  frame[kRptResultStatus] = status;
  PutLe16(frame, kRptResultNodeId, node_id);
  return frame;
}

ReportFrame DataRequestReport(uint16_t node_id, uint16_t address) {
  ReportFrame frame{};
  frame[kRptCode] = GW_RESU_RSP_DATA_REQ;
  frame[kRptLength] = 4;
  PutLe16(frame, kRptReqNodeId, node_id);
  PutLe16(frame, kRptReqAddress, address);
  return frame;
}

ReportFrame StatisticReport(uint16_t count, uint16_t address) {
  ReportFrame frame{};
  frame[kRptCode] = GW_RESU_RSP_NODE_STATISTIC;
  frame[kRptLength] = 4;
  PutLe16(frame, kRptStatCount, count);
  PutLe16(frame, kRptStatAddress, address);
  return frame;
}

ReportFrame NodeDataReport(uint16_t node_id, uint8_t kind, std::span<const uint8_t> value) {
  ReportFrame frame{};
  const std::size_t room = frame.size() - kRptNodeDataValue;
  // A value longer than the room behind its header is cut, and both lengths give the cut size. Two
  // bytes give 2 in the inner length and 6 in the outer, whose extra 4 are node id, kind and inner
  // length.
  const std::size_t length = std::min(value.size(), room);
  frame[kRptCode] = GW_RESU_RSP_NODE_DATA;
  frame[kRptLength] = static_cast<uint8_t>(4 + length);
  PutLe16(frame, kRptReqNodeId, node_id);
  frame[kRptNodeDataKind] = kind;
  frame[kRptNodeDataLength] = static_cast<uint8_t>(length);
  std::copy_n(value.begin(), length, frame.begin() + kRptNodeDataValue);
  return frame;
}

ReportFrame RecoverRequestReport(uint16_t address) {
  ReportFrame frame{};
  frame[kRptCode] = GW_RESU_RSP_RECOVER_PAN_REQ;
  frame[kRptLength] = 4;
  PutLe16(frame, kRptRecoverAddress, address);
  return frame;
}

// There is no payload, so the length byte stays zero.
ReportFrame RecoverDoneReport() {
  ReportFrame frame{};
  frame[kRptCode] = GW_RESU_RSP_RECOVER_PAN_DONE;
  return frame;
}

}  // namespace shelvane::simframes
