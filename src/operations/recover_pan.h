// Recovering a PAN: the gateway goes on from another dongle, which is asked to
// rebuild the PAN from the snapshot. The failover does it with the stand-by
// dongle, the Recover PAN dialog with the dongle the operator names.
#pragma once

#include <cstdint>
#include <functional>

#include "link/context.h"

namespace shelvane {

enum class Recovery {
  kSent,         // GW_CMD_RECOVER_PAN is in the new dongle's ring
  kNotTaken,     // the new dongle does not answer; nothing was sent
  kGatewayGone,  // the gateway left the table while the snapshot writer's box was open
};

// Moves `gateway` to dongle `usb_id`, opens it, writes the PAN snapshot file,
// runs `before_send`, and sends the recovery request, unless the gateway left
// the table meanwhile (the snapshot writer's box runs nested poll cycles).
// After kGatewayGone the entry must not be used.
Recovery RecoverPan(Context& ctx, GatewayEntry& gateway, uint16_t usb_id,
                    const std::function<void()>& before_send = {});

}  // namespace shelvane
