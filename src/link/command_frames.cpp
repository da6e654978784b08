// Encoding of every command frame. Multi-byte numbers go low byte first.
#include "link/command_frames.h"

namespace shelvane {

namespace {

// The frame starts zeroed, so payload bytes that an encoder leaves alone go out as zero. The
// length is written as given, not derived from the payload, so each encoder must keep it in step
// with what it puts in.
CommandFrame Start(CommandCode code, uint8_t length) {
  CommandFrame frame{};
  frame[kCmdCode] = code;
  frame[kCmdLength] = length;
  return frame;
}

// Writing byte by byte makes the result independent of the host's own byte order and of alignment:
// 0x1234 at 2 gives 0x34 in byte 2 and 0x12 in byte 3. The position is not checked; 14 is the last
// that fits.
void Put16(CommandFrame& frame, int at, uint16_t value) {
  frame[static_cast<std::size_t>(at)] = static_cast<uint8_t>(value & 0xFF);
  frame[static_cast<std::size_t>(at) + 1] = static_cast<uint8_t>(value >> 8);
}

// The address goes out in its stored order; the low-byte-first rule does not apply to it.
void PutAddress(CommandFrame& frame, int at, const IeeeAddr& addr) {
  for (std::size_t i = 0; i < addr.size(); ++i) frame[static_cast<std::size_t>(at) + i] = addr[i];
}

}  // namespace

CommandFrame EncodeAddNode(const IeeeAddr& ieee_addr, uint8_t screen_type) {
  // Nine payload bytes under a length byte of 8: the screen type is not counted.
  CommandFrame frame = Start(GW_CMD_ADD_NODE, 8);
  PutAddress(frame, kCmdPayload, ieee_addr);
  // The address fills bytes 2 to 9, so this lands in byte 10.
  frame[kCmdPayload + 8] = screen_type;
  return frame;
}

CommandFrame EncodeRemoveNode(uint16_t node_id) {
  CommandFrame frame = Start(GW_CMD_REMOVE_NODE, 2);
  Put16(frame, kCmdPayload, node_id);
  return frame;
}

CommandFrame EncodeImmigrateNode(const IeeeAddr& ieee_addr, uint16_t old_pan_id, uint16_t old_gw_id,
                                 uint16_t node_id) {
  // 8 address bytes and three 16-bit numbers make 14, which fills the frame to its last byte;
  // nothing more fits.
  CommandFrame frame = Start(GW_CMD_IMMIGRATE_NODE, 14);
  PutAddress(frame, kCmdPayload, ieee_addr);
  Put16(frame, kCmdPayload + 8, old_pan_id);
  Put16(frame, kCmdPayload + 10, old_gw_id);
  Put16(frame, kCmdPayload + 12, node_id);
  return frame;
}

CommandFrame EncodeSetPanId(uint16_t pan_id) {
  CommandFrame frame = Start(GW_CMD_SET_PAN_ID, 2);
  Put16(frame, kCmdPayload, pan_id);
  return frame;
}

CommandFrame EncodeSetGwId(uint16_t gw_id) {
  CommandFrame frame = Start(GW_CMD_SET_GW_ID, 2);
  Put16(frame, kCmdPayload, gw_id);
  return frame;
}

CommandFrame EncodeSetChannel(uint8_t channel) {
  CommandFrame frame = Start(GW_CMD_SET_CHANNEL, 1);
  frame[kCmdPayload] = channel;
  return frame;
}

CommandFrame EncodeDataUpdate(uint16_t node_id, uint8_t data_type, uint16_t data_len) {
  CommandFrame frame = Start(GW_CMD_DATA_UPDATE, 5);
  Put16(frame, kCmdPayload, node_id);
  frame[kCmdPayload + 2] = data_type;
  // The one-byte type before it puts this number at bytes 5 and 6.
  Put16(frame, kCmdPayload + 3, data_len);
  return frame;
}

CommandFrame EncodePurgeData(uint16_t node_id) {
  CommandFrame frame = Start(GW_CMD_PURGE_DATA, 2);
  Put16(frame, kCmdPayload, node_id);
  return frame;
}

CommandFrame EncodeUpdateDelay(uint32_t delay_ms) {
  CommandFrame frame = Start(GW_CMD_UPDATE_DELAY, 4);
  // Low half first keeps all four bytes low byte first: 0x00012345 becomes 45 23 01 00.
  Put16(frame, kCmdPayload, static_cast<uint16_t>(delay_ms & 0xFFFF));
  Put16(frame, kCmdPayload + 2, static_cast<uint16_t>(delay_ms >> 16));
  return frame;
}

CommandFrame EncodeNodeStatistic() {
  return Start(GW_CMD_NODE_STATISTIC, 0);
}

CommandFrame EncodeRecoverPan() {
  return Start(GW_CMD_RECOVER_PAN, 0);
}

CommandFrame EncodeRecoverPanData() {
  return Start(GW_CMD_RECOVER_PAN_DATA, 0);
}

}  // namespace shelvane
