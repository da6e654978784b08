// A simulated dongle: its memory, the firmware's side of the two rings, the
// timed work of its radio and the fault hooks that tests pull.
#include <algorithm>

#include "link/dongle_map.h"
#include "sim/sim_frames.h"
#include "sim/simulator.h"

namespace shelvane {

namespace {

// True once `now` has reached `due` on the wrapping millisecond tick.
bool Reached(uint32_t now, uint32_t due) {
  // The unsigned difference wraps and is then read as signed: due 0xFFFFFFF0 and now 0x10 give 32,
  // so it is reached although `now` is the smaller number. This holds while the two are less than
  // 2^31 ms, about 24 days, apart.
  return static_cast<int32_t>(now - due) >= 0;
}

bool Earlier(uint32_t a_due, uint64_t a_seq, uint32_t b_due, uint64_t b_seq) {
  // Compared across the wrap as in Reached. Equal due times fall back to the sequence number, so
  // entries of the same moment keep the order in which they were made.
  const int32_t diff = static_cast<int32_t>(a_due - b_due);
  return diff != 0 ? diff < 0 : a_seq < b_seq;
}

void PutDescriptor(std::vector<uint8_t>& memory, uint16_t at, uint16_t base, uint8_t entry_size,
                   uint8_t depth) {
  // The base is stored low byte first. Equal indices mean an empty ring.
  memory[at + kRingBaseLow] = static_cast<uint8_t>(base & 0xFF);
  memory[at + kRingBaseHigh] = static_cast<uint8_t>(base >> 8);
  memory[at + kRingEntrySize] = entry_size;
  memory[at + kRingDepth] = depth;
  memory[at + kRingWriteIndex] = 0;
  memory[at + kRingReadIndex] = 0;
}

// Appends to a frame history; once it holds twice the frames it keeps, the
// older half goes, so that appending stays cheap and the memory bounded.
template <typename Frame>
void Remember(std::vector<Frame>& history, const Frame& frame) {
  if (history.size() >= 2 * kSimHistoryFrames) {
    history.erase(history.begin(), history.end() - static_cast<std::ptrdiff_t>(kSimHistoryFrames));
  }
  history.push_back(frame);
}

// Reports waiting inside the firmware beyond which no node data is added.
constexpr std::size_t kNodeDataBacklog = 16;

// 32768 Hz tag clock derived from the millisecond tick.
uint32_t Tick32k(uint32_t now_ms) {
  // The product needs 64 bits: from 131072 ms on it no longer fits in 32. 1000 ms gives 32768
  // ticks.
  return static_cast<uint32_t>(static_cast<uint64_t>(now_ms) * 32768 / 1000);
}

}  // namespace

SimDongle::SimDongle(Simulator& sim, uint16_t usb_id, const RingGeometry& geometry, uint32_t handle)
    : sim_(sim), usb_id_(usb_id), handle_(handle), memory_(kDongleMemorySize, 0) {
  ReportUsbIdAs(usb_id);
  PutDescriptor(memory_, kDownstreamDescriptor, geometry.downstream_base,
                geometry.downstream_entry_size, geometry.downstream_depth);
  PutDescriptor(memory_, kUpstreamDescriptor, geometry.upstream_base, geometry.upstream_entry_size,
                geometry.upstream_depth);
  // The histories take their whole room at once, so their memory does not
  // change as traffic goes on.
  commands_.reserve(2 * kSimHistoryFrames);
  reports_.reserve(2 * kSimHistoryFrames);
}

const SimNode* SimDongle::FindNode(uint16_t node_id) const {
  for (const SimNode& node : pan_.nodes) {
    if (node.node_id == node_id) return &node;
  }
  return nullptr;
}

// The pointer holds only until `pan_.nodes` changes, as AdmitNode, a removal or a recovery may
// move or drop the nodes.
SimNode* SimDongle::FindMutableNode(uint16_t node_id) {
  for (SimNode& node : pan_.nodes) {
    if (node.node_id == node_id) return &node;
  }
  return nullptr;
}

void SimDongle::SetNodeStatistic(uint16_t node_id, uint8_t value) {
  if (SimNode* node = FindMutableNode(node_id)) node->statistic = value;
}

void SimDongle::WriteMemory(uint16_t address, std::span<const uint8_t> bytes) {
  const std::size_t room = memory_.size() - address;
  // Bytes that would run past the end of the memory are dropped.
  std::copy_n(bytes.begin(), std::min(bytes.size(), room), memory_.begin() + address);
}

std::vector<uint8_t> SimDongle::ReadMemory(uint16_t address, uint32_t length) const {
  // The result has `length` bytes in every case; those beyond the end of the memory stay zero.
  std::vector<uint8_t> bytes(length, 0);
  const std::size_t room = memory_.size() - address;
  std::copy_n(memory_.begin() + address, std::min<std::size_t>(length, room), bytes.begin());
  return bytes;
}

void SimDongle::RefuseNextParameters(int count) {
  refuse_next_parameters_ = count;
}

void SimDongle::RefuseParameter(CommandCode code, bool refuse) {
  // Erased first, so a code is listed at most once and `refuse` false simply lifts the refusal.
  std::erase(refused_codes_, code);
  if (refuse) refused_codes_.push_back(code);
}

void SimDongle::FailNextDeliveries(int count) {
  fail_next_deliveries_ = count;
}

void SimDongle::SetDeliveryPattern(uint16_t node_id, std::vector<bool> failures) {
  // A new pattern replaces the node's old one, including what is left of it.
  std::erase_if(delivery_patterns_, [&](const auto& p) { return p.first == node_id; });
  std::deque<OutcomeRun> runs;
  // Equal neighbours are folded into runs: fail, fail, succeed becomes {fails, 2}, {succeeds, 1}.
  // DeliveryFails uses these up from the front.
  for (const bool fails : failures) {
    if (runs.empty() || runs.back().fails != fails) {
      runs.push_back({fails, 1});
    } else {
      ++runs.back().count;
    }
  }
  delivery_patterns_.emplace_back(node_id, std::move(runs));
}

void SimDongle::FailNodeDeliveries(uint16_t node_id, uint64_t count) {
  std::erase_if(delivery_patterns_, [&](const auto& p) { return p.first == node_id; });
  // One run stands for all the failures, so a huge count costs no memory. Zero only clears the
  // pattern.
  if (count > 0) delivery_patterns_.emplace_back(node_id, std::deque<OutcomeRun>{{true, count}});
}

void SimDongle::SetFailureProbability(double probability) {
  failure_probability_ = probability;
}

void SimDongle::StallUpstream(bool stall) {
  stall_upstream_ = stall;
}
void SimDongle::StallDownstream(bool stall) {
  stall_downstream_ = stall;
}

void SimDongle::ReportUsbIdAs(uint16_t usb_id) {
  // Only the memory the host reads changes. `usb_id_`, which the range checks use, stays, so a
  // dongle can report an id other than its own.
  memory_[kUsbIdAddress] = static_cast<uint8_t>(usb_id & 0xFF);
  memory_[kUsbIdAddress + 1] = static_cast<uint8_t>(usb_id >> 8);
}

void SimDongle::SetNodeDataPeriod(uint32_t period_ms) {
  node_data_period_ms_ = period_ms;
  // Counting starts here, so the first data comes a full period later. A period of 0 turns it off.
  node_data_last_ = sim_.clock().GetTickCount();
}

// The order lets work finish in one pass: commands and deliveries queue reports, and the flush at
// the end sends those already due. In deterministic mode radio answers are due at once, so a
// command can be answered in the pass that reads it.
void SimDongle::RunDue(uint32_t now) {
  if (!stall_downstream_) ConsumeCommands(now);
  WatchDataRequest(now);
  FireDeliveries(now);
  ProduceNodeData(now);
  FlushReports(now);
}

void SimDongle::ConsumeCommands(uint32_t now) {
  const uint8_t* d = &memory_[kDownstreamDescriptor];
  const uint32_t base = d[kRingBaseLow] | (d[kRingBaseHigh] << 8);
  const uint32_t entry_size = d[kRingEntrySize];
  const uint32_t depth = d[kRingDepth];
  // A write index outside the ring is a host fault; the firmware waits for a
  // sane one instead of running round the ring.
  if (depth == 0 || d[kRingWriteIndex] >= depth) return;
  while (memory_[kDownstreamDescriptor + kRingReadIndex] != d[kRingWriteIndex]) {
    // The modulo keeps a read index outside the ring from pointing past it.
    const uint32_t read = memory_[kDownstreamDescriptor + kRingReadIndex] % depth;
    CommandFrame frame{};
    const uint32_t at = base + read * entry_size;
    // A whole frame is copied whatever the entry size says, stopping at the end of the memory; the
    // rest stays zero.
    for (uint32_t i = 0; i < frame.size() && at + i < memory_.size(); ++i) {
      frame[i] = memory_[at + i];
    }
    // The slot is given back before the command is handled, which works on the copy in `frame`. At
    // depth 8, index 7 is followed by 0.
    memory_[kDownstreamDescriptor + kRingReadIndex] = static_cast<uint8_t>((read + 1) % depth);
    Remember(commands_, frame);
    ++command_count_;
    HandleCommand(frame, now);
  }
}

void SimDongle::Queue(const ReportFrame& frame, uint32_t due) {
  outgoing_.push_back({due, sim_.NextSequence(), frame});
}

uint32_t SimDongle::RadioDue(uint32_t now, uint32_t min_ms, uint32_t max_ms) {
  if (sim_.options().mode == SimMode::kDeterministic) return now;
  // The radio does one thing at a time, so new work starts when the last has ended. With now 1000,
  // the radio busy until 1100, a range of 50 to 300 and a draw that adds 20, the work is due at
  // 1170, and the next starts from there.
  const uint32_t start = Reached(now, radio_free_at_) ? now : radio_free_at_;
  const uint32_t due = start + min_ms + sim_.NextRandom() % (max_ms - min_ms + 1);
  radio_free_at_ = due;
  return due;
}

bool SimDongle::PlaceReport(const ReportFrame& frame) {
  const uint8_t* u = &memory_[kUpstreamDescriptor];
  const uint32_t base = u[kRingBaseLow] | (u[kRingBaseHigh] << 8);
  const uint32_t depth = u[kRingDepth];
  if (depth == 0) return false;
  const uint32_t write = u[kRingWriteIndex] % depth;
  // One slot stays free, because equal indices already mean empty: a ring of depth 8 holds 7
  // reports.
  if ((write + 1) % depth == u[kRingReadIndex]) return false;
  const uint32_t at = base + write * u[kRingEntrySize];
  for (uint32_t i = 0; i < frame.size() && at + i < memory_.size(); ++i) {
    memory_[at + i] = frame[i];
  }
  // Moved only after the bytes are in place, since this index is what shows the slot to the host.
  memory_[kUpstreamDescriptor + kRingWriteIndex] = static_cast<uint8_t>((write + 1) % depth);
  Remember(reports_, frame);
  ++report_count_;
  return true;
}

bool SimDongle::InjectReport(const ReportFrame& frame) {
  // Goes straight into the ring, past the waiting reports and the upstream stall. False means that
  // the ring is full or has no depth.
  return PlaceReport(frame);
}

void SimDongle::FlushReports(uint32_t now) {
  if (stall_upstream_) return;
  std::sort(outgoing_.begin(), outgoing_.end(), [](const Outgoing& a, const Outgoing& b) {
    return Earlier(a.due, a.seq, b.due, b.seq);
  });
  std::size_t placed = 0;
  // Stops at the first report not yet due or without room. It and those behind it wait for a later
  // pass, so none overtakes another.
  while (placed < outgoing_.size() && Reached(now, outgoing_[placed].due)) {
    // Read before PlaceReport moves the index. WatchDataRequest later uses the slot to see whether
    // the host has taken the request.
    const uint8_t slot = memory_[kUpstreamDescriptor + kRingWriteIndex];
    if (!PlaceReport(outgoing_[placed].frame)) break;
    if (outgoing_[placed].frame[kRptCode] == GW_RESU_RSP_DATA_REQ) request_slot_ = slot;
    ++placed;
  }
  outgoing_.erase(outgoing_.begin(), outgoing_.begin() + static_cast<std::ptrdiff_t>(placed));
}

// Works in two stages: first waits for the host to read the request out of the ring, then gives it
// kSimDataRequestTimeoutMs to answer. A slow reader thus does not use up the answer time.
void SimDongle::WatchDataRequest(uint32_t now) {
  if (!outstanding_request_) return;
  if (request_slot_) {
    const uint8_t* u = &memory_[kUpstreamDescriptor];
    const uint32_t depth = u[kRingDepth];
    const uint32_t read = depth != 0 ? u[kRingReadIndex] % depth : 0;
    const uint32_t write = depth != 0 ? u[kRingWriteIndex] % depth : 0;
    // Both distances are counted from the read index, so wrapping does not matter. Depth 8, read
    // 6, write 1, slot 7: 1 < 3, still waiting. Once read is 0: 7 < 1 is false, so it was taken.
    const bool waiting =
        depth != 0 && (*request_slot_ + depth - read) % depth < (write + depth - read) % depth;
    if (waiting) return;
    request_slot_.reset();
    request_taken_at_ = now;
  }
  // No taken time here means that the request has not entered the ring yet.
  if (!request_taken_at_ || !Reached(now, *request_taken_at_ + kSimDataRequestTimeoutMs)) return;
  // A purged request ends without a result; it was kept only to hold the data area.
  if (!outstanding_purged_) {
    Queue(simframes::ResultReport(GW_RESU_RSP_DATA_RESULT, kSimFailure,
                                  outstanding_request_->node_id),
          now);
  }
  // Must be cleared before the next request, or IssueNextDataRequest would return at once.
  outstanding_request_.reset();
  outstanding_purged_ = false;
  request_taken_at_.reset();
  IssueNextDataRequest(now);
}

// The node's own pattern comes first, then the count for all nodes, then the probability. Each
// call may use up an outcome, so it is to be called once per delivery.
bool SimDongle::DeliveryFails(uint16_t node_id) {
  for (auto& [id, pattern] : delivery_patterns_) {
    if (id == node_id && !pattern.empty()) {
      const bool fails = pattern.front().fails;
      if (--pattern.front().count == 0) pattern.pop_front();
      return fails;
    }
  }
  if (fail_next_deliveries_ > 0) {
    --fail_next_deliveries_;
    return true;
  }
  if (failure_probability_ > 0.0) {
    // Dividing by 2^32 brings a 32-bit draw into 0 up to but not including 1, so a probability of
    // 1 fails every time.
    const double draw = static_cast<double>(sim_.NextRandom()) / 4294967296.0;
    return draw < failure_probability_;
  }
  return false;
}

void SimDongle::FireDeliveries(uint32_t now) {
  std::sort(deliveries_.begin(), deliveries_.end(), [](const Delivery& a, const Delivery& b) {
    return Earlier(a.due, a.seq, b.due, b.seq);
  });
  std::size_t fired = 0;
  for (; fired < deliveries_.size() && Reached(now, deliveries_[fired].due); ++fired) {
    const Delivery& delivery = deliveries_[fired];
    const uint16_t node_id = delivery.request.node_id;
    SimNode* node = FindMutableNode(node_id);
    // Looked up when the delivery fires, not when it was planned, so a tag that has since left the
    // range fails.
    SimTag* tag = node != nullptr ? sim_.FindTag(node->ieee_addr) : nullptr;
    bool ok = tag != nullptr && sim_.InRange(*tag, usb_id_);
    // The fault hooks count deliveries that reached a tag.
    if (ok && DeliveryFails(node_id)) ok = false;
    if (ok) {
      if (delivery.request.data_type == 1) {
        tag->image = delivery.bytes;
      } else {
        tag->custom_data = delivery.bytes;
      }
      tag->update_moment_32k = Tick32k(now);
      ++tag->deliveries;
      // Stops at 255 instead of wrapping to 0. `node` is set here, because `ok` needs a tag found
      // through it.
      if (node->statistic < 0xFF) ++node->statistic;
    }
    Queue(simframes::ResultReport(GW_RESU_RSP_DATA_RESULT, ok ? 0 : kSimFailure, node_id), now);
  }
  deliveries_.erase(deliveries_.begin(), deliveries_.begin() + static_cast<std::ptrdiff_t>(fired));
}

void SimDongle::ProduceNodeData(uint32_t now) {
  if (node_data_period_ms_ == 0 || !Reached(now, node_data_last_ + node_data_period_ms_)) return;
  // Set before the checks below, so a skipped turn is not made up for later.
  node_data_last_ = now;
  // Like a real gateway's, the buffer drops telemetry when nobody reads it.
  if (pan_.nodes.empty() || outgoing_.size() >= kNodeDataBacklog) return;
  // Nodes take turns, one per period. The modulo covers a list that has shrunk since, and the
  // index moves on even when the tag turns out to be unreachable.
  const SimNode& node = pan_.nodes[node_data_next_ % pan_.nodes.size()];
  node_data_next_ = (node_data_next_ + 1) % pan_.nodes.size();
  const SimTag* tag = sim_.FindTag(node.ieee_addr);
  if (tag == nullptr || !sim_.InRange(*tag, usb_id_)) return;

  // Low byte first: 3000 is 0x0BB8 and goes out as B8 0B.
  const uint8_t battery[2] = {static_cast<uint8_t>(tag->battery_mv & 0xFF),
                              static_cast<uint8_t>(tag->battery_mv >> 8)};
  Queue(simframes::NodeDataReport(node.node_id, 1, battery), RadioDue(now, 5, 20));
  uint8_t clock[8];
  // The current tick comes first, then that of the last update, each as four bytes with the low
  // one first.
  const uint32_t values[2] = {Tick32k(now), tag->update_moment_32k};
  for (int v = 0; v < 2; ++v) {
    for (int b = 0; b < 4; ++b) clock[v * 4 + b] = static_cast<uint8_t>(values[v] >> (8 * b));
  }
  Queue(simframes::NodeDataReport(node.node_id, 4, clock), RadioDue(now, 5, 20));
}

uint16_t SimDongle::AdmitNode(const IeeeAddr& addr, uint8_t screen_type) {
  // A known address keeps its node id and takes only the new screen type, so adding a tag twice
  // makes no second node.
  for (SimNode& node : pan_.nodes) {
    if (node.ieee_addr == addr) {
      node.screen_type = screen_type;
      return node.node_id;
    }
  }
  // Lowest free id from 1 on; 0 when every id is taken.
  std::vector<uint16_t> ids;
  for (const SimNode& node : pan_.nodes) ids.push_back(node.node_id);
  std::sort(ids.begin(), ids.end());
  uint32_t id = 1;
  // With ids 1, 2 and 4 taken, `id` goes to 2, then 3, and stops at 4, so 3 is given. The ids must
  // be sorted for this.
  for (uint16_t taken : ids) {
    if (taken == id) ++id;
    if (taken > id) break;
  }
  // `id` is wider than 16 bits so that it can reach 65536, the sign that nothing is free.
  if (id > 0xFFFF) return 0;
  SimNode node;
  node.node_id = static_cast<uint16_t>(id);
  node.ieee_addr = addr;
  node.screen_type = screen_type;
  pan_.nodes.push_back(node);
  return node.node_id;
}

}  // namespace shelvane
