// DispatchReport for each report code, over a memory-only dongle, with a
// gateway of 36 nodes. Each iteration places the frame in slot 0 of the
// upstream ring (a 32-byte copy) and empties the downstream ring.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "flat_dongles.h"
#include "link/context.h"
#include "link/dongle_map.h"
#include "null_log.h"
#include "registry/image_bank.h"
#include "reports/dispatcher.h"
#include "reports/report_frame.h"

namespace shelvane {
namespace {

// Times one DispatchReport call for each entry of a case table, which pairs a report code with a
// payload filler and the kind of pending node it needs. Bench holds the state of one run and is
// built before the timed loop. BM_DispatchReport builds the frame once; each iteration then queues
// a pending node if the case needs one, lets Bench write the frame and ring indexes into dongle
// memory, and dispatches. In those pending cases it then pops the last node, so that the next
// iteration again starts from 36.
constexpr uint16_t kUpstreamBase = 0x8200;
// Eight 16-byte slots from here end at 0x817F, clear of the upstream ring, whose eight 32-byte
// slots take 0x8200 to 0x82FF.
constexpr uint16_t kDownstreamBase = 0x8100;
constexpr int kNodes = 36;

// Used for both the queued node and the report's payload, so that the two match. Bytes 1 to 6 are
// zero in the table's own nodes, so this address equals none of theirs.
IeeeAddr PendingAddr() {
  return {0x77, 0x01, 0xFF, 0xEE, 0xDD, 0xCC, 0xBB, 0xAA};
}

struct Bench {
  Bench() {
    auto entry = std::make_unique<GatewayEntry>();
    entry->gw_id = 1;
    entry->pan_id = 0x1234;
    entry->usb_id = 0xC001;
    entry->usb_handle = usb.Attach(entry->usb_id, kDownstreamBase, kUpstreamBase);
    // Ids run from 1 to 36: the reports for node 5 name an existing entry, and 37 in
    // FillNodeReport is the next id after the table's last.
    for (int n = 1; n <= kNodes; ++n) {
      auto node = std::make_unique<NodeEntry>();
      node->node_id = static_cast<uint16_t>(n);
      node->ieee_addr = {static_cast<uint8_t>(n), 0, 0, 0, 0, 0, 0, 0xAA};
      node->screen_type = 1;
      node->data_pending = 1;
      node->data_type = 1;
      node->data_len = ImageSize(1);
      node->data = registry.image_bank.Frame(0, 1);
      entry->node_tbl.push_back(std::move(node));
    }
    gateway = &AppendGateway(registry, std::move(entry));
  }

  // The gateway's side: one report waiting in slot 0, the command ring empty.
  void Place(const ReportFrame& frame) {
    std::vector<uint8_t>& memory = usb.Memory(gateway->usb_handle);
    std::memcpy(memory.data() + kUpstreamBase, frame.data(), frame.size());
    // Write index 1 against read index 0 means one waiting report. Both are set on each call,
    // whatever the previous dispatch left there.
    memory[kUpstreamDescriptor + kRingWriteIndex] = 1;
    memory[kUpstreamDescriptor + kRingReadIndex] = 0;
    // Equal indexes empty the ring, so commands written in earlier iterations cannot pile up in
    // its 8 slots.
    memory[kDownstreamDescriptor + kRingWriteIndex] = 0;
    memory[kDownstreamDescriptor + kRingReadIndex] = 0;
  }

