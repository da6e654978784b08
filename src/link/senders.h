// Command senders. Each places its frame with the blocking send: PutCommand
// again and again until the ring has room, bounded by settings.send_bound_ms.
// A sender returns false when it gave up; the frame was then not placed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "link/command_frames.h"
#include "link/context.h"

namespace shelvane {

// Result of a parameter command that got no reply within the bound; every
// caller treats it as a refusal.
inline constexpr int kNoAnswer = -1;
// Result of a parameter command whose frame the ring did not take within the
// bound: the gateway does not answer, and nothing was sent.
inline constexpr int kNotTaken = -2;

// Blocking send of any frame.
bool SendFrame(Context& ctx, const GatewayEntry& gateway, const CommandFrame& frame);

// Parameter commands: send, then take the next upstream frame (16 bytes) as
// the reply. Result: its status byte (0 accepted), kNoAnswer or kNotTaken.
int SetPanId(Context& ctx, const GatewayEntry& gateway, uint16_t pan_id);
int SetGwId(Context& ctx, const GatewayEntry& gateway, uint16_t gw_id);
int SetChannel(Context& ctx, const GatewayEntry& gateway, uint8_t channel);
// 0 accepted, 1 refused (message box "log" or "log1" for the first two steps),
// kNotTaken when a step's frame was not taken (no box; the caller tells).
int SetGatewayParameters(Context& ctx, const GatewayEntry& gateway);

bool SendAddNode(Context& ctx, const GatewayEntry& gateway, const NodeEntry& node,
                 uint8_t screen_type);
bool SendRemoveNode(Context& ctx, const GatewayEntry& gateway, const NodeEntry& node);
// Sends GW_CMD_REMOVE_NODE, then destroys the entry (already unlinked by the caller).
bool RemoveNodeAndDestroy(Context& ctx, const GatewayEntry& gateway,
                          std::unique_ptr<NodeEntry> node);
bool SendImmigrateNode(Context& ctx, const GatewayEntry& gateway, const NodeEntry& node,
                       const GatewayEntry& old_gateway);
bool AnnounceImage(Context& ctx, const GatewayEntry& gateway, NodeEntry& node, int32_t image_id,
                   uint32_t update_moment);
bool AnnounceCustomData(Context& ctx, const GatewayEntry& gateway, NodeEntry& node,
                        const CustomData& data, uint16_t length);
// An image announcement of the node's own frame (a per-tag batch) instead of
// a bank frame; the node shares the frame, which is not copied.
bool AnnounceOwnFrame(Context& ctx, const GatewayEntry& gateway, NodeEntry& node,
                      const CustomData& frame, uint32_t update_moment);
bool RetryUpdateLabel(Context& ctx, const GatewayEntry& gateway, NodeEntry& node);
bool SendPurge(Context& ctx, const GatewayEntry& gateway, NodeEntry& node);
bool SendUpdateDelay(Context& ctx, const GatewayEntry& gateway, uint32_t delay_ms);
bool SendNodeStatisticRequest(Context& ctx, const GatewayEntry& gateway);
bool SendRecoverPan(Context& ctx, const GatewayEntry& gateway);
bool SendRecoverPanData(Context& ctx, const GatewayEntry& gateway);

// "Gateway(0x" + hex4(gw_id) + ") does not answer!": what the operator is told
// when a sender gave up.
std::string DoesNotAnswerText(const GatewayEntry& gateway);

}  // namespace shelvane
