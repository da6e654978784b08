// Operations on whole gateways: attach a dongle, take a gateway out of the
// table, move it to another channel, ask it for its node statistics.
#include "operations/gateway_operations.h"

#include <memory>
#include <string>

#include "link/mailbox.h"
#include "link/senders.h"
#include "operations/operation_steps.h"
#include "registry/network_changes.h"

namespace shelvane {
namespace {

std::string FrequencyText(uint8_t channel) {
  return Dec(2400 + channel) + "MHz";
}

// The four lines that tell the operator a gateway came or went.
void LogGatewayLines(Context& ctx, const char* headline, const GatewayEntry& gateway) {
  ctx.log.AppendLine(Pane::kInteraction, headline);
  ctx.log.AppendLine(Pane::kInteraction, "pan_id: " + Hex4(gateway.pan_id));
  ctx.log.AppendLine(Pane::kInteraction, "gw_id: " + Hex4(gateway.gw_id));
  ctx.log.AppendLine(Pane::kInteraction, "channel:" + FrequencyText(gateway.channel));
}

}  // namespace

int AddGateway(Context& ctx, GatewayId gw_id, PanId pan_id, uint8_t channel, UsbId usb_id) {
  std::unique_ptr<GatewayEntry> gateway = NewEntryOrTell<GatewayEntry>(ctx, "Add Gateway Error!");
  if (!gateway) return kStatusNoMemory;
  gateway->pan_id = pan_id.value;
  gateway->gw_id = gw_id.value;
  gateway->channel = channel;
  gateway->usb_id = usb_id.value;

  OpenDongle(ctx, *gateway);
  if (gateway->usb_handle == 0) {
    ctx.log.ShowMessage(" Error USB ID!");
    return kStatusDongle;
  }
  // A handshake step that gets no reply within the bound counts as refused;
  // one whose frame the ring does not take means the gateway does not answer.
  const int handshake = SetGatewayParameters(ctx, *gateway);
  if (handshake == kNotTaken) return NotAnswering(ctx, *gateway);
  if (handshake != 0) {
    ctx.log.ShowMessage("Add Gateway Error!");
    return kStatusDongle;
  }

  const GatewayEntry& added = AddGatewayEntry(ctx.registry, ctx.events, std::move(gateway));
  LogGatewayLines(ctx, "Add Gateway Success:", added);
  return kStatusOk;
}

int RemoveGateway(Context& ctx, uint16_t gw_id) {
  GatewayEntry* gateway = GatewayOrTell(ctx, gw_id, MissingGateway::kInvalid);
  if (gateway == nullptr) return kStatusNoGateway;
  if (gateway->node_tbl_len() != 0) {
    ctx.log.ShowMessage("Node Table is not empty ID = 0x" + Hex4(gw_id));
    return kStatusNodesLeft;
  }
  // The dongle is left open: the USB library has no way to close it.
  std::unique_ptr<GatewayEntry> removed = RemoveGatewayEntry(ctx.registry, ctx.events, *gateway);
  LogGatewayLines(ctx, "Remove Gateway Success:", *removed);
  return kStatusOk;
}

int ChangeChannel(Context& ctx, GatewayId gw_id, uint8_t channel) {
  GatewayEntry* gateway = GatewayOrTell(ctx, gw_id.value, MissingGateway::kCantFind);
  if (gateway == nullptr) return kStatusNoGateway;
  // No reply within the bound is taken as a refusal.
  const int status = SetChannel(ctx, *gateway, channel);
  if (status == kNotTaken) return NotAnswering(ctx, *gateway);
  if (status != 0) {
    ctx.log.ShowMessage("Change Channel Error!");
    return kStatusDongle;
  }
  SetGatewayChannel(ctx.events, *gateway, channel);
  ctx.log.AppendLine(Pane::kInteraction, "Change Channel Success:");
  ctx.log.AppendLine(Pane::kInteraction, "new channel:" + FrequencyText(gateway->channel));
  return kStatusOk;
}

int RequestNodeStatistic(Context& ctx, uint16_t gw_id) {
  GatewayEntry* gateway = GatewayOrTell(ctx, gw_id, MissingGateway::kCantFind);
  if (gateway == nullptr) return kStatusNoGatewayAlt;
  if (!SendNodeStatisticRequest(ctx, *gateway)) return NotAnswering(ctx, *gateway);
  return kStatusOk;
}

}  // namespace shelvane
