// The label update batch: a run of announcements paced 200 ms apart, data
// requests answered by writing dongle memory, results counted and failures
// retried, with the automatic channel hop.
#include "reports/label_update.h"

#include <array>
#include <string>
#include <variant>

#include "link/dongle_map.h"
#include "link/senders.h"
#include "picture/screens.h"
#include "registry/network_changes.h"

namespace shelvane {
namespace {

// Spacing between the starts of two turns in a run. It is used only when a run has more than one
// node, so a single announcement does not wait.
constexpr uint32_t kAnnouncePacingMs = 200;
// Compared with a node's data_type in HandleDataRequest, where it only decides whether a log line
// is written; the transfer is the same for the other kind.
constexpr uint8_t kImageData = 1;
constexpr int kHopRefused = 3;  // the operation status of a refused channel
// The order of the hops. HopChannel takes the entry after the current channel and wraps at the
// end: 20 is followed by 25, and 80 by 0.
constexpr std::array<uint8_t, 17> kHopChannels = {0,  5,  10, 15, 20, 25, 30, 35, 40,
                                                  45, 50, 55, 60, 65, 70, 75, 80};

// The screen type is the index into the size names, so 2 gives "4.2". A type past the table, such
// as 9, is printed as its number instead of being read out of range.
std::string ScreenSizeText(uint8_t screen_type) {
  constexpr std::array<const char*, 4> kSizes = {"2.1", "2.9", "4.2", "7.9"};
  return screen_type < kSizes.size() ? std::string(kSizes[screen_type]) : Dec(screen_type);
}

std::string NotInTableText(uint16_t node_id) {
  return "Node(0x" + Hex4(node_id) + ") is not in the Node Table, skipped";
}

// What a batch puts on its nodes: an image of the banks shown after a delay,
// or customised data.
struct BankImage {
  int32_t image_id;
  // Counted from the node's own announcement, not from the start of the batch, since AnnounceOne
  // adds it to the tick count read on that node's turn.
  int32_t delay_ms;
};
struct DataBlock {
  CustomData data;
  uint16_t length;
};
using BatchContent = std::variant<BankImage, DataBlock>;

// What became of one node's turn of a batch start.
enum class Turn { kAnnounced, kSkipped, kNotTaken };

// Finds the node, checks that the content suits it and announces it. The two ways to fail steer
// StartBatch differently: kSkipped concerns this node alone and the run goes on, while kNotTaken
// concerns the gateway and ends the run.
Turn AnnounceOne(Context& ctx, GatewayEntry& gateway, uint16_t node_id,
                 const BatchContent& content) {
  NodeEntry* node = FindNode(gateway, node_id);
  if (node == nullptr) {
    LogLine(ctx, NotInTableText(node_id));
    return Turn::kSkipped;
  }
  bool sent = false;
  if (const auto* image = std::get_if<BankImage>(&content)) {
    // The image is looked up by screen type as well as by id, so one batch can have it for some
    // nodes and lack it for others. Those without it are left out before anything is announced to
    // them.
    if (!ImageFrame(ctx.registry, image->image_id, node->screen_type)) {
      LogLine(ctx, "Node(0x" + Hex4(node_id) + ") skipped: no image " + Dec(image->image_id) +
                       " for screen size " + ScreenSizeText(node->screen_type));
      return Turn::kSkipped;
    }
    // With a delay of 1000 ms and announcements at ticks 5000 and 5200, the two nodes get the
    // moments 6000 and 6200.
    const uint32_t moment = ctx.clock.GetTickCount() + static_cast<uint32_t>(image->delay_ms);
    sent = AnnounceImage(ctx, gateway, *node, image->image_id, moment);
  } else {
    // BatchContent has just two alternatives, so once BankImage is ruled out this get finds its
    // DataBlock.
    const auto& block = std::get<DataBlock>(content);
    sent = AnnounceCustomData(ctx, gateway, *node, block.data, block.length);
  }
  // Ties the failure count to the current batch and starts it at 0. GivesUp goes by batch_failures
  // only while this serial equals the registry's.
  node->batch_serial = ctx.registry.batch_serial;
  node->batch_failures = 0;
  return sent ? Turn::kAnnounced : Turn::kNotTaken;
}

// A gateway that does not take an announcement takes none of the rest: the
// run stops there, and the batch opens only for the nodes announced before.
bool StartBatch(Context& ctx, GatewayEntry& gateway, uint16_t first_node_id, int32_t count,
                const BatchContent& content) {
  const bool image = std::holds_alternative<BankImage>(content);
  const char* const need =
      image ? " nodes need to be update..." : " nodes need  custdata Update...";
  BatchCounters& batch = ctx.registry.batch;
  batch.batch_total = 0;
  // Only the first node is required up front; a later one that is missing is skipped on its turn.
  // The result is true although nothing was announced, because the operator is told here and false
  // is kept for a gateway that does not answer.
  if (FindNode(gateway, first_node_id) == nullptr) {
    ctx.log.ShowMessage("Can't find a node, ID = 0x" + Hex4(first_node_id));
    return true;
  }
  // A new serial makes the failure counts of earlier batches stale for GivesUp, without a walk
  // over the Node Table.
  ++ctx.registry.batch_serial;
  int32_t announced = 0;
  int32_t run_length = count;  // fewer when the operator stops the run
  RunProgressScope run(*ctx.progress, image ? "Announcing pictures" : "Announcing data", count,
                       count > 1 ? kAnnouncePacingMs : 0);
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t t0 = ctx.clock.GetTickCount();
    const auto node_id = static_cast<uint16_t>(first_node_id + i);
    const Turn turn = AnnounceOne(ctx, gateway, node_id, content);
    if (turn == Turn::kNotTaken) {
      // Drops what is left of the counters before the batch is opened for the nodes already
      // announced. If the turns were announced, skipped, announced and not taken, batch_total
      // becomes 2.
      batch = BatchCounters{};
      if (announced == 0) return false;
      batch.batch_total = announced;
      batch.batch_active = 1;
      LogLine(ctx, Dec(announced) + need);
      return false;
    }
    if (turn == Turn::kAnnounced) ++announced;
    // Counts announced nodes, not turns: HandleDataResult waits for this many nodes to end, and a
    // skipped node was told nothing it could answer.
    batch.batch_total = announced;
    // Measured from the start of the turn, so the send counts towards it.
    if (count > 1) WaitSince(ctx.clock, t0, kAnnouncePacingMs, *ctx.progress);
    // A stop on the last turn changes nothing, as no node is left, so the run counts as complete.
    // With count 5 and a stop after i = 1, run_length is 2.
    if (!run.Advance() && i + 1 < count) {
      run_length = i + 1;
      LogLine(ctx, StoppedRunText(run_length, count));
      break;
    }
  }
  // Reached after a full run and after an operator's stop alike. In both cases the batch opens for
  // the nodes announced so far, with its result counters at 0.
  batch.batch_active = 1;
  batch.batch_updated = 0;
  batch.batch_success = 0;
  batch.batch_retry_times = 0;
  batch.batch_given_up = 0;
  // Names the turns taken, skipped nodes included, so it can exceed batch_total: five turns with
  // one node skipped log 5 while the batch waits for 4.
  LogLine(ctx, Dec(run_length) + need);
  return true;
}

// Counts a failed result against its node in the open batch. True when the
// node has now failed as often as the bound allows and is given up.
bool GivesUp(Context& ctx, NodeEntry& node) {
  // Outside an open batch nothing is counted, and a bound of 0 or less switches giving up off, so
  // the caller keeps retrying.
  if (ctx.registry.batch.batch_active != 1 || ctx.settings.give_up_after_failures <= 0) {
    return false;
  }
  // The count may stem from an earlier batch when the node was not announced in this one. It
  // restarts at 0, so old failures do not use up the bound.
  if (node.batch_serial != ctx.registry.batch_serial) {
    node.batch_serial = ctx.registry.batch_serial;
    node.batch_failures = 0;
  }
  // With a bound of 3, the first two failures return false and are retried; the third returns
  // true.
  ++node.batch_failures;
  return node.batch_failures >= ctx.settings.give_up_after_failures;
}

}  // namespace

