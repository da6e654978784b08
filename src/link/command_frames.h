// Command frames: 16 bytes, code, length byte, little-endian payload.
#pragma once

#include <array>
#include <cstdint>

#include "base/operator_log.h"
#include "base/text.h"

namespace shelvane {

// These numbers go into the frame as they stand, so each is part of the protocol with the gateway.
// The sequence has gaps, such as 7 and 25; give every enumerator an explicit value, since an
// implied one would follow its neighbour.
enum CommandCode : uint8_t {
  GW_CMD_ADD_NODE = 1,
  GW_CMD_REMOVE_NODE = 2,
  GW_CMD_IMMIGRATE_NODE = 3,
  GW_CMD_SET_PAN_ID = 4,
  GW_CMD_SET_GW_ID = 5,
  GW_CMD_SET_CHANNEL = 6,
  GW_CMD_DATA_UPDATE = 8,
  GW_CMD_PURGE_DATA = 9,
  GW_CMD_UPDATE_DELAY = 10,
  GW_CMD_NODE_STATISTIC = 11,
  GW_CMD_RECOVER_PAN = 24,
  GW_CMD_RECOVER_PAN_DATA = 26,
};

using CommandFrame = std::array<uint8_t, 16>;

// Byte positions of the command frame.
inline constexpr int kCmdCode = 0;
// Counts payload bytes without the code and length bytes themselves.
inline constexpr int kCmdLength = 1;
// Leaves 14 bytes for the payload.
inline constexpr int kCmdPayload = 2;

// Bytes after the payload are zero.
CommandFrame EncodeAddNode(const IeeeAddr& ieee_addr, uint8_t screen_type);
CommandFrame EncodeRemoveNode(uint16_t node_id);
// Both old ids are 16-bit numbers, so swapping them still compiles; the PAN id comes first.
CommandFrame EncodeImmigrateNode(const IeeeAddr& ieee_addr, uint16_t old_pan_id, uint16_t old_gw_id,
                                 uint16_t node_id);
CommandFrame EncodeSetPanId(uint16_t pan_id);
CommandFrame EncodeSetGwId(uint16_t gw_id);
CommandFrame EncodeSetChannel(uint8_t channel);
// Carries only the type and length of the content, not the content itself.
CommandFrame EncodeDataUpdate(uint16_t node_id, uint8_t data_type, uint16_t data_len);
CommandFrame EncodePurgeData(uint16_t node_id);
CommandFrame EncodeUpdateDelay(uint32_t delay_ms);
CommandFrame EncodeNodeStatistic();
CommandFrame EncodeRecoverPan();
CommandFrame EncodeRecoverPanData();

}  // namespace shelvane
