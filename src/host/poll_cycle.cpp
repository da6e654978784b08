// The poll cycle: each gateway's presence test and status line, one report
// dispatched per present gateway, and the failover to the stand-by dongle.
#include "host/poll_cycle.h"

#include <cstdio>
#include <string>

#include "link/dongle_map.h"
#include "link/mailbox.h"
#include "link/senders.h"
#include "operations/recover_pan.h"
#include "registry/network_changes.h"
#include "registry/pan_snapshot.h"
#include "reports/dispatcher.h"

namespace shelvane {
namespace {

constexpr int32_t kMissesBeforeFailover = 5;

// "Pan:" + pan_id in upper-case hex of at least two digits + " OK " / " ERROR ".
void LogStatus(Context& ctx, const GatewayEntry& gateway, bool ok) {
  char pan[8];
  std::snprintf(pan, sizeof pan, "%02X", static_cast<unsigned>(gateway.pan_id));
  ctx.log.AppendLine(Pane::kPanStatus, std::string("Pan:") + pan + (ok ? " OK " : " ERROR "));
  ctx.log.SelectLastLine(Pane::kPanStatus);
}

// Message boxes run nested poll cycles, and the Gateway Table may change
// meanwhile: the gateway is taken up again by identity, at its old index when
// it is still there.
GatewayEntry* Relocate(Registry& registry, std::size_t& index, const GatewayEntry* gateway) {
  if (index < registry.gateway_tbl.size() && registry.gateway_tbl[index].get() == gateway) {
    return registry.gateway_tbl[index].get();
  }
  for (std::size_t i = 0; i < registry.gateway_tbl.size(); ++i) {
    if (registry.gateway_tbl[i].get() == gateway) {
      index = i;
      return registry.gateway_tbl[i].get();
    }
  }
  return nullptr;
}

// False when the gateway left the table while the snapshot writer's box was open.
bool FailOver(Context& ctx, std::size_t& index, GatewayEntry& gateway) {
  const Recovery recovery = RecoverPan(ctx, gateway, ctx.registry.second_usb_id);
  if (recovery == Recovery::kGatewayGone) return false;
  Relocate(ctx.registry, index, &gateway);
  if (recovery == Recovery::kNotTaken) {
    ctx.log.AppendLine(Pane::kInteraction, DoesNotAnswerText(gateway));
  }
  return true;
}

// One gateway's turn. False when the gateway is gone by the end of it.
bool PollGateway(Context& ctx, std::size_t& index, GatewayEntry& gateway) {
  Registry& registry = ctx.registry;
  if (ctx.usb.usb_open(gateway.usb_id) == 0) {
    MarkGatewayLost(ctx.events, gateway);
    registry.usb_lost = 1;
    ++registry.miss_count;
    if (registry.second_usb_id != 0 && registry.miss_count == kMissesBeforeFailover) {
      if (!FailOver(ctx, index, gateway)) return false;
    }
    LogStatus(ctx, gateway, false);
    return true;
  }
  // The handle of the previous opening, not the one just tested.
  uint8_t id[2] = {0, 0};
  const uint32_t read = ctx.usb.usb_read_mem(gateway.usb_handle, kUsbIdAddress, id, 2, kUsbMode);
  const auto reported = static_cast<uint16_t>(id[0] | (id[1] << 8));
  if (read == 2 && reported == gateway.usb_id) {
    MarkGatewayPresent(ctx.events, gateway);
    gateway.other_usb_id_told = false;
    LogStatus(ctx, gateway, true);
    registry.miss_count = 0;
    registry.usb_lost = 0;
    DispatchReport(ctx, gateway);
    return true;
  }
  MarkGatewayLost(ctx.events, gateway);
  LogStatus(ctx, gateway, false);
  if (read == 2 && !gateway.other_usb_id_told) {
    gateway.other_usb_id_told = true;
    ctx.log.AppendLine(Pane::kInteraction, "Gateway(0x" + Hex4(gateway.gw_id) +
                                               ")'s dongle answers with USB ID 0x" +
                                               Hex4(reported) + ", not 0x" + Hex4(gateway.usb_id));
  }
  if (registry.second_usb_id != 0 && registry.usb_lost == 1) {
    registry.miss_count = 0;
    if (!FailOver(ctx, index, gateway)) return false;
  }
  return true;
}

}  // namespace

void PollCycle(Context& ctx) {
  // By index, with the bound read again at every step: a nested cycle or a
  // handler may change the table while a message box is open.
  for (std::size_t i = 0; i < ctx.registry.gateway_tbl.size(); ++i) {
    const GatewayEntry* gateway = ctx.registry.gateway_tbl[i].get();
    if (!PollGateway(ctx, i, *ctx.registry.gateway_tbl[i])) continue;
    GatewayEntry* still = Relocate(ctx.registry, i, gateway);
    if (still != nullptr) OpenDongle(ctx, *still);
  }
}

}  // namespace shelvane
