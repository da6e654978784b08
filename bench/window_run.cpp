// shelvane_window_run: a measuring run of the operator's windows on the
// real-time simulator with many gateways and every log pane at its cap.
// A probe in the USB path stamps each poll cycle (the presence read of the
// first gateway's dongle); at the end the run reports poll cycles per second,
// the spread of the intervals between cycles, their lateness against the
// 20 ms tick and the process's share of a core.
//
//   shelvane_window_run [--gateways N] [--seconds S] [--tags]
//
// --tags admits 36 tags, one on each of the first 36 gateways, and sends each
// a new picture every second, so that the "Simulated tags" window shows 36
// tags receiving pictures throughout. Run it on a real display (Xvfb with a
// window manager) or on the offscreen platform.
#include <sys/resource.h>

#include <QApplication>
#include <QDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/host.h"
#include "link/context.h"
#include "operations/gateway_operations.h"
#include "operations/node_operations.h"
#include "operations/tag_content_operations.h"
#include "picture_qt/qt_picture_decoder.h"
#include "registry/registry.h"
#include "sim/simulator.h"
#include "ui/qt/qt_operator_log.h"
#include "ui/qt/shelvane_windows.h"

namespace shelvane {
namespace {

constexpr uint32_t kUsbIdAddress = 0x7E;
constexpr int kPictureTags = 36;
constexpr int kWarmUpMs = 3000;

int64_t Microseconds() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Passes every call on; stamps each read of the first dongle's USB ID, which
// the poll cycle makes once per cycle.
class CycleProbe final : public UsbLibrary {
 public:
  explicit CycleProbe(UsbLibrary& inner) : inner_(inner) {}
  uint32_t watched_handle = 0;
  bool recording = false;
  std::vector<int64_t> stamps;

  uint32_t usb_open(uint32_t usb_id) override { return inner_.usb_open(usb_id); }
  uint32_t usb_read_mem(uint32_t handle, uint32_t address, uint8_t* buffer, uint32_t length,
                        uint32_t mode) override {
    if (recording && handle == watched_handle && address == kUsbIdAddress) {
      stamps.push_back(Microseconds());
    }
    return inner_.usb_read_mem(handle, address, buffer, length, mode);
  }
  uint32_t usb_write_mem(uint32_t handle, uint32_t address, const uint8_t* buffer, uint32_t length,
                         uint32_t mode) override {
    return inner_.usb_write_mem(handle, address, buffer, length, mode);
  }

 private:
  UsbLibrary& inner_;
};

struct RunOptions {
  int gateways = 64;
  int seconds = 20;
  bool tags = false;
};

bool ReadRunOptions(int argc, char** argv, RunOptions& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--tags") {
      options.tags = true;
    } else if ((word == "--gateways" || word == "--seconds") && i + 1 < argc) {
      const int value = std::atoi(argv[++i]);
      if (value <= 0) return false;
      (word == "--gateways" ? options.gateways : options.seconds) = value;
    } else {
      return false;
    }
  }
  return options.gateways <= 128 && (!options.tags || options.gateways >= kPictureTags);
}

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(at, values.size() - 1)];
}

// Fills each pane to its cap with lines of the lengths the panes get.
void FillPanes(QtOperatorLog& log) {
  for (Pane pane : kAllPanes) {
    LineModel& model = log.model(pane);
    const std::string line = pane == Pane::kPanStatus
                                 ? "Pan:0001 OK "
                                 : "Node(0x0001) Update Success, retry times = 0, gateway(0x0001)";
    for (int i = model.rowCount(); i < model.cap(); ++i) model.Append(line);
  }
}