bool StartLabelUpdate(Context& ctx, GatewayEntry& gateway, int32_t image_id, uint16_t first_node_id,
                      int32_t count, int32_t delay_ms) {
  return StartBatch(ctx, gateway, first_node_id, count, BankImage{image_id, delay_ms});
}

bool StartCustDataUpdate(Context& ctx, GatewayEntry& gateway, uint16_t first_node_id, int32_t count,
                         const CustomData& data, uint16_t length) {
  return StartBatch(ctx, gateway, first_node_id, count, DataBlock{data, length});
}

bool StartTagFramesUpdate(Context& ctx, GatewayEntry& gateway, std::span<const NodeFrame> tags,
                          int32_t delay_ms, const ShownFrameDigest& shown) {
  // Must come before tags.front() below, which needs at least one entry. An empty list also leaves
  // the counters of the previous batch as they are.
  if (tags.empty()) return true;
  BatchCounters& batch = ctx.registry.batch;
  batch.batch_total = 0;
  if (FindNode(gateway, tags.front().node_id) == nullptr) {
    ctx.log.ShowMessage("Can't find a node, ID = 0x" + Hex4(tags.front().node_id));
    return true;
  }
  ++ctx.registry.batch_serial;
  // Prepared with the full number of entries and replaced if the operator stops the run; it is
  // logged only once the batch is open.
  std::string start_line = Dec(static_cast<int64_t>(tags.size())) + " nodes need to be update...";
  int32_t announced = 0;
  const auto total = static_cast<int>(tags.size());
  RunProgressScope run(*ctx.progress, "Announcing pictures", total,
                       total > 1 ? kAnnouncePacingMs : 0);
  bool stopped = false;
  for (const NodeFrame& tag : tags) {
    // The node before this one is done; the operator may stop the run here.
    if (&tag != &tags.front() && !run.Advance()) {
      stopped = true;
      LogLine(ctx, StoppedRunText(run.done(), total));
      start_line = Dec(run.done()) + " nodes need to be update...";
      break;
    }
    const uint32_t t0 = ctx.clock.GetTickCount();
    NodeEntry* node = FindNode(gateway, tag.node_id);
    if (node == nullptr) {
      LogLine(ctx, NotInTableText(tag.node_id));
      continue;
    }
    const ScreenFormat* screen = ScreenOfType(node->screen_type);
    // The frame must be present and exactly as large as the node's screen format asks, and that
    // format must be known and have a geometry. Testing screen for null first keeps the later
    // reads of it valid.
    if (!tag.frame || screen == nullptr || !screen->geometry ||
        tag.frame->size() != screen->frame_size) {
      LogLine(ctx, "Node(0x" + Hex4(tag.node_id) +
                       ") skipped: its picture is not for screen size " +
                       ScreenSizeText(node->screen_type));
      continue;
    }
    // The default argument is an empty function, and calling one would throw, so it is tested
    // first. A node whose digest is unknown gets its announcement like one that shows another
    // picture.
    if (shown) {
      const std::optional<Sha256Digest> showing = shown(gateway, *node);
      if (showing && *showing == Sha256Of(*tag.frame)) {
        LogLine(ctx, "Node(0x" + Hex4(tag.node_id) + ") skipped: it shows this picture already");
        continue;
      }
    }
    const uint32_t moment = ctx.clock.GetTickCount() + static_cast<uint32_t>(delay_ms);
    const bool sent = AnnounceOwnFrame(ctx, gateway, *node, tag.frame, moment);
    node->batch_serial = ctx.registry.batch_serial;
    node->batch_failures = 0;
    if (!sent) {
      // Same ending as in StartBatch: nothing announced leaves the counters reset, otherwise the
      // batch opens for the nodes announced before.
      batch = BatchCounters{};
      if (announced == 0) return false;
      batch.batch_total = announced;
      batch.batch_active = 1;
      LogLine(ctx, Dec(announced) + " nodes need to be update...");
      return false;
    }
    // The skips above leave by continue, so they neither raise the total nor wait out the pacing.
    batch.batch_total = ++announced;
    if (tags.size() > 1) WaitSince(ctx.clock, t0, kAnnouncePacingMs, *ctx.progress);
  }
  // Advance is called at the head of each later turn so that skipped nodes count too. Three
  // entries make two calls in the loop, and this one makes the third; a stopped run has already
  // made its last call.
  if (!stopped) run.Advance();  // the last node
  batch.batch_active = 1;
  batch.batch_updated = 0;
  batch.batch_success = 0;
  batch.batch_retry_times = 0;
  batch.batch_given_up = 0;
  LogLine(ctx, start_line);
  return true;
}

