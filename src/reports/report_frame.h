// Report frames: 32 bytes from the upstream ring, code at byte 0, fields
// little-endian at positions fixed per code.
#pragma once

#include <array>
#include <cstdint>

#include "base/operator_log.h"
#include "base/text.h"

namespace shelvane {

enum ReportCode : uint8_t {
  GW_RESU_RSP_ADD_NODE = 12,
  GW_RESU_RSP_REMOVE_NODE = 13,
  GW_RESU_RSP_IMMIGRATE_NODE = 14,
  GW_RESU_RSP_DATA_RESULT = 19,
  GW_RESU_RSP_PURGE_DATA = 20,
  GW_RESU_RSP_DATA_REQ = 21,
  GW_RESU_RSP_NODE_STATISTIC = 22,
  GW_RESU_RSP_NODE_DATA = 23,
  GW_RESU_RSP_RECOVER_PAN_REQ = 25,
  GW_RESU_RSP_RECOVER_PAN_DONE = 27,
};

using ReportFrame = std::array<uint8_t, 32>;

// Byte positions.
inline constexpr int kRptCode = 0;
inline constexpr int kRptLength = 1;
// Codes 12, 13, 14: status, address, node id, screen type (12 only).
inline constexpr int kRptNodeStatus = 2;
inline constexpr int kRptNodeAddr = 3;
inline constexpr int kRptNodeNodeId = 11;
inline constexpr int kRptNodeScreenType = 13;
// Codes 19 and 20: status, node id.
inline constexpr int kRptResultStatus = 2;
inline constexpr int kRptResultNodeId = 3;
// Codes 21 and 23: node id, then address (21) or node data (23).
inline constexpr int kRptReqNodeId = 2;
inline constexpr int kRptReqAddress = 4;
inline constexpr int kRptNodeDataKind = 4;
inline constexpr int kRptNodeDataLength = 5;
inline constexpr int kRptNodeDataValue = 6;
// Code 22: count, address. Code 25: address.
inline constexpr int kRptStatCount = 2;
inline constexpr int kRptStatAddress = 4;
inline constexpr int kRptRecoverAddress = 4;

inline uint16_t Le16(const ReportFrame& frame, int at) {
  return static_cast<uint16_t>(frame[at] | (frame[at + 1] << 8));
}
inline void PutLe16(ReportFrame& frame, int at, uint16_t value) {
  frame[at] = static_cast<uint8_t>(value & 0xFF);
  frame[at + 1] = static_cast<uint8_t>(value >> 8);
}
inline IeeeAddr AddrAt(const ReportFrame& frame, int at) {
  IeeeAddr addr{};
  for (int i = 0; i < 8; ++i) addr[i] = frame[at + i];
  return addr;
}

}  // namespace shelvane
