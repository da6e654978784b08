// The steps of a PAN recovery, with the guard against a gateway that a nested
// poll cycle took out of the table.
#include "operations/recover_pan.h"

#include <algorithm>

#include "link/mailbox.h"
#include "link/senders.h"
#include "registry/network_changes.h"
#include "registry/pan_snapshot.h"

namespace shelvane {

Recovery RecoverPan(Context& ctx, GatewayEntry& gateway, uint16_t usb_id,
                    const std::function<void()>& before_send) {
  MoveGatewayToDongle(ctx.events, gateway, usb_id);
  OpenDongle(ctx, gateway);
  WritePanSnapshot(ctx.registry, ctx.log, ctx.settings, gateway.pan_id);
  if (before_send) before_send();
  const auto& table = ctx.registry.gateway_tbl;
  const bool still = std::any_of(table.begin(), table.end(),
                                 [&](const auto& entry) { return entry.get() == &gateway; });
  if (!still) return Recovery::kGatewayGone;
  gateway.recovery_asked = true;
  return SendRecoverPan(ctx, gateway) ? Recovery::kSent : Recovery::kNotTaken;
}

}  // namespace shelvane
