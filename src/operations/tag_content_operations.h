// Putting new content on tags: an image of the banks, or customised data.
#pragma once

#include <cstdint>
#include <span>

#include "base/status.h"
#include "link/context.h"
#include "reports/label_update.h"

namespace shelvane {

int RefreshTags(Context& ctx, uint16_t gw_id, uint16_t first_node_id, int32_t count,
                int32_t image_id, int32_t delay_ms, bool all);
int SendCustomData(Context& ctx, uint16_t gw_id, uint16_t first_node_id, int32_t count,
                   const CustomData& data, uint16_t length, bool broadcast);
// Each tag of `tags` its own frame, in one label update batch of gateway
// `gw_id` (StartTagFramesUpdate); tags showing their frame already are skipped
// when `shown` knows what they show.
int DeliverTagFrames(Context& ctx, uint16_t gw_id, std::span<const NodeFrame> tags,
                     int32_t delay_ms, const ShownFrameDigest& shown = {});

// A tag's frame, with the gateway whose Node Table holds the tag.
struct GatewayNodeFrame {
  uint16_t gw_id = 0;
  NodeFrame tag;
};
// DeliverTagFrames once per gateway of `tags`, in the order the gateways first
// appear, each batch with that gateway's tags in their order. Returns the
// first status that is not kStatusOk, else kStatusOk.
int DeliverTagFramesPerGateway(Context& ctx, std::span<const GatewayNodeFrame> tags,
                               int32_t delay_ms, const ShownFrameDigest& shown = {});

}  // namespace shelvane
