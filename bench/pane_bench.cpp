// Appending a line to a log pane's model below its cap and at it: at the cap
// the oldest line goes first, which must not make an append dearer.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "ui/qt/line_model.h"
#include "ui/qt/qt_operator_log.h"

namespace shelvane {
namespace {

constexpr const char* kLine = "Pan:1234 OK ";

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

BENCHMARK(BM_PaneAppendBelowCap)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_PaneAppendAtCap)->Unit(benchmark::kNanosecond);

}  // namespace
}  // namespace shelvane
