// The log panes: the model's append below its cap and at it, and the real
// panes shown on the offscreen platform, where a line appended and made the
// selected last one must cost the same at any length, and a poll cycle's
// lines for 64 gateways must cost one repaint.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <array>
#include <memory>
#include <string>

#include "ui/qt/line_model.h"
#include "ui/qt/log_pane.h"
#include "ui/qt/qt_operator_log.h"

namespace shelvane {
namespace {

constexpr const char* kLine = "Pan:1234 OK ";
constexpr const char* kReportLine = "Node(0x0001) Update Success, retry times = 0, gateway(0x0001)";

void BM_PaneAppendBelowCap(benchmark::State& state) {
  // Emptied whenever it would reach the cap, outside the timing.
  auto model = std::make_unique<LineModel>(kPanStatusCap);
  int lines = 0;
  for (auto _ : state) {
    if (++lines == kPanStatusCap) {
      state.PauseTiming();
      model = std::make_unique<LineModel>(kPanStatusCap);
      lines = 1;
      state.ResumeTiming();
    }
    model->Append(kLine);
  }
}

void BM_PaneAppendAtCap(benchmark::State& state) {
  LineModel model(kPanStatusCap);
  for (int i = 0; i < kPanStatusCap; ++i) model.Append(kLine);
  for (auto _ : state) model.Append(kLine);
  if (model.rowCount() != kPanStatusCap) state.SkipWithError("the model passed its cap");
}

// A shown pane of `lines` lines at its cap: each iteration appends a line,
// selects it as the last line and lets the event loop repaint the pane.
void BM_PaneShownAppendAndSelect(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  LineModel model(lines);
  for (int i = 0; i < lines; ++i) model.Append(kReportLine);
  LogPane view(model, nullptr);
  view.setGeometry(100, 100, 409, 129);
  view.show();
  view.SelectLastLine();
  QCoreApplication::processEvents();
  for (auto _ : state) {
    model.Append(kReportLine);
    view.SelectLastLine();
    QCoreApplication::processEvents();
  }
  if (view.currentIndex().row() != lines - 1) state.SkipWithError("the last line is not selected");
}

// What the panes get from one poll cycle over 64 gateways that each deliver
// a report: a status line and an interaction line per gateway, and the four
// panes' last lines selected after each report; then one event-loop turn.
void BM_PanesPollCycle64Gateways(benchmark::State& state) {
  QtOperatorLog log([](const QString&) {});
  std::array<std::unique_ptr<LogPane>, 4> views;
  for (Pane pane : kAllPanes) {
    LineModel& model = log.model(pane);
    for (int i = 0; i < model.cap(); ++i)
      model.Append(pane == Pane::kPanStatus ? kLine : kReportLine);
    auto& view = views[static_cast<std::size_t>(pane)];
    view = std::make_unique<LogPane>(model, nullptr);
    view->resize(409, 129);
    view->show();
    log.AttachView(pane, view.get());
  }
  QCoreApplication::processEvents();
  for (auto _ : state) {
    for (int gateway = 0; gateway < 64; ++gateway) {
      log.AppendLine(Pane::kPanStatus, kLine);
      log.AppendLine(Pane::kInteraction, kReportLine);
      for (Pane pane : kAllPanes) log.SelectLastLine(pane);
    }
    QCoreApplication::processEvents();
  }
}

BENCHMARK(BM_PaneAppendBelowCap)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_PaneAppendAtCap)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_PaneShownAppendAndSelect)
    ->Arg(100)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PanesPollCycle64Gateways)->Unit(benchmark::kMicrosecond);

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
