// The runs' progress seam: what a watcher is told during admission, removal,
// a move and an announcement run, that the pacing stays as it is, and that
// a stop asked for after a node ends the run there with a line.
#include "base/run_progress.h"

#include <gtest/gtest.h>

#include "operations/tag_content_operations.h"
#include "ops_shop.h"

namespace shelvane {
namespace {

using Lines = std::vector<std::string>;

// Records every call; asks for a stop once `stop_after` nodes are done, and
// for sleeps no longer than `slice_ms` when it is set.
class RecordingProgress final : public RunProgress {
 public:
  int stop_after = -1;
  uint32_t slice_ms = 0;
  std::vector<std::string> calls;

  void Begin(std::string_view what, int total, uint32_t pace_ms) override {
    calls.push_back("begin " + std::string(what) + " " + std::to_string(total) + " " +
                    std::to_string(pace_ms));
  }
  bool Advance(int done) override {
    calls.push_back("advance " + std::to_string(done));
    return done != stop_after;
  }
  uint32_t WaitSlice(uint32_t remaining_ms) override {
    ++slices;
    return slice_ms == 0 ? remaining_ms : std::min(slice_ms, remaining_ms);
  }
  void End(int done) override { calls.push_back("end " + std::to_string(done)); }
  int slices = 0;
};

// The shop, whose context gets the recording progress once the test has
// set up its gateways.
struct Watched {
  OpsShop shop;
  RecordingProgress progress;
  Context& ctx = shop.ctx;
  void Watch() { ctx.progress = &progress; }
};

TEST(RunProgress, AdmissionReportsEachNodeAndKeepsItsPacing) {
  Watched w;
  w.shop.OpenGateway(1, 1, 0xCC01);
  w.Watch();
  IeeeAddr addr = SimDefaultTagAddr(0);
  EXPECT_EQ(AddNodes(w.ctx, 1, addr, 3, 1), kStatusOk);
  EXPECT_EQ(w.progress.calls,
            (Lines{"begin Adding nodes 3 150", "advance 1", "advance 2", "advance 3", "end 3"}));
  EXPECT_EQ(w.shop.log.Lines(Pane::kInteraction).size(), 3u);
  EXPECT_EQ(w.shop.registry.adding_node_tbl_len(), 3);
  // A watcher that lets the wait run in one piece leaves the sleeps as they were.
  for (uint32_t sleep : w.shop.clock.sleeps()) EXPECT_GT(sleep, 100u);
}

TEST(RunProgress, SlicedWaitsEndAtTheSameTick) {
  Watched w;
  w.shop.OpenGateway(1, 1, 0xCC01);
  w.Watch();
  w.progress.slice_ms = 10;
  const uint32_t start = w.shop.clock.GetTickCount();
  IeeeAddr addr = SimDefaultTagAddr(0);
  EXPECT_EQ(AddNodes(w.ctx, 1, addr, 4, 1), kStatusOk);
  // Three waits of 150 ms and one more after the last node, less the sends.
  EXPECT_GE(w.shop.clock.GetTickCount() - start, 4u * 150u);
  EXPECT_LT(w.shop.clock.GetTickCount() - start, 4u * 150u + 10u);
  for (uint32_t sleep : w.shop.clock.sleeps()) EXPECT_LE(sleep, 10u);
  EXPECT_GE(w.progress.slices, 4 * 14);
}

TEST(RunProgress, AStopEndsAdmissionAfterTheCurrentNode) {
  Watched w;
  w.shop.OpenGateway(1, 1, 0xCC01);
  w.Watch();
  w.progress.stop_after = 2;
  IeeeAddr addr = SimDefaultTagAddr(0);
  EXPECT_EQ(AddNodes(w.ctx, 1, addr, 5, 1), kStatusOk);
  EXPECT_EQ(w.progress.calls,
            (Lines{"begin Adding nodes 5 150", "advance 1", "advance 2", "end 2"}));
  EXPECT_EQ(w.shop.log.Lines(Pane::kInteraction),
            (Lines{"Node(0xAABBCCDDEEFF0001 )is adding to gateway ID = 0x0001",
                   "Node(0xAABBCCDDEEFF0002 )is adding to gateway ID = 0x0001",
                   "Stopped by the operator after 2 of 5 nodes"}));
  EXPECT_EQ(w.shop.registry.adding_node_tbl_len(), 2);
  w.shop.Polls(20);
  EXPECT_EQ(w.shop.registry.gateway_tbl.front()->node_tbl_len(), 2);
}

TEST(RunProgress, AStopAtTheLastNodeChangesNothing) {
  Watched w;
  w.shop.OpenGateway(1, 1, 0xCC01, 3);
  w.Watch();
  w.progress.stop_after = 3;
  EXPECT_EQ(RemoveNodes(w.ctx, 1, 1, 3), kStatusOk);
  EXPECT_EQ(w.progress.calls,
            (Lines{"begin Removing nodes 3 150", "advance 1", "advance 2", "advance 3", "end 3"}));
  EXPECT_TRUE(w.shop.log.Lines(Pane::kInteraction).empty());
}

TEST(RunProgress, AStopEndsRemovalAndAnnouncementRuns) {
  Watched w;
  w.shop.OpenGateway(1, 1, 0xCC01, 6);
  w.Watch();
  w.progress.stop_after = 1;
  EXPECT_EQ(RemoveNodes(w.ctx, 1, 1, 3), kStatusOk);
  EXPECT_EQ(w.shop.log.Lines(Pane::kInteraction),
            (Lines{"Stopped by the operator after 1 of 3 nodes"}));
  EXPECT_EQ(w.shop.registry.gateway_tbl.front()->node_tbl_len(), 5);

  w.shop.log.Clear();
  w.progress.calls.clear();
  w.progress.stop_after = 3;
  EXPECT_EQ(RefreshTags(w.ctx, 1, 2, 5, 0, 0, false), kStatusOk);
  EXPECT_EQ(w.progress.calls, (Lines{"begin Announcing pictures 5 200", "advance 1", "advance 2",
                                     "advance 3", "end 3"}));
  EXPECT_EQ(w.shop.log.Lines(Pane::kInteraction),
            (Lines{"Stopped by the operator after 3 of 5 nodes", "3 nodes need to be update..."}));
  EXPECT_EQ(w.shop.registry.batch.batch_total, 3);
}

TEST(RunProgress, AMoveIsARunOfOne) {
  Watched w;
  w.shop.OpenGateway(1, 1, 0xCC01, 1);
  w.shop.OpenGateway(2, 2, 0xCC02);
  w.Watch();
  w.progress.stop_after = 1;  // nothing is left to stop
  EXPECT_EQ(ImmigrateNode(w.ctx, 1, 1, 2), kStatusOk);
  EXPECT_EQ(w.progress.calls, (Lines{"begin Moving a node 1 300", "advance 1", "end 1"}));
  EXPECT_EQ(w.shop.log.Lines(Pane::kInteraction).size(), 1u);
}

}  // namespace
}  // namespace shelvane
