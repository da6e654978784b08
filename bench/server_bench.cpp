// shelvane-server under a shop's load: 64 simulated gateways of 371 tags.
// Reads of the whole tag list against their 50 ms budget, and the poll
// cycle's lateness against its 2 ms budget while a bounded loop sends 200
// requests a second. Each reports its p99 and the ratio to the budget.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "operations/gateway_operations.h"
#include "server/qt_picture_codec.h"
#include "server/server_app.h"

namespace shelvane {
namespace {

constexpr int kGateways = 64;
constexpr int kTagsPerGateway = 371;

struct Shop {
  QtPictureCodec codec;
  std::unique_ptr<ServerRuntime> server;
  std::filesystem::path state_dir;

  Shop() {
    state_dir = std::filesystem::temp_directory_path() / "shelvane-server-bench";
    ServerOptions options;
    options.listen_port = 0;
    options.state_dir = state_dir.string();
    std::string error;
    server = ServerRuntime::Start(options, codec, error);
    if (server == nullptr) return;
    // The gateways through the real operation, the tags straight into their
    // Node Tables: admitting 23 744 tags at the protocol's pace takes an hour.
    server->RunOnHost([this](Context& ctx) {
      for (int g = 1; g <= kGateways; ++g) {
        const auto usb_id = static_cast<uint16_t>(0xD000 + g);
        server->simulator()->AttachDongle(usb_id);
        AddGateway(ctx, GatewayId{static_cast<uint16_t>(g)}, PanId{static_cast<uint16_t>(g)}, 80,
                   UsbId{usb_id});
        GatewayEntry* gateway = FindGateway(ctx.registry, static_cast<uint16_t>(g));
        for (int n = 1; gateway != nullptr && n <= kTagsPerGateway; ++n) {
          auto node = std::make_unique<NodeEntry>();
          node->ieee_addr = {static_cast<uint8_t>(n),
                             static_cast<uint8_t>(n >> 8),
                             static_cast<uint8_t>(g),
                             0,
                             0,
                             0xEE,
                             0xDD,
                             0xCC};
          node->node_id = static_cast<uint16_t>(n);
          node->screen_type = 1;
          AppendNode(*gateway, std::move(node));
        }
      }
      return 0;
    });
    // Published after the next step.
    while (server->service().snapshot()->tags().size() <
           static_cast<std::size_t>(kGateways * kTagsPerGateway)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ~Shop() {
    server.reset();
    std::error_code ec;
    std::filesystem::remove_all(state_dir, ec);
  }
};

Shop& TheShop() {
  static Shop shop;
  return shop;
}

double P99(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(0.99 * static_cast<double>(values.size() - 1) + 0.5)];
}

void BM_GetAllTags(benchmark::State& state) {
  Shop& shop = TheShop();
  if (shop.server == nullptr) {
    state.SkipWithError("the server did not start");
    return;
  }
  HttpClient client("127.0.0.1", shop.server->port());
  const std::vector<std::pair<std::string, std::string>> auth = {
      {"Authorization", "Bearer " + shop.server->token()}};
  std::vector<double> ms;
  std::size_t bytes = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const HttpResult result = client.Send("GET", "/api/v1/tags", auth);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count());
    if (result.status != 200) state.SkipWithError("GET /api/v1/tags failed");
    bytes = result.body.size();
  }
  const double p99 = P99(ms);
  state.counters["tags"] = static_cast<double>(shop.server->service().snapshot()->tags().size());
  state.counters["answer_MB"] = static_cast<double>(bytes) / 1e6;
  state.counters["p99_ms"] = p99;
  state.counters["ratio_to_50ms"] = p99 / 50.0;
}
BENCHMARK(BM_GetAllTags)->Iterations(200)->Unit(benchmark::kMillisecond)->UseRealTime();

// 200 requests a second for 5 seconds (1000 requests), a mix of the reads a
// shop's systems and dashboards make; the lateness is measured in the server.
void BM_TickLatenessUnderLoad(benchmark::State& state) {
  Shop& shop = TheShop();
  if (shop.server == nullptr) {
    state.SkipWithError("the server did not start");
    return;
  }
  const std::vector<std::pair<std::string, std::string>> auth = {
      {"Authorization", "Bearer " + shop.server->token()}};
  const std::vector<std::string> paths = {"/api/v1/tags/CCDDEE0000010101", "/api/v1/gateways",
                                          "/api/v1/health", "/api/v1/tags/CCDDEE0000200101",
                                          "/api/v1/jobs"};
  LatenessFigures figures;
  for (auto _ : state) {
    shop.server->host_thread().ClearLateness();
    HttpClient client("127.0.0.1", shop.server->port());
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 1000; ++i) {
      std::this_thread::sleep_until(start + std::chrono::milliseconds(5 * i));
      // Every 50th request reads the whole list, as a dashboard does.
      const std::string& path = i % 50 == 0 ? std::string("/api/v1/tags") : paths[i % paths.size()];
      const HttpResult result = client.Send("GET", path, auth);
      if (result.status != 200) state.SkipWithError(("GET " + path + " failed").c_str());
    }
    figures = shop.server->host_thread().Lateness();
  }
  state.counters["cycles"] = static_cast<double>(figures.cycles);
  state.counters["p50_ms"] = figures.p50_ms;
  state.counters["p99_ms"] = figures.p99_ms;
  state.counters["ratio_to_2ms"] = figures.p99_ms / 2.0;
}
// The same stretch without requests, to tell the load's share from the machine's.
void BM_TickLatenessIdle(benchmark::State& state) {
  Shop& shop = TheShop();
  if (shop.server == nullptr) {
    state.SkipWithError("the server did not start");
    return;
  }
  LatenessFigures figures;
  for (auto _ : state) {
    shop.server->host_thread().ClearLateness();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    figures = shop.server->host_thread().Lateness();
  }
  state.counters["cycles"] = static_cast<double>(figures.cycles);
  state.counters["p50_ms"] = figures.p50_ms;
  state.counters["p99_ms"] = figures.p99_ms;
  state.counters["ratio_to_2ms"] = figures.p99_ms / 2.0;
}
BENCHMARK(BM_TickLatenessIdle)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TickLatenessUnderLoad)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace shelvane