  ManualClock clock;
  FlatDongles usb;
  Registry registry;
  NullLog log;
  // Members are initialised in declaration order, so ctx must stay below the four objects it is
  // built from.
  Context ctx{registry, usb, log, clock, Settings{}};
  GatewayEntry* gateway = nullptr;
};

enum class Pending { kNone, kAdding, kImmigrating };

struct CodeCase {
  const char* name;
  uint8_t code;
  Pending pending;
  // Fills the payload.
  void (*fill)(ReportFrame&);
};

void FillNodeReport(ReportFrame& f) {
  const IeeeAddr addr = PendingAddr();
  std::copy(addr.begin(), addr.end(), f.begin() + kRptNodeAddr);
  PutLe16(f, kRptNodeNodeId, 37);
  f[kRptNodeScreenType] = 1;
}
// Leaves the status byte at 0 from the zeroed frame; FillResultFailed differs only in setting it
// to 1.
void FillResultOk(ReportFrame& f) {
  PutLe16(f, kRptResultNodeId, 5);
}
void FillResultFailed(ReportFrame& f) {
  f[kRptResultStatus] = 1;
  PutLe16(f, kRptResultNodeId, 5);
}
void FillDataRequest(ReportFrame& f) {
  PutLe16(f, kRptReqNodeId, 5);
  // A 4736-byte frame from 0x9000 ends at 0xA27F, clear of the rings and of the 0xD000 and 0xE000
  // addresses used below.
  PutLe16(f, kRptReqAddress, 0x9000);
}
void FillStatistic(ReportFrame& f) {
  PutLe16(f, kRptStatCount, kNodes);
  PutLe16(f, kRptStatAddress, 0xE000);
}
void FillBattery(ReportFrame& f) {
  PutLe16(f, kRptReqNodeId, 5);
  f[kRptNodeDataKind] = 1;
  f[kRptNodeDataLength] = 2;
  // Low byte first: 3000 is 0x0BB8, stored as B8 0B, which fills the length of 2 given above.
  PutLe16(f, kRptNodeDataValue, 3000);
}
void FillRecoverRequest(ReportFrame& f) {
  PutLe16(f, kRptRecoverAddress, 0xD000);
}
// Not the same as a null filler: the frame is still placed, with only its code set, whereas null
// leaves the ring empty.
void FillNothing(ReportFrame&) {}

// In the order of the registrations below.
const CodeCase kCases[] = {
    {"empty_ring", 0, Pending::kNone, nullptr},
    {"12_add_node", GW_RESU_RSP_ADD_NODE, Pending::kAdding, FillNodeReport},
    {"13_remove_node", GW_RESU_RSP_REMOVE_NODE, Pending::kNone, FillNodeReport},
    {"14_immigrate_node", GW_RESU_RSP_IMMIGRATE_NODE, Pending::kImmigrating, FillNodeReport},
    {"16_no_action", 16, Pending::kNone, FillNothing},
    {"19_data_result_ok", GW_RESU_RSP_DATA_RESULT, Pending::kNone, FillResultOk},
    {"19_data_result_failed", GW_RESU_RSP_DATA_RESULT, Pending::kNone, FillResultFailed},
    {"20_purge_data", GW_RESU_RSP_PURGE_DATA, Pending::kNone, FillResultOk},
    {"21_data_request_4736", GW_RESU_RSP_DATA_REQ, Pending::kNone, FillDataRequest},
    {"22_node_statistic_36", GW_RESU_RSP_NODE_STATISTIC, Pending::kNone, FillStatistic},
    {"23_node_data_battery", GW_RESU_RSP_NODE_DATA, Pending::kNone, FillBattery},
    {"25_recover_pan_request", GW_RESU_RSP_RECOVER_PAN_REQ, Pending::kNone, FillRecoverRequest},
    {"27_recover_pan_done", GW_RESU_RSP_RECOVER_PAN_DONE, Pending::kNone, FillNothing},
};

void BM_DispatchReport(benchmark::State& state, const CodeCase& c) {
  Bench bench;
  ReportFrame frame{};
  frame[kRptCode] = c.code;
  if (c.fill != nullptr) c.fill(frame);
  for (auto _ : state) {
    // Queued anew each time because an admission uses the node up; its allocation counts in the
    // measured time.
    if (c.pending != Pending::kNone) {
      auto node = std::make_unique<NodeEntry>();
      node->ieee_addr = PendingAddr();
      if (c.pending == Pending::kAdding) {
        AppendAddingNode(bench.registry, std::move(node));
      } else {
        AppendImmigratingNode(bench.registry, std::move(node));
      }
    }
    if (c.fill != nullptr) bench.Place(frame);
    DispatchReport(bench.ctx, *bench.gateway);
    // The admitted node leaves again, so the table keeps its size.
    if (c.pending != Pending::kNone) bench.gateway->node_tbl.pop_back();
  }
  // Catches a pending case that admitted nothing: pop_back would then remove one of the original
  // nodes, leaving 35 after one iteration.
  if (bench.gateway->node_tbl_len() != kNodes) state.SkipWithError("the Node Table changed");
}

// Cases are picked by index, so an entry inserted into kCases shifts every later registration.
BENCHMARK_CAPTURE(BM_DispatchReport, empty_ring, kCases[0]);
BENCHMARK_CAPTURE(BM_DispatchReport, 12_add_node, kCases[1]);
BENCHMARK_CAPTURE(BM_DispatchReport, 13_remove_node, kCases[2]);
BENCHMARK_CAPTURE(BM_DispatchReport, 14_immigrate_node, kCases[3]);
BENCHMARK_CAPTURE(BM_DispatchReport, 16_no_action, kCases[4]);
BENCHMARK_CAPTURE(BM_DispatchReport, 19_data_result_ok, kCases[5]);
BENCHMARK_CAPTURE(BM_DispatchReport, 19_data_result_failed, kCases[6]);
BENCHMARK_CAPTURE(BM_DispatchReport, 20_purge_data, kCases[7]);
BENCHMARK_CAPTURE(BM_DispatchReport, 21_data_request_4736, kCases[8]);
BENCHMARK_CAPTURE(BM_DispatchReport, 22_node_statistic_36, kCases[9]);
BENCHMARK_CAPTURE(BM_DispatchReport, 23_node_data_battery, kCases[10]);
BENCHMARK_CAPTURE(BM_DispatchReport, 25_recover_pan_request, kCases[11]);
BENCHMARK_CAPTURE(BM_DispatchReport, 27_recover_pan_done, kCases[12]);

}  // namespace
}  // namespace shelvane
