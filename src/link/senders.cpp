// Command senders: the registry change, then the blocking send; the listeners
// hear of an announcement once the ring took it. Waits for ring room and for a
// parameter reply are bounded by settings.send_bound_ms on the context's
// clock, sleeping 1 ms between attempts.
#include "link/senders.h"

#include <array>
#include <cstdio>

#include "link/dongle_map.h"
#include "link/mailbox.h"
#include "registry/network_changes.h"

namespace shelvane {

namespace {

// Repeats `attempt` until it succeeds or the bound has run out. The first try
// is made at once; a bound of 0 allows exactly that one.
template <typename Attempt>
bool Bounded(Context& ctx, Attempt attempt) {
  // Unsigned subtraction keeps the elapsed time right across the tick's wrap: from 0xFFFFFFF0 to
  // 0x10 is 32 ms.
  const uint32_t start = ctx.clock.GetTickCount();
  for (;;) {
    if (attempt()) return true;
    // The bound is measured in time, not in attempts, so time spent inside the attempts uses it up
    // too.
    if (ctx.clock.GetTickCount() - start >= ctx.settings.send_bound_ms) return false;
    // Besides sparing the processor, this is what moves a ManualClock on; without it a failing
    // attempt would loop forever there.
    ctx.clock.Sleep(1);
  }
}

// Tells three outcomes apart: kNotTaken when the ring had no room, kNoAnswer when no reply came,
// otherwise the gateway's status byte, which callers read as success when 0. The send and the wait
// for the reply each get a full bound, so with a bound of 500 ms the call can block for about a
// second.
int ParameterCommand(Context& ctx, const GatewayEntry& gateway, const CommandFrame& frame) {
  if (!SendFrame(ctx, gateway, frame)) return kNotTaken;
  std::array<uint8_t, kParameterReplySize> reply{};
  // The size of the reply array decides how many bytes GetReport reads from the ring slot.
  const bool answered = Bounded(ctx, [&] { return GetReport(ctx, gateway, reply) != 0; });
  if (!answered) return kNoAnswer;
  return reply[2];  // the status byte; nothing else of the reply is looked at
}

// The announcement of the node's content as the registry holds it; the
// listeners are told only of one that the ring took.
bool SendDataUpdate(Context& ctx, const GatewayEntry& gateway, const NodeEntry& node) {
  if (!SendFrame(ctx, gateway, EncodeDataUpdate(node.node_id, node.data_type, node.data_len))) {
    return false;
  }
  // Reached only after the ring took the frame. On failure the node keeps its content, but no
  // listener hears of an announcement.
  TellAnnounced(ctx.events, gateway, node);
  return true;
}

// The format must consume exactly two unsigned values. Text beyond 95 characters is cut.
std::string Format(const char* format, unsigned a, unsigned b) {
  char text[96];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

}  // namespace

// True means that the frame is in the downstream ring, not that the gateway has read it or acted
// on it. False means that no attempt within the bound found a free slot.
bool SendFrame(Context& ctx, const GatewayEntry& gateway, const CommandFrame& frame) {
  return Bounded(ctx, [&] { return PutCommand(ctx, gateway, frame) != 0; });
}

int SetPanId(Context& ctx, const GatewayEntry& gateway, uint16_t pan_id) {
  return ParameterCommand(ctx, gateway, EncodeSetPanId(pan_id));
}

int SetGwId(Context& ctx, const GatewayEntry& gateway, uint16_t gw_id) {
  return ParameterCommand(ctx, gateway, EncodeSetGwId(gw_id));
}

int SetChannel(Context& ctx, const GatewayEntry& gateway, uint8_t channel) {
  return ParameterCommand(ctx, gateway, EncodeSetChannel(channel));
}

// Sends PAN id, gateway id and channel in that order and stops at the first that fails, so
// parameters set before it stay set on the gateway. kNotTaken is passed on unchanged so that
// callers can tell a full ring from a refusal; any other nonzero status becomes 1. Only the first
// two steps show a message.
int SetGatewayParameters(Context& ctx, const GatewayEntry& gateway) {
  int status = SetPanId(ctx, gateway, gateway.pan_id);
  if (status == kNotTaken) return kNotTaken;
  if (status != 0) {
    ctx.log.ShowMessage("log");
    return 1;
  }
  status = SetGwId(ctx, gateway, gateway.gw_id);
  if (status == kNotTaken) return kNotTaken;
  if (status != 0) {
    ctx.log.ShowMessage("log1");
    return 1;
  }
  status = SetChannel(ctx, gateway, gateway.channel);
  if (status == kNotTaken) return kNotTaken;
  return status != 0 ? 1 : 0;
}

bool SendAddNode(Context& ctx, const GatewayEntry& gateway, const NodeEntry& node,
                 uint8_t screen_type) {
  return SendFrame(ctx, gateway, EncodeAddNode(node.ieee_addr, screen_type));
}

bool SendRemoveNode(Context& ctx, const GatewayEntry& gateway, const NodeEntry& node) {
  return SendFrame(ctx, gateway, EncodeRemoveNode(node.node_id));
}

// Takes ownership, and the node is destroyed whether or not the command was sent. The send must
// come first because the frame needs the node's id.
bool RemoveNodeAndDestroy(Context& ctx, const GatewayEntry& gateway,
                          std::unique_ptr<NodeEntry> node) {
  const bool sent = SendRemoveNode(ctx, gateway, *node);
  node.reset();
  return sent;
}

// The command goes to `gateway`; `old_gateway` only supplies the PAN id and gateway id that the
// frame names as the node's former place. Swapping the two would still compile.
bool SendImmigrateNode(Context& ctx, const GatewayEntry& gateway, const NodeEntry& node,
                       const GatewayEntry& old_gateway) {
  return SendFrame(
      ctx, gateway,
      EncodeImmigrateNode(node.ieee_addr, old_gateway.pan_id, old_gateway.gw_id, node.node_id));
}

// The content must be set before the send, since SendDataUpdate builds the frame from the node's
// own type and length. A false return does not undo the change: the node holds the new content
// although nothing was announced.
bool AnnounceImage(Context& ctx, const GatewayEntry& gateway, NodeEntry& node, int32_t image_id,
                   uint32_t update_moment) {
  SetImageContent(ctx.registry, ctx.events, node, image_id, update_moment);
  return SendDataUpdate(ctx, gateway, node);
}

bool AnnounceCustomData(Context& ctx, const GatewayEntry& gateway, NodeEntry& node,
                        const CustomData& data, uint16_t length) {
  SetDataContent(node, data, length);
  return SendDataUpdate(ctx, gateway, node);
}

bool AnnounceOwnFrame(Context& ctx, const GatewayEntry& gateway, NodeEntry& node,
                      const CustomData& frame, uint32_t update_moment) {
  SetFrameContent(node, frame, update_moment);
  return SendDataUpdate(ctx, gateway, node);
}

// Announces the content that the node already holds, without setting it anew. The retry is counted
// before the send, so one that the ring refuses is not taken back.
bool RetryUpdateLabel(Context& ctx, const GatewayEntry& gateway, NodeEntry& node) {
  ctx.log.WriteStdout(
      Format("RetryUpdateLabel to node(0x%04x) of gateway(0x%04x)", node.node_id, gateway.gw_id));
  CountRetry(node);
  char line[48];
  std::snprintf(line, sizeof line, "Retry Times: %d", static_cast<int>(node.retry_count));
  ctx.log.WriteStdout(line);
  return SendDataUpdate(ctx, gateway, node);
}

// The node's content is cleared first and stays cleared even when the ring does not take the purge
// command.
bool SendPurge(Context& ctx, const GatewayEntry& gateway, NodeEntry& node) {
  ClearNodeContent(node);
  return SendFrame(ctx, gateway, EncodePurgeData(node.node_id));
}

bool SendUpdateDelay(Context& ctx, const GatewayEntry& gateway, uint32_t delay_ms) {
  return SendFrame(ctx, gateway, EncodeUpdateDelay(delay_ms));
}

bool SendNodeStatisticRequest(Context& ctx, const GatewayEntry& gateway) {
  return SendFrame(ctx, gateway, EncodeNodeStatistic());
}

bool SendRecoverPan(Context& ctx, const GatewayEntry& gateway) {
  return SendFrame(ctx, gateway, EncodeRecoverPan());
}

bool SendRecoverPanData(Context& ctx, const GatewayEntry& gateway) {
  return SendFrame(ctx, gateway, EncodeRecoverPanData());
}

// Only builds the text; showing or logging it is left to the caller.
std::string DoesNotAnswerText(const GatewayEntry& gateway) {
  return "Gateway(0x" + Hex4(gateway.gw_id) + ") does not answer!";
}

}  // namespace shelvane