// Answers a node's request by writing its held data to the dongle memory address named in the
// report, then sending the delay until the update. The request is checked first, and a dropped one
// gets neither the write nor the delay.
bool HandleDataRequest(Context& ctx, GatewayEntry& gateway, const ReportFrame& frame) {
  const uint32_t t0 = ctx.clock.GetTickCount();
  const uint16_t node_id = Le16(frame, kRptReqNodeId);
  NodeEntry* node = FindNode(gateway, node_id);
  if (node == nullptr) {
    ctx.log.ShowMessage("Invalid GW_RESU_RSP_DATA_REQ !");
    return false;
  }
  LogLine(ctx, "Data_len:" + Dec(node->data_len));
  const uint16_t address = Le16(frame, kRptReqAddress);
  // The sum is 32 bits wide, so address 0xFFF0 with 0x20 bytes gives 0x10010 instead of being cut
  // to 0x0010.
  if (address + static_cast<uint32_t>(node->data_len) > kDongleMemorySize) {
    LogLine(ctx, "Data request of node(0x" + Hex4(node_id) + ") names memory 0x" + Hex4(address) +
                     " past 0xFFFF, dropped");
    return true;
  }
  if (CoversControlArea(address, node->data_len)) {
    LogLine(ctx, "Data request of node(0x" + Hex4(node_id) + ") names memory 0x" + Hex4(address) +
                     " over the dongle's control area, dropped");
    return true;
  }
  // The write below reads data_len bytes from this buffer, so a missing or shorter one would be
  // read past its end. A length of 0 needs no buffer.
  if (node->data_len > 0 && (!node->data || node->data.size < node->data_len)) {
    LogLine(ctx, "Data request of node(0x" + Hex4(node_id) + ") asks for " + Dec(node->data_len) +
                     " bytes but " + Dec(static_cast<int64_t>(node->data ? node->data.size : 0)) +
                     " are held, dropped");
    return true;
  }
  if (node->data_len > 0) {
    ctx.usb.usb_write_mem(gateway.usb_handle, address, node->data.bytes.get(), node->data_len,
                          kUsbMode);
  }
  RecordContentFetched(ctx.registry, ctx.events, *node);
  LogLine(ctx, "Download data time:" + Dec(ctx.clock.GetTickCount() - t0) + " ms");
  const uint32_t now = ctx.clock.GetTickCount();
  uint32_t delay = 0;
  // Turns the stored moment into the time still left: a moment of 5000 at tick 4200 gives 800 ms.
  // A moment already reached leaves 0, which is sent as well.
  if (node->update_moment > now) {
    delay = node->update_moment - now;
    LogLine(ctx, "Update Label after " + Dec(delay) + " ms");
  } else if (node->data_type == kImageData) {
    LogLine(ctx, "Instant update");
  }
  if (!SendUpdateDelay(ctx, gateway, delay)) LogLine(ctx, DoesNotAnswerText(gateway));
  return true;
}

