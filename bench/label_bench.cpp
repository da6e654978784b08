// Labels: a template drawn, dithered and packed for the 2.9-inch and the
// 4.2-inch screen (the shipped fonts, glyphs kept once drawn, as in a running
// server), and a per-tag batch of N tags against one picture for N tags on
// the deterministic simulator.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "host/poll_cycle.h"
#include "link/clock.h"
#include "link/context.h"
#include "null_log.h"
#include "operations/gateway_operations.h"
#include "operations/node_operations.h"
#include "operations/tag_content_operations.h"
#include "picture/fonts.h"
#include "picture/label_template.h"
#include "picture/screen_picture.h"
#include "sim/simulator.h"

namespace shelvane {
namespace {

std::string Golden(const std::string& name) {
  std::ifstream in(std::string(SHELVANE_SOURCE_DIR) + "/tests/labels/golden/" + name,
                   std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const Fonts& BenchFonts() {
  static const std::unique_ptr<Fonts> fonts = [] {
    std::string error;
    return Fonts::Load(SHELVANE_FONT_DIR, error);
  }();
  return *fonts;
}

// Template text to frame bytes: parse, fill, draw, dither, pack.
void BM_LabelToFrame(benchmark::State& state, const char* name) {
  const std::string json = Golden(std::string(name) + ".json");
  LabelFields fields;
  std::string error;
  if (!ParseLabelFields(Golden(std::string(name) + ".fields.json"), fields, error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  const LabelTools tools{BenchFonts(), nullptr};
  for (auto _ : state) {
    LabelTemplate label;
    RenderedLabel rendered;
    if (!ParseLabelTemplate(json, label, error) ||
        !RenderLabel(label, fields, {}, tools, rendered, error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    std::vector<uint8_t> frame = FrameOf(rendered.picture, rendered.geometry);
    benchmark::DoNotOptimize(frame.data());
  }
}
BENCHMARK_CAPTURE(BM_LabelToFrame, screen_2_9, "shelf_29")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_LabelToFrame, screen_4_2, "shelf_42")->Unit(benchmark::kMicrosecond);

struct BatchShop {
  explicit BatchShop(int tags) : sim(clock) {
    sim.AttachDongle(0xCC01);
    for (int k = 0; k < tags; ++k) sim.AddTagEverywhere(SimDefaultTagAddr(k), 1);
    AddGateway(ctx, GatewayId{1}, PanId{1}, 10, UsbId{0xCC01});
    IeeeAddr first = SimDefaultTagAddr(0);
    AddNodes(ctx, 1, first, tags, 1);
    for (int i = 0; i < 2000 && registry.adding_node_tbl_len() > 0; ++i) Poll();
  }
  void Poll() {
    PollCycle(ctx);
    clock.Advance(20);
  }
  // Polls until the batch has ended; false when none was opened or it does
  // not end.
  bool RunBatch() {
    if (registry.batch.batch_active != 1 || registry.batch.batch_total == 0) return false;
    for (int i = 0; i < 100000; ++i) {
      if (registry.batch.batch_active == 0) return true;
      Poll();
    }
    return false;
  }
  ManualClock clock;
  Simulator sim;
  Registry registry;
  NullLog log;
  Context ctx{registry, sim, log, clock, Settings{}};
};

// One picture (image 0 of the bank) for N tags: the start, the data
// requests, the results, up to the end of the batch.
void BM_OnePictureBatch(benchmark::State& state) {
  const auto tags = static_cast<int>(state.range(0));
  BatchShop shop(tags);
  if (shop.registry.gateway_tbl[0]->node_tbl_len() != tags) {
    state.SkipWithError("the tags were not admitted");
    return;
  }
  for (auto _ : state) {
    RefreshTags(shop.ctx, 1, 1, tags, 0, 0, false);
    if (!shop.RunBatch()) state.SkipWithError("the batch did not end");
  }
}
BENCHMARK(BM_OnePictureBatch)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond);

// The same N tags, each with its own frame, in one per-tag batch.
void BM_PerTagBatch(benchmark::State& state) {
  const auto tags = static_cast<int>(state.range(0));
  BatchShop shop(tags);
  std::vector<NodeFrame> frames;
  for (int k = 0; k < tags; ++k) {
    frames.push_back({static_cast<uint16_t>(k + 1),
                      std::make_shared<const std::vector<uint8_t>>(4736, static_cast<uint8_t>(k))});
  }
  for (auto _ : state) {
    DeliverTagFrames(shop.ctx, 1, frames, 0);
    if (!shop.RunBatch()) state.SkipWithError("the batch did not end");
  }
  if (shop.sim.FindTag(SimDefaultTagAddr(tags - 1))->image != *frames.back().frame) {
    state.SkipWithError("the last tag does not show its frame");
  }
}
BENCHMARK(BM_PerTagBatch)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace shelvane
