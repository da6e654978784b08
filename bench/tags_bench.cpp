// The Tags window's model with 64 gateways of 371 tags (23,744 rows), on the
// offscreen platform with the window shown: a full refresh (a snapshot with
// other tags: the model is reset and the view laid out again), and one tag's
// update (one row told, one row drawn again).
// clang-format off
// First, before any Qt header defines its `slots` keyword.
#include "inventory/tag_inventory.h"
// clang-format on
#include <benchmark/benchmark.h>

#include <QApplication>
#include <memory>

#include "ui/qt/tags_window.h"

namespace shelvane {
namespace {

constexpr int kGateways = 64;
constexpr int kTagsPerGateway = 371;

WallMs FixedNow() {
  return 1'800'000'000'000;
}

IeeeAddr TagAddr(int gateway, int node, int offset) {
  IeeeAddr addr{};
  const uint32_t serial = static_cast<uint32_t>(gateway * 1000 + node + offset);
  for (int i = 0; i < 4; ++i) addr[static_cast<std::size_t>(i)] = (serial >> (8 * i)) & 0xFF;
  addr[7] = 0xAA;
  return addr;
}

void Fill(TagInventory& inventory, int offset) {
  for (int g = 0; g < kGateways; ++g) {
    const auto gw_id = static_cast<uint16_t>(g + 1);
    inventory.Publish(GatewayAdded{gw_id, gw_id, 10, static_cast<uint16_t>(0xCC01 + g)});
    for (int n = 0; n < kTagsPerGateway; ++n) {
      inventory.Publish(
          NodeAdmitted{gw_id, TagAddr(g, n, offset), static_cast<uint16_t>(n + 1), 1});
    }
  }
  inventory.PublishSnapshot();
}

void BM_TagsFullRefresh(benchmark::State& state) {
  TagInventory first(FixedNow);
  TagInventory second(FixedNow);
  Fill(first, 0);
  Fill(second, 500'000);
  TagsWindow window(first, FixedNow, nullptr, nullptr);
  window.show();
  QCoreApplication::processEvents();
  bool flip = false;
  for (auto _ : state) {
    window.model().Show((flip ? first : second).Snapshot());
    flip = !flip;
    QCoreApplication::processEvents();
  }
  if (window.model().rowCount() != kGateways * kTagsPerGateway) state.SkipWithError("rows missing");
  state.counters["rows"] = window.model().rowCount();
}

void BM_TagsOneTagUpdate(benchmark::State& state) {
  TagInventory inventory(FixedNow);
  Fill(inventory, 0);
  TagsWindow window(inventory, FixedNow, nullptr, nullptr);
  window.show();
  QCoreApplication::processEvents();
  int32_t battery = 3000;
  int told = 0;
  for (auto _ : state) {
    inventory.Publish(
        NodeDataRead{33, TagAddr(32, 200, 0), 201, ++battery, std::nullopt, std::nullopt});
    inventory.PublishSnapshot();
    told = window.model().Show(inventory.Snapshot());
    QCoreApplication::processEvents();
  }
  if (told != 1) state.SkipWithError("more than one row told as changed");
  state.counters["rows_told"] = told;
}

BENCHMARK(BM_TagsFullRefresh)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TagsOneTagUpdate)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace shelvane

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