bool HandleDataResult(Context& ctx, GatewayEntry& gateway, const ReportFrame& frame) {
  const uint16_t node_id = Le16(frame, kRptResultNodeId);
  const NodeEntry* reported = FindNode(gateway, node_id);
  if (reported == nullptr) {
    ctx.log.ShowMessage("Invalid GW_RESU_RSP_DATA_REQ !");
    return false;
  }
  BatchCounters& batch = ctx.registry.batch;
  const std::string which =
      "Send data to node(0x" + Hex4(node_id) + ") of gateway(0x" + Hex4(gateway.gw_id) + ")";
  if (frame[kRptResultStatus] != 0) {
    if (batch.batch_active == 1) ++batch.batch_retry_times;
    LogLine(ctx, which + " error !");
    // Setting the count back to 0 makes the next failure the first again, so it hops again. The
    // hop's own result is not used: the node is retried on whichever channel the gateway then has.
    if (batch.batch_retry_times == 1 && ctx.registry.auto_channel == 1) {
      HopChannel(ctx, gateway);
      batch.batch_retry_times = 0;
    }
    // A refused hop shows a box, during which nested poll cycles may change
    // the Node Table: the node is looked up again.
    NodeEntry* node = FindNode(gateway, node_id);
    if (node == nullptr) {
      LogLine(ctx, NotInTableText(node_id));
    } else if (GivesUp(ctx, *node)) {
      ++batch.batch_given_up;
      LogLine(ctx, "Node(0x" + Hex4(node_id) + ") of gateway(0x" + Hex4(gateway.gw_id) +
                       ") given up after " + Dec(node->batch_failures) + " retries");
      RecordGivenUp(ctx.events, gateway, *node);
    } else {
      RecordDeliveryFailed(ctx.events, gateway, *node);
      if (!RetryUpdateLabel(ctx, gateway, *node)) LogLine(ctx, DoesNotAnswerText(gateway));
    }
  } else {
    if (batch.batch_active == 1) ++batch.batch_success;
    // No hop takes place on this path, so the node found at the start can still be used.
    RecordDelivered(ctx.events, gateway, *reported);
    LogLine(ctx, which + " success !");
  }
  if (batch.batch_active == 1) {
    // Counts results, not nodes: a node that fails once and then succeeds adds 2.
    ++batch.batch_updated;
    LogLine(ctx, "It's the " + Dec(batch.batch_updated) + "th updated node");
    // A failure that is retried changes neither term, so the batch stays open for it. With
    // batch_total 3, two successes and one node given up close it.
    if (batch.batch_success + batch.batch_given_up == batch.batch_total) {
      LogLine(ctx,
              "All nodes have been updated, toatal retry times = " + Dec(batch.batch_retry_times));
      CloseBatch(ctx.registry, ctx.events);
    }
  }
  return true;
}

