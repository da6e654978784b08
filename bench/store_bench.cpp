// The store's share of a poll cycle: committing one cycle's events (a
// delivery on each of 64 gateways, fsync included, on the disk of the build
// folder), a cycle of sightings only (kept for the next commit), and a poll
// cycle over 64 gateways on the simulator with the inventory and the store
// at the end of each cycle, against the 20 ms tick.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include "host/poll_cycle.h"
#include "inventory/tag_inventory.h"
#include "link/clock.h"
#include "link/context.h"
#include "null_log.h"
#include "operations/gateway_operations.h"
#include "sim/simulator.h"
#include "store/store.h"

namespace shelvane {
namespace {

constexpr int kGateways = 64;
constexpr int kTagsPerGateway = 8;

IeeeAddr TagOf(int gateway, int tag) {
  return {
      static_cast<uint8_t>(tag), static_cast<uint8_t>(gateway), 0xFF, 0xEE, 0xDD, 0xCC, 0xBB, 0xAA};
}

// A state folder next to the benchmark program, on a real disk.
struct StateFolder {
  StateFolder() {
    path = (std::filesystem::current_path() / "store-bench-state").string();
    std::filesystem::remove_all(path);
  }
  ~StateFolder() { std::filesystem::remove_all(path); }
  std::string path;
};

struct Stocked {
  Stocked() {
    std::string error;
    store = Store::Open(folder.path, error);
    std::vector<NetworkEvent> events;
    for (int g = 0; g < kGateways; ++g) {
      events.push_back(GatewayAdded{static_cast<uint16_t>(g + 1), static_cast<uint16_t>(0x100 + g),
                                    10, static_cast<uint16_t>(0xB000 + g)});
      for (int t = 0; t < kTagsPerGateway; ++t) {
        events.push_back(NodeAdmitted{static_cast<uint16_t>(g + 1), TagOf(g, t),
                                      static_cast<uint16_t>(t + 1), 1});
      }
    }
    for (const NetworkEvent& event : events) inventory.Publish(event);
    store->CommitStep(events, inventory, now);
    inventory.PublishSnapshot();
  }
  StateFolder folder;
  WallMs now = 1'700'000'000'000;
  TagInventory inventory{[this] { return now; }};
  std::unique_ptr<Store> store;
};

void BM_CommitCycleOfDeliveries(benchmark::State& state) {
  Stocked shop;
  if (!shop.store) {
    state.SkipWithError("no store");
    return;
  }
  const auto frame = std::make_shared<const std::vector<uint8_t>>(4736, 0x5A);
  int round = 0;
  for (auto _ : state) {
    std::vector<NetworkEvent> events;
    for (int g = 0; g < kGateways; ++g) {
      const int t = round % kTagsPerGateway;
      events.push_back(DataDelivered{static_cast<uint16_t>(g + 1), TagOf(g, t),
                                     static_cast<uint16_t>(t + 1), ContentKind::kImage, frame,
                                     round});
    }
    ++round;
    shop.now += 20;
    for (const NetworkEvent& event : events) shop.inventory.Publish(event);
    shop.store->CommitStep(events, shop.inventory, shop.now);
    shop.inventory.PublishSnapshot();
  }
}
BENCHMARK(BM_CommitCycleOfDeliveries)->Unit(benchmark::kMicrosecond);

void BM_CycleOfSightings(benchmark::State& state) {
  Stocked shop;
  int round = 0;
  for (auto _ : state) {
    std::vector<NetworkEvent> events;
    for (int g = 0; g < kGateways; ++g) {
      const int t = round % kTagsPerGateway;
      events.push_back(
          NodeSeen{static_cast<uint16_t>(g + 1), TagOf(g, t), static_cast<uint16_t>(t + 1)});
    }
    ++round;
    shop.now += 20;  // every 500th cycle commits the sightings waiting
    for (const NetworkEvent& event : events) shop.inventory.Publish(event);
    shop.store->CommitStep(events, shop.inventory, shop.now);
    shop.inventory.PublishSnapshot();
  }
}
BENCHMARK(BM_CycleOfSightings)->Unit(benchmark::kMicrosecond);

// The poll cycle of the poll cycle benchmark (one report waiting on each of
// 64 gateways, on the simulator) with a sighting per gateway through the
// inventory and the store's end of step.
void BM_PollCycleWithStore(benchmark::State& state) {
  const bool with_store = state.range(0) != 0;
  Stocked stock;
  ManualClock clock;
  Simulator sim(clock);
  Registry registry;
  NullLog log;
  Context ctx{registry, sim, log, clock, Settings{}};
  for (int g = 0; g < kGateways; ++g) {
    sim.AttachDongle(static_cast<uint16_t>(0xB000 + g));
    AddGateway(ctx, GatewayId{static_cast<uint16_t>(g + 1)},
               PanId{static_cast<uint16_t>(0x100 + g)}, 10,
               UsbId{static_cast<uint16_t>(0xB000 + g)});
  }
  PollCycle(ctx);
  ReportFrame report{};
  report[kRptCode] = GW_RESU_RSP_REMOVE_NODE;
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (int g = 0; g < kGateways; ++g) sim.InjectReport(static_cast<uint16_t>(0xB000 + g), report);
    state.ResumeTiming();
    PollCycle(ctx);
    if (with_store) {
      std::vector<NetworkEvent> events;
      for (int g = 0; g < kGateways; ++g) {
        const int t = round % kTagsPerGateway;
        events.push_back(
            NodeSeen{static_cast<uint16_t>(g + 1), TagOf(g, t), static_cast<uint16_t>(t + 1)});
      }
      stock.now += 20;
      for (const NetworkEvent& event : events) stock.inventory.Publish(event);
      stock.store->CommitStep(events, stock.inventory, stock.now);
      stock.inventory.PublishSnapshot();
    }
    ++round;
    clock.Advance(20);
  }
}
BENCHMARK(BM_PollCycleWithStore)
    ->ArgNames({"store"})
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace shelvane
