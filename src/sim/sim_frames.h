// Frame layouts of the simulated firmware: the fields it reads from command
// frames and the reports it builds, each laid out in this one place.
#pragma once

#include <cstdint>
#include <span>

#include "link/command_frames.h"
#include "reports/report_frame.h"

namespace shelvane::simframes {

// Command payload positions.
inline constexpr int kAddNodeAddr = 2;
inline constexpr int kAddNodeScreenType = 10;
inline constexpr int kImmigrateAddr = 2;
inline constexpr int kImmigrateOldPanId = 10;
inline constexpr int kImmigrateOldGwId = 12;
inline constexpr int kImmigrateOldNodeId = 14;
inline constexpr int kNodeIdField = 2;  // remove, purge, data update
inline constexpr int kDataUpdateType = 4;
inline constexpr int kDataUpdateLength = 5;
inline constexpr int kUpdateDelayMs = 2;
inline constexpr int kParameterValue = 2;

// Byte 2 of a parameter reply.
inline constexpr int kReplyStatus = 2;

uint16_t CmdLe16(const CommandFrame& frame, int at);
uint32_t CmdLe32(const CommandFrame& frame, int at);
IeeeAddr CmdAddr(const CommandFrame& frame, int at);

ReportFrame ParameterReply(uint8_t code, uint8_t status);
// Codes 12, 13 and 14; the screen type travels with code 12 only.
ReportFrame NodeReport(ReportCode code, uint8_t status, const IeeeAddr& addr, uint16_t node_id,
                       uint8_t screen_type);
// Codes 19 and 20.
ReportFrame ResultReport(ReportCode code, uint8_t status, uint16_t node_id);
ReportFrame DataRequestReport(uint16_t node_id, uint16_t address);
ReportFrame StatisticReport(uint16_t count, uint16_t address);
ReportFrame NodeDataReport(uint16_t node_id, uint8_t kind, std::span<const uint8_t> value);
ReportFrame RecoverRequestReport(uint16_t address);
ReportFrame RecoverDoneReport();

}  // namespace shelvane::simframes