int HopChannel(Context& ctx, GatewayEntry& gateway) {
  std::size_t k = kHopChannels.size();
  for (std::size_t i = 0; i < kHopChannels.size(); ++i) {
    if (kHopChannels[i] == gateway.channel) {
      k = i;
      break;
    }
  }
  // A channel outside the list counts as index 17, so 5 follows it.
  const uint8_t channel = kHopChannels[(k + 1) % kHopChannels.size()];
  const int status = SetChannel(ctx, gateway, channel);
  // These two outcomes get a log line of their own, and then end like any other status that is not
  // 0, with the box and kHopRefused.
  if (status == kNoAnswer || status == kNotTaken) LogLine(ctx, DoesNotAnswerText(gateway));
  if (status != 0) {
    ctx.log.ShowMessage("Change Channel Error!");
    return kHopRefused;
  }
  // Recorded only after the gateway has accepted the channel. After a refusal the next hop starts
  // from the old channel and tries the same one again.
  SetGatewayChannel(ctx.events, gateway, channel);
  LogLine(ctx, "Change Channel Success:");
  // The channel number is the offset in MHz from 2400, so channel 25 is logged as 2425MHz.
  LogLine(ctx, "New Channel:" + Dec(2400 + gateway.channel) + "MHz");
  return 0;
}

}  // namespace shelvane
