// The gateway firmware's answer to each command frame.
#include <algorithm>

#include "registry/pan_snapshot.h"
#include "sim/sim_frames.h"
#include "sim/simulator.h"

namespace shelvane {

using namespace simframes;

namespace {
bool IsParameter(uint8_t code) {
  return code == GW_CMD_SET_PAN_ID || code == GW_CMD_SET_GW_ID || code == GW_CMD_SET_CHANNEL;
}
}  // namespace

// Called by ConsumeCommands for each frame taken from the ring. The handlers do not write to the
// ring themselves: they queue reports, which FlushReports places when due.
void SimDongle::HandleCommand(const CommandFrame& frame, uint32_t now) {
  const uint8_t code = frame[kCmdCode];
  if (IsParameter(code)) {
    HandleParameter(frame, now);
    return;
  }
  switch (code) {
    case GW_CMD_ADD_NODE:
      HandleAddNode(frame, now);
      break;
    case GW_CMD_REMOVE_NODE:
      HandleRemoveNode(frame, now);
      break;
    case GW_CMD_IMMIGRATE_NODE:
      HandleImmigrateNode(frame, now);
      break;
    case GW_CMD_DATA_UPDATE:
      HandleDataUpdate(frame, now);
      break;
    case GW_CMD_PURGE_DATA:
      HandlePurgeData(frame, now);
      break;
    case GW_CMD_UPDATE_DELAY:
      HandleUpdateDelay(frame, now);
      break;
    case GW_CMD_NODE_STATISTIC:
      HandleNodeStatistic(now);
      break;
    case GW_CMD_RECOVER_PAN:
      // Only tells the host where to put the snapshot. The PAN changes when
      // GW_CMD_RECOVER_PAN_DATA follows.
      Queue(RecoverRequestReport(kSimSnapshotArea), RadioDue(now, 5, 20));
      break;
    case GW_CMD_RECOVER_PAN_DATA:
      HandleRecoverPanData(now);
      break;
    default:
      break;  // unknown commands are ignored, as by the real firmware
  }
}

void SimDongle::HandleParameter(const CommandFrame& frame, uint32_t now) {
  const uint8_t code = frame[kCmdCode];
  bool refuse =
      std::find(refused_codes_.begin(), refused_codes_.end(), code) != refused_codes_.end();
  // The count goes down for every parameter, even one already refused by its code.
  if (refuse_next_parameters_ > 0) {
    --refuse_next_parameters_;
    refuse = true;
  }
  // A refused parameter leaves the PAN as it was but is still answered, with a failure.
  if (!refuse) {
    if (code == GW_CMD_SET_PAN_ID) pan_.pan_id = CmdLe16(frame, kParameterValue);
    if (code == GW_CMD_SET_GW_ID) pan_.gw_id = CmdLe16(frame, kParameterValue);
    if (code == GW_CMD_SET_CHANNEL) pan_.channel = frame[kParameterValue];
  }
  // A gateway answers a parameter at once, without the radio.
  const uint32_t due = sim_.options().mode == SimMode::kDeterministic ? now : now + 2;
  Queue(ParameterReply(code, refuse ? kSimFailure : 0), due);
}

void SimDongle::HandleAddNode(const CommandFrame& frame, uint32_t now) {
  const IeeeAddr addr = CmdAddr(frame, kAddNodeAddr);
  const uint8_t screen_type = frame[kAddNodeScreenType];
  const SimTag* tag = sim_.FindTag(addr);
  uint16_t node_id = 0;
  // Id 0 stands for failure: the tag is unknown, out of range, or no id is free. The screen type
  // is the one the host names, not the tag's own.
  if (tag != nullptr && sim_.InRange(*tag, usb_id_)) node_id = AdmitNode(addr, screen_type);
  const uint8_t status = node_id != 0 ? 0 : kSimFailure;
  Queue(NodeReport(GW_RESU_RSP_ADD_NODE, status, addr, node_id, screen_type),
        RadioDue(now, 50, 300));
}

void SimDongle::HandleRemoveNode(const CommandFrame& frame, uint32_t now) {
  const uint16_t node_id = CmdLe16(frame, kNodeIdField);
  const SimNode* node = FindNode(node_id);
  IeeeAddr addr{};
  uint8_t status = kSimFailure;
  if (node != nullptr) {
    // Copied now, because `node` points into the list that the erase below changes, and the reply
    // still needs the address.
    addr = node->ieee_addr;
    status = 0;
    // The node's waiting data leaves with it.
    std::erase_if(data_requests_, [&](const DataRequest& r) { return r.node_id == node_id; });
    std::erase_if(deliveries_, [&](const Delivery& d) { return d.request.node_id == node_id; });
    if (outstanding_request_ && outstanding_request_->node_id == node_id) {
      // The host may already be filling the data area for this request, so it cannot just be
      // dropped. Marked, it holds the area until the host answers or the time runs out, and then
      // delivers nothing.
      outstanding_purged_ = true;
    }
    std::erase_if(pan_.nodes, [&](const SimNode& n) { return n.node_id == node_id; });
  }
  Queue(NodeReport(GW_RESU_RSP_REMOVE_NODE, status, addr, node_id, 0), RadioDue(now, 50, 150));
}

void SimDongle::HandleImmigrateNode(const CommandFrame& frame, uint32_t now) {
  const IeeeAddr addr = CmdAddr(frame, kImmigrateAddr);
  const SimTag* tag = sim_.FindTag(addr);
  uint16_t node_id = 0;
  // Unlike adding a node, the screen type comes from the tag itself, and the reply carries 0 for
  // it.
  if (tag != nullptr && sim_.InRange(*tag, usb_id_)) node_id = AdmitNode(addr, tag->screen_type);
  const uint8_t status = node_id != 0 ? 0 : kSimFailure;
  Queue(NodeReport(GW_RESU_RSP_IMMIGRATE_NODE, status, addr, node_id, 0), RadioDue(now, 100, 400));
}

void SimDongle::HandleDataUpdate(const CommandFrame& frame, uint32_t now) {
  const DataRequest request{CmdLe16(frame, kNodeIdField), frame[kDataUpdateType],
                            CmdLe16(frame, kDataUpdateLength)};
  // An unknown node is answered with a failure at once, without radio time, and nothing is queued.
  if (FindNode(request.node_id) == nullptr) {
    Queue(ResultReport(GW_RESU_RSP_DATA_RESULT, kSimFailure, request.node_id), now);
    return;
  }
  // A tag holds one pending download: a newer announcement for a node
  // replaces the one still waiting for its turn.
  auto waiting = std::find_if(data_requests_.begin(), data_requests_.end(),
                              [&](const DataRequest& r) { return r.node_id == request.node_id; });
  // The newer request takes over the old one's place in the queue. A request already sent up to
  // the host is not in this list and stays as it is.
  if (waiting != data_requests_.end()) {
    *waiting = request;
  } else {
    data_requests_.push_back(request);
  }
  // Does nothing while another request is outstanding; the new one then waits its turn.
  IssueNextDataRequest(now);
}

// One data area: the next node's request goes up only after the host has
// answered the previous one with its update delay.
void SimDongle::IssueNextDataRequest(uint32_t now) {
  // Everything that ends a request must clear `outstanding_request_` and call this again, or the
  // queue would stand still.
  if (outstanding_request_ || data_requests_.empty()) return;
  outstanding_request_ = data_requests_.front();
  outstanding_purged_ = false;
  // The slot and time of the previous request must not count for this one. FlushReports sets the
  // slot when the new report enters the ring.
  request_slot_.reset();
  request_taken_at_.reset();
  data_requests_.pop_front();
  Queue(DataRequestReport(outstanding_request_->node_id, kSimDataArea), RadioDue(now, 5, 20));
}

void SimDongle::HandleUpdateDelay(const CommandFrame& frame, uint32_t now) {
  // A delay that comes after the request has timed out finds nothing outstanding, or is taken for
  // the next request, as the outstanding one is the only match made.
  if (!outstanding_request_) return;
  // Copied before the state is cleared, since the delivery below still needs it.
  const DataRequest request = *outstanding_request_;
  const bool purged = outstanding_purged_;
  outstanding_request_.reset();
  outstanding_purged_ = false;
  request_slot_.reset();
  request_taken_at_.reset();
  if (!purged) {
    // The host's delay is capped, so a delivery cannot be put off beyond the simulator's limit.
    const uint32_t delay =
        std::min(CmdLe32(frame, kUpdateDelayMs), sim_.options().max_update_delay_ms);
    const uint32_t length = std::min<uint32_t>(request.data_len, kSimDataAreaSize);
    // The bytes are copied now rather than when the delivery fires, because the next node's data
    // goes into the same area.
    Delivery delivery{now + delay, sim_.NextSequence(), request, ReadMemory(kSimDataArea, length)};
    if (sim_.options().mode == SimMode::kRealTime) {
      // Adds 100 to 400 ms for the download itself: the remainder is 0 to 300.
      delivery.due += 100 + sim_.NextRandom() % 301;
    }
    deliveries_.push_back(std::move(delivery));
  }
  // Also needed after a purged request, whose answer has just freed the data area.
  IssueNextDataRequest(now);
}

void SimDongle::HandlePurgeData(const CommandFrame& frame, uint32_t now) {
  const uint16_t node_id = CmdLe16(frame, kNodeIdField);
  uint8_t status = kSimFailure;
  // Only an unknown node fails; a known node with nothing waiting is answered with 0 as well.
  if (FindNode(node_id) != nullptr) {
    status = 0;
    std::erase_if(data_requests_, [&](const DataRequest& r) { return r.node_id == node_id; });
    // Deliveries dropped here send no result of their own; the purge reply is all the host gets.
    std::erase_if(deliveries_, [&](const Delivery& d) { return d.request.node_id == node_id; });
    if (outstanding_request_ && outstanding_request_->node_id == node_id) {
      outstanding_purged_ = true;
    }
  }
  Queue(ResultReport(GW_RESU_RSP_PURGE_DATA, status, node_id), RadioDue(now, 20, 80));
}

// The block is indexed by node id - 1, so it is as long as the highest id.
void SimDongle::HandleNodeStatistic(uint32_t now) {
  uint32_t count = 0;
  for (const SimNode& node : pan_.nodes) count = std::max<uint32_t>(count, node.node_id);
  // Cut to the size of the area; nodes with higher ids are left out.
  count = std::min(count, kSimStatisticAreaSize);
  std::vector<uint8_t> block(count, 0);
  for (const SimNode& node : pan_.nodes) {
    // Id 0 has no place, as it would index before the block. With nodes 1 and 4 the block has four
    // bytes, and those for 2 and 3 are 0.
    if (node.node_id != 0 && node.node_id <= count) block[node.node_id - 1] = node.statistic;
  }
  // Written before the report is queued, so the block is in place when the host is told of it.
  WriteMemory(kSimStatisticArea, block);
  Queue(StatisticReport(static_cast<uint16_t>(count), kSimStatisticArea), RadioDue(now, 5, 20));
}

// A snapshot that cannot be read leaves the PAN as it was and is not
// confirmed: the host would otherwise announce a recovery that did not happen.
void SimDongle::HandleRecoverPanData(uint32_t now) {
  std::optional<SimPan> pan = ParsePanSnapshot(ReadMemory(kSimSnapshotArea, kPanSnapshotSize));
  if (!pan) return;
  pan_ = std::move(*pan);
  // Waiting work names nodes of the old PAN, whose ids may now belong to other tags, so it goes
  // without results.
  data_requests_.clear();
  deliveries_.clear();
  // Kept and marked as in HandleRemoveNode, so that the data area is not handed out again while
  // the host may still be writing to it.
  if (outstanding_request_) outstanding_purged_ = true;
  Queue(RecoverDoneReport(), RadioDue(now, 20, 60));
}

}  // namespace shelvane
