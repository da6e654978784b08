// Putting new content on tags: both operations check their arguments against
// the registry and hand the run to the label update batch.
#include "operations/tag_content_operations.h"

#include <string>

#include "link/senders.h"
#include "reports/label_update.h"

namespace shelvane {
namespace {

constexpr uint32_t kImageIdLimit = 8;

std::string NoGatewayText(uint16_t gw_id) {
  return "Can't find a gateway, ID = 0x" + Hex4(gw_id);
}

// The count is compared as unsigned, so a negative count is too large.
bool CountOverflows(int32_t count, const GatewayEntry& gateway) {
  return static_cast<uint32_t>(count) > static_cast<uint32_t>(gateway.node_tbl_len());
}

}  // namespace

int RefreshTags(Context& ctx, uint16_t gw_id, uint16_t first_node_id, int32_t count,
                int32_t image_id, int32_t delay_ms, bool all) {
  GatewayEntry* gateway = FindGateway(ctx.registry, gw_id);
  if (gateway == nullptr) {
    ctx.log.ShowMessage(NoGatewayText(gw_id));
    return kStatusNoGateway;
  }
  if (static_cast<uint32_t>(image_id) >= kImageIdLimit) {
    ctx.log.ShowMessage("Image id error!");
    return kStatusImageId;
  }
  if (all) {
    first_node_id = 1;
    count = gateway->node_tbl_len();
  } else if (CountOverflows(count, *gateway)) {
    ctx.log.ShowMessage("Number overflow node_tbl_len!");
    return kStatusCountOverflow;
  }
  if (!StartLabelUpdate(ctx, *gateway, image_id, first_node_id, count, delay_ms)) {
    ctx.log.ShowMessage(DoesNotAnswerText(*gateway));
    return kStatusDongle;
  }
  return kStatusOk;
}

int SendCustomData(Context& ctx, uint16_t gw_id, uint16_t first_node_id, int32_t count,
                   const CustomData& data, uint16_t length, bool broadcast) {
  GatewayEntry* gateway = FindGateway(ctx.registry, gw_id);
  if (gateway == nullptr) {
    ctx.log.ShowMessage(NoGatewayText(gw_id));
    return kStatusNoGatewayAlt;
  }
  // Tested before the broadcast flag is looked at.
  if (FindNode(*gateway, first_node_id) == nullptr) {
    ctx.log.ShowMessage("Can't find a node, ID = 0x" + Hex4(first_node_id));
    return kStatusNoNode;
  }
  if (broadcast) {
    first_node_id = 1;
    count = gateway->node_tbl_len();
  } else if (CountOverflows(count, *gateway)) {
    ctx.log.ShowMessage("Number overflow node_tbl_len!");
    return kStatusCountOverflow;
  }
  if (!StartCustDataUpdate(ctx, *gateway, first_node_id, count, data, length)) {
    ctx.log.ShowMessage(DoesNotAnswerText(*gateway));
    return kStatusDongle;
  }
  return kStatusOk;
}

int DeliverTagFrames(Context& ctx, uint16_t gw_id, std::span<const NodeFrame> tags,
                     int32_t delay_ms, const ShownFrameDigest& shown) {
  GatewayEntry* gateway = FindGateway(ctx.registry, gw_id);
  if (gateway == nullptr) {
    ctx.log.ShowMessage(NoGatewayText(gw_id));
    return kStatusNoGateway;
  }
  if (!StartTagFramesUpdate(ctx, *gateway, tags, delay_ms, shown)) {
    ctx.log.ShowMessage(DoesNotAnswerText(*gateway));
    return kStatusDongle;
  }
  return kStatusOk;
}

}  // namespace shelvane