int Run(int argc, char** argv) {
  RunOptions run;
  if (!ReadRunOptions(argc, argv, run)) {
    std::fprintf(stderr, "usage: shelvane_window_run [--gateways N<=128] [--seconds S] [--tags]\n");
    return 2;
  }
  QApplication app(argc, argv);
  SteadyClock clock;
  SimOptions sim_options;
  sim_options.mode = SimMode::kRealTime;
  sim_options.dongles = run.gateways;
  const std::unique_ptr<Simulator> sim = Simulator::MakeDefault(clock, sim_options);
  CycleProbe probe(*sim);
  int boxes = 0;
  QtOperatorLog log([&boxes](const QString&) { ++boxes; });
  Host host(probe, clock, log);
  Registry& registry = host.registry();
  Context& ctx = host.context();
  ctx.settings.snapshot_dir = QDir::tempPath().toStdString();
  QtPictureDecoder decoder;
  ShelvaneWindows windows(host, log, decoder, sim.get());

  for (int g = 0; g < run.gateways; ++g) {
    const auto id = static_cast<uint16_t>(g + 1);
    if (AddGateway(ctx, GatewayId{id}, PanId{id}, static_cast<uint8_t>(g % 81),
                   UsbId{static_cast<uint16_t>(kSimPrimaryUsbId + g)}) != 0) {
      std::fprintf(stderr, "gateway %d was not added\n", g + 1);
      return 1;
    }
  }
  probe.watched_handle = registry.gateway_tbl.front()->usb_handle;
  if (run.tags) {
    for (int k = 0; k < kPictureTags; ++k) {
      IeeeAddr addr = SimDefaultTagAddr(k);
      AddNodes(ctx, static_cast<uint16_t>(k + 1), addr, 1, 1);
    }
  }
  FillPanes(log);
  windows.Show();

  // One picture after another on each tag, a node of its own gateway each,
  // so that no run of announcements holds the poll cycle up.
  int round = 0;
  QTimer pictures;
  pictures.setInterval(1000);
  QObject::connect(&pictures, &QTimer::timeout, [&] {
    ++round;
    for (int k = 0; k < kPictureTags; ++k) {
      const auto gw_id = static_cast<uint16_t>(k + 1);
      GatewayEntry* gateway = FindGateway(registry, gw_id);
      if (gateway == nullptr || gateway->node_tbl.empty()) continue;
      RefreshTags(ctx, gw_id, gateway->node_tbl.front()->node_id, 1, round % 8, 0, false);
    }
  });
  if (run.tags) pictures.start();

  double cpu_start = 0;
  int64_t wall_start = 0;
  QTimer::singleShot(kWarmUpMs, [&] {
    FillPanes(log);  // what the warm-up added beyond a cap is dropped again
    probe.recording = true;
    cpu_start = CpuSeconds();
    wall_start = Microseconds();
  });
  QTimer::singleShot(kWarmUpMs + run.seconds * 1000, [&] { app.quit(); });
  app.exec();
  const double cpu = CpuSeconds() - cpu_start;
  const double wall = static_cast<double>(Microseconds() - wall_start) / 1e6;

  // Lateness against the tick each cycle was due on: a precise Qt timer is
  // due one interval after its last due time, or one interval after it fired
  // when it had fallen more than an interval behind. The smallest lateness
  // seen (the constant path from the timer to the probe) counts as on time.
  std::vector<double> intervals;
  std::vector<double> lateness;
  double due = 0;
  for (std::size_t i = 0; i < probe.stamps.size(); ++i) {
    const double at = static_cast<double>(probe.stamps[i] - probe.stamps[0]) / 1000.0;
    if (i > 0) {
      const double before = static_cast<double>(probe.stamps[i - 1] - probe.stamps[0]) / 1000.0;
      intervals.push_back(at - before);
      due = before > due + kPollIntervalMs ? before + kPollIntervalMs : due + kPollIntervalMs;
    }
    lateness.push_back(at - due);
  }
  if (!lateness.empty()) {
    const double on_time = *std::min_element(lateness.begin(), lateness.end());
    for (double& late : lateness) late -= on_time;
  }
  int delivered = 0;
  for (const auto& tag : sim->tags()) delivered += tag->deliveries;
  const SimTagsWindow* tags_window = windows.sim_tags();
  std::printf("platform %s, %d gateways, panes at their caps, %d s measured%s\n",
              qPrintable(QApplication::platformName()), run.gateways, run.seconds,
              run.tags ? ", 36 tags receiving pictures" : "");
  std::printf("poll cycles per second      %.2f\n",
              static_cast<double>(probe.stamps.size()) / wall);
  std::printf("interval median / p99 / max %.3f / %.3f / %.3f ms\n", Percentile(intervals, 0.5),
              Percentile(intervals, 0.99), Percentile(intervals, 1.0));
  std::printf("lateness p99 / max          %.3f / %.3f ms\n", Percentile(lateness, 0.99),
              Percentile(lateness, 1.0));
  std::printf("cpu                         %.1f%% of a core\n", 100.0 * cpu / wall);
  std::printf("pictures delivered          %d (tiles drawn again %d, windows rebuilt %d)\n",
              delivered, tags_window ? tags_window->tile_updates() : 0,
              tags_window ? tags_window->rebuilds() : 0);
  std::printf("message boxes               %d\n", boxes);
  return 0;
}

}  // namespace
}  // namespace shelvane

int main(int argc, char** argv) {
  return shelvane::Run(argc, argv);
}
