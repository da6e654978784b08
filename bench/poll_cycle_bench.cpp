// One poll cycle over 1, 8 and 64 gateways, with empty upstream rings and with
// one report waiting in each: on the deterministic simulator, whose firmware
// runs inside every USB call, and on memory-only dongles, the host alone.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

#include "flat_dongles.h"
#include "host/poll_cycle.h"
#include "link/clock.h"
#include "link/context.h"
#include "link/dongle_map.h"
#include "null_log.h"
#include "operations/gateway_operations.h"
#include "sim/simulator.h"

namespace shelvane {
namespace {

uint16_t UsbIdOf(int g) {
  return static_cast<uint16_t>(0xB000 + g);
}

struct Shop {
  explicit Shop(int gateways) : sim(clock) {
    for (int g = 0; g < gateways; ++g) {
      sim.AttachDongle(UsbIdOf(g));
      AddGateway(ctx, GatewayId{static_cast<uint16_t>(g + 1)},
                 PanId{static_cast<uint16_t>(0x100 + g)}, 10, UsbId{UsbIdOf(g)});
    }
    PollCycle(ctx);
  }
  ManualClock clock;
  Simulator sim;
  Registry registry;
  NullLog log;
  Context ctx{registry, sim, log, clock, Settings{}};
};

void BM_PollCycle(benchmark::State& state) {
  const auto gateways = static_cast<int>(state.range(0));
  const bool with_report = state.range(1) != 0;
  Shop shop(gateways);
  if (shop.registry.gateway_tbl_len() != gateways) {
    state.SkipWithError("a gateway was not added");
    return;
  }
  // GW_RESU_RSP_REMOVE_NODE: one log line, no table work, no reply.
  ReportFrame report{};
  report[kRptCode] = GW_RESU_RSP_REMOVE_NODE;
  for (auto _ : state) {
    if (with_report) {
      state.PauseTiming();
      for (int g = 0; g < gateways; ++g) shop.sim.InjectReport(UsbIdOf(g), report);
      state.ResumeTiming();
    }
    PollCycle(shop.ctx);
    shop.clock.Advance(20);
  }
}
BENCHMARK(BM_PollCycle)
    ->ArgNames({"gateways", "report"})
    ->ArgsProduct({{1, 8, 64}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

struct HostOnly {
  explicit HostOnly(int gateways) {
    for (int g = 0; g < gateways; ++g) {
      auto entry = std::make_unique<GatewayEntry>();
      entry->gw_id = static_cast<uint16_t>(g + 1);
      entry->pan_id = static_cast<uint16_t>(0x100 + g);
      entry->usb_id = UsbIdOf(g);
      entry->usb_handle = usb.Attach(entry->usb_id);
      AppendGateway(registry, std::move(entry));
    }
  }
  // The gateway's side: a report in slot 0, read index 0, write index 1.
  void Place(const ReportFrame& frame) {
    for (const auto& gateway : registry.gateway_tbl) {
      std::vector<uint8_t>& memory = usb.Memory(gateway->usb_handle);
      std::copy(frame.begin(), frame.end(), memory.begin() + 0x8200);
      memory[kUpstreamDescriptor + kRingWriteIndex] = 1;
      memory[kUpstreamDescriptor + kRingReadIndex] = 0;
    }
  }
  ManualClock clock;
  FlatDongles usb;
  Registry registry;
  NullLog log;
  Context ctx{registry, usb, log, clock, Settings{}};
};

void BM_PollCycleHostOnly(benchmark::State& state) {
  const auto gateways = static_cast<int>(state.range(0));
  const bool with_report = state.range(1) != 0;
  HostOnly shop(gateways);
  ReportFrame report{};
  report[kRptCode] = GW_RESU_RSP_REMOVE_NODE;
  for (auto _ : state) {
    // A few stores per gateway; left inside the timing.
    if (with_report) shop.Place(report);
    PollCycle(shop.ctx);
  }
}
BENCHMARK(BM_PollCycleHostOnly)
    ->ArgNames({"gateways", "report"})
    ->ArgsProduct({{1, 8, 64}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace shelvane
