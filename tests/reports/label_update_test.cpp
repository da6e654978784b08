// The label update batch: announcements and their pacing, and the answers
// to data requests.
#include "reports/label_update.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/senders.h"
#include "reports/batch_fixture.h"

namespace shelvane {
namespace {

using Lines = std::vector<std::string>;

// Checks how a batch is announced to a run of node ids and how data requests and results are then
// answered, with an in-memory dongle and a test clock in place of hardware. A test adds nodes to
// the fixture's gateway, calls a start or announce function or feeds in a report, then reads the
// command frames, the log panes and the batch counters. Taking the commands empties the downstream
// ring, so tests do it after the announcement when they want to see the answer alone. Several
// tests shrink that ring to make sends fail, after announcing if the announcement itself has to
// succeed.
TEST(StartLabelUpdate, AnnouncesEachNode200MsApart) {
  Batch b;
  for (uint16_t id : {1, 2, 3}) AddTestNode(b.gateway, id, 1);
  b.t.clock.Advance(1000);
  StartLabelUpdate(b.t.ctx, b.gateway, 2, 1, 3, 5000);

  const std::vector<CommandFrame> commands = b.Commands();
  ASSERT_EQ(commands.size(), 3u);
  const DataRef frame = ImageFrame(b.t.registry, 2, 1);
  for (uint16_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    ExpectDataUpdate(commands[i], i + 1, 1, 4736);
    const NodeEntry& node = *b.gateway.node_tbl[i];
    EXPECT_EQ(node.data_pending, 1);
    EXPECT_EQ(node.data_type, 1);
    EXPECT_EQ(node.data_len, 4736);
    // This compares pointers, not contents: the node refers to the image bank's own buffer.
    EXPECT_EQ(node.data.bytes, frame.bytes);
    // Each moment is the node's announcement time plus the delay: 6000, 6200 and 6400.
    EXPECT_EQ(node.update_moment, 1000u + 200u * i + 5000u);
    EXPECT_EQ(node.retry_count, 0);
  }
  // The last node of the run is followed by its wait as well.
  EXPECT_EQ(b.t.clock.sleeps(), (std::vector<uint32_t>{200, 200, 200}));
  EXPECT_EQ(b.t.log.Lines(Pane::kInteraction), (Lines{"3 nodes need to be update..."}));
  const BatchCounters& batch = b.t.registry.batch;
  EXPECT_EQ(batch.batch_active, 1);
  EXPECT_EQ(batch.batch_total, 3);
  EXPECT_EQ(batch.batch_updated + batch.batch_success + batch.batch_retry_times, 0);
}

// A run of one has no wait, while a run of two waits after both nodes. A count of 0 announces
// nothing but still opens a batch with a total of 0. Ids are 16 bits wide, so the run goes on from
// 0xFFFF to 0.
TEST(StartLabelUpdate, RunsOfOneOrNoneAndRunsPastFFFF) {
  struct Case {
    const char* name;
    std::vector<uint16_t> nodes;
    uint16_t first;
    int32_t count;
    std::vector<uint16_t> announced;
    std::size_t sleeps;
    std::string line;
  };
  const Case cases[] = {
      {"one node, no wait", {7}, 7, 1, {7}, 0, "1 nodes need to be update..."},
      {"count 0", {7}, 7, 0, {}, 0, "0 nodes need to be update..."},
      {"past 0xFFFF comes 0",
       {0xFFFF, 0x0000},
       0xFFFF,
       2,
       {0xFFFF, 0x0000},
       2,
       "2 nodes need to be update..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Batch b;
    for (uint16_t id : c.nodes) AddTestNode(b.gateway, id, 1);
    StartLabelUpdate(b.t.ctx, b.gateway, 0, c.first, c.count, 0);
    const std::vector<CommandFrame> commands = b.Commands();
    ASSERT_EQ(commands.size(), c.announced.size());
    for (std::size_t i = 0; i < commands.size(); ++i) {
      ExpectDataUpdate(commands[i], c.announced[i], 1, 4736);
    }
    EXPECT_EQ(b.t.clock.sleeps().size(), c.sleeps);
    EXPECT_EQ(b.t.log.Lines(Pane::kInteraction), (Lines{c.line}));
    EXPECT_EQ(b.t.registry.batch.batch_active, 1);
    EXPECT_EQ(b.t.registry.batch.batch_total, c.count);
  }
}

TEST(StartLabelUpdate, AMissingFirstNodeChangesOnlyTheTotal) {
  Batch b;
  AddTestNode(b.gateway, 1);
  // An older batch is left open with distinct counters: active 1, total 4, updated 2, success 1,
  // retries 1. Just the 4 may change, to 0.
  b.t.registry.batch = {1, 4, 2, 1, 1};
  StartLabelUpdate(b.t.ctx, b.gateway, 0, 9, 3, 0);
  EXPECT_EQ(b.t.log.Messages(), (Lines{"Can't find a node, ID = 0x0009"}));
  EXPECT_TRUE(b.t.log.Lines(Pane::kInteraction).empty());
  EXPECT_TRUE(b.Commands().empty());
  const BatchCounters& batch = b.t.registry.batch;
  EXPECT_EQ(batch.batch_total, 0);
  EXPECT_EQ(batch.batch_active, 1);
  EXPECT_EQ(batch.batch_updated, 2);
  EXPECT_EQ(batch.batch_success, 1);
  EXPECT_EQ(batch.batch_retry_times, 1);
}

// Of the ids 1 to 5, node 2 is missing and nodes 3 and 4 have no image 5, so two are announced.
TEST(StartLabelUpdate, NodesThatCannotTakeTheImageAreSkippedAndNotCounted) {
  Batch b;
  AddTestNode(b.gateway, 1, 1);
  AddTestNode(b.gateway, 3, 2);  // 4.2 inch: image ids 0 to 3 only
  AddTestNode(b.gateway, 4, 3);  // 7.9 inch: no bank at all
  AddTestNode(b.gateway, 5, 0);  // 2.1 inch: image ids 0 to 5
  StartLabelUpdate(b.t.ctx, b.gateway, 5, 1, 5, 0);

  const std::vector<CommandFrame> commands = b.Commands();
  ASSERT_EQ(commands.size(), 2u);
  ExpectDataUpdate(commands[0], 1, 1, 4736);
  // The length follows the screen type of each node, so one run can announce different sizes.
  ExpectDataUpdate(commands[1], 5, 1, 2756);
  EXPECT_EQ(b.t.log.Lines(Pane::kInteraction),
            (Lines{"Node(0x0002) is not in the Node Table, skipped",
                   "Node(0x0003) skipped: no image 5 for screen size 4.2",
                   "Node(0x0004) skipped: no image 5 for screen size 7.9",
                   "5 nodes need to be update..."}));
  // The total counts announced nodes, so the batch does not wait for skipped ones, while the log
  // line gives the length of the run. The pacing wait is taken for all five ids, skipped or not.
  EXPECT_EQ(b.t.registry.batch.batch_total, 2);
  EXPECT_EQ(b.t.clock.sleeps().size(), 5u);
  // Index 1 is node 3, since node 2 is not in the table; a skipped node must not be left with data
  // pending.
  EXPECT_EQ(b.gateway.node_tbl[1]->data_pending, 0);
}

TEST(StartLabelUpdate, AGatewayThatTakesNoAnnouncementStopsTheRun) {
  struct Case {
    const char* name;
    uint8_t ring_depth;  // a ring of depth n holds n - 1 frames, and nobody takes them
    bool image;
    std::size_t announced;
    Lines lines;
  };
  const Case cases[] = {
      {"no room at all", 0, true, 0, {}},
      {"room for two of five", 3, true, 2, {"2 nodes need to be update..."}},
      {"customised data, room for one", 2, false, 1, {"1 nodes need  custdata Update..."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Batch b;
    for (uint16_t id = 1; id <= 5; ++id) AddTestNode(b.gateway, id);
    b.t.registry.batch = {1, 4, 2, 1, 1};  // an older batch, still open
    // Both indexes are 0, so the ring starts empty. Depth 3 has room for two frames, and depth 0
    // for none.
    b.t.usb.SetRing(kBatchUsbId, kDownstreamDescriptor, {0x8100, 16, c.ring_depth, 0, 0});
    const CustomData data =
        std::make_shared<const std::vector<uint8_t>>(std::vector<uint8_t>{1, 2, 3});
    // The result is false even when some nodes were announced; the total tells how many.
    const bool started = c.image ? StartLabelUpdate(b.t.ctx, b.gateway, 0, 1, 5, 0)
                                 : StartCustDataUpdate(b.t.ctx, b.gateway, 1, 5, data, 3);
    EXPECT_FALSE(started);
    EXPECT_EQ(b.Commands().size(), c.announced);
    EXPECT_EQ(b.t.log.Lines(Pane::kInteraction), c.lines);
    EXPECT_TRUE(b.t.log.Messages().empty()) << "the operation tells, not the batch";
    // One pacing wait per node announced, then the one send bound: no more.
    EXPECT_LE(b.t.clock.GetTickCount(), 200u * c.announced + 2 * b.t.ctx.settings.send_bound_ms);
    const BatchCounters& batch = b.t.registry.batch;
    // With nothing announced the older batch is closed, not left open. Otherwise a new batch stays
    // active for the nodes that did get their announcement, and their results can still close it.
    EXPECT_EQ(batch.batch_active, c.announced > 0 ? 1 : 0);
    EXPECT_EQ(batch.batch_total, static_cast<int32_t>(c.announced));
    // The older batch's 2, 1 and 1 must be gone in each case, or they would count towards the new
    // total.
    EXPECT_EQ(batch.batch_updated + batch.batch_success + batch.batch_retry_times, 0);
  }
}

TEST(StartCustDataUpdate, SharesOneBufferAndKeepsTheUpdateMoment) {
  Batch b;
  // 777 and the retry count of 2 below are marks: announcing customised data has to leave both as
  // they were.
  for (uint16_t id : {4, 5}) AddTestNode(b.gateway, id).update_moment = 777;
  b.gateway.node_tbl[0]->retry_count = 2;
  const CustomData data =
      std::make_shared<const std::vector<uint8_t>>(std::vector<uint8_t>{1, 2, 3});
  StartCustDataUpdate(b.t.ctx, b.gateway, 4, 2, data, 3);

  const std::vector<CommandFrame> commands = b.Commands();
  ASSERT_EQ(commands.size(), 2u);
  ExpectDataUpdate(commands[0], 4, 2, 3);
  ExpectDataUpdate(commands[1], 5, 2, 3);
  for (const auto& node : b.gateway.node_tbl) {
    EXPECT_EQ(node->data_type, 2);
    // The same address as the caller's vector shows that both nodes share it without a copy.
    EXPECT_EQ(node->data.bytes.get(), data->data());
    EXPECT_EQ(node->update_moment, 777u);
  }
  EXPECT_EQ(b.gateway.node_tbl[0]->retry_count, 2);
  EXPECT_EQ(b.t.log.Lines(Pane::kInteraction), (Lines{"2 nodes need  custdata Update..."}));
  EXPECT_EQ(b.t.registry.batch.batch_total, 2);
}

TEST(HandleDataRequest, WritesTheDataAndAnswersWithTheDelay) {
  const CustomData custom =
      std::make_shared<const std::vector<uint8_t>>(std::vector<uint8_t>{9, 8, 7});
  struct Case {
    const char* name;
    bool image;
    int32_t moment_from_now;
    Lines lines;
    uint32_t delay;
  };
  // With the clock at 10000, an offset of 1500 gives the moment 11500 and a delay of 1500. A
  // moment equal to now counts as passed, and -1 gives a delay of 0, not a negative number wrapped
  // to a huge one.
  const Case cases[] = {
      {"image, moment ahead",
       true,
       1500,
       {"Data_len:4736", "Download data time:0 ms", "Update Label after 1500 ms"},
       1500},
      {"image, moment passed",
       true,
       -1,
       {"Data_len:4736", "Download data time:0 ms", "Instant update"},
       0},
      {"image, moment now",
       true,
       0,
       {"Data_len:4736", "Download data time:0 ms", "Instant update"},
       0},
      {"custom data, moment passed", false, -5, {"Data_len:3", "Download data time:0 ms"}, 0},
      {"custom data, moment ahead",
       false,
       40,
       {"Data_len:3", "Download data time:0 ms", "Update Label after 40 ms"},
       40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Batch b;
    NodeEntry& node = AddTestNode(b.gateway, 0x0011, 1);
    b.t.clock.Advance(10000);
    if (c.image) {
      AnnounceImage(b.t.ctx, b.gateway, node, 1, 10000 + c.moment_from_now);
    } else {
      // The customised announcement takes no moment, so the node's own field has to be set
      // beforehand.
      node.update_moment = 10000 + c.moment_from_now;
      AnnounceCustomData(b.t.ctx, b.gateway, node, custom, 3);
    }
    // Takes the announcement out of the ring, so that the one command found later is the answer to
    // the request.
    b.Commands();
    b.t.log.Clear();

    b.Report(DataRequestReport(0x0011, 0x9000));

    EXPECT_EQ(b.t.log.Lines(Pane::kInteraction), c.lines);
    const std::vector<uint8_t> expected(node.data.bytes.get(),
                                        node.data.bytes.get() + node.data_len);
    // The data has to lie at the address the request named, 0x9000, for the full announced length.
    EXPECT_EQ(b.t.usb.ReadBytes(kBatchUsbId, 0x9000, node.data_len), expected);
    const std::vector<CommandFrame> commands = b.Commands();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0], EncodeUpdateDelay(c.delay));
  }
}

TEST(HandleDataRequest, RequestsBeyondMemoryOrDataAreDropped) {
  struct Case {
    const char* name;
    uint16_t address;
    uint16_t data_len;
    std::string line;
  };
  // 4736 is 0x1280, so from 0xF000 the area would end past 0xFFFF, and from 0x7000 it runs up to
  // 0x827F, across the descriptors although it starts below them. At 0x800E the start itself is
  // inside the control area, even with 16 bytes. 5000 bytes from 0x9000 would fit in memory, so
  // that case fails on the held length alone.
  const Case cases[] = {
      {"area past 0xFFFF", 0xF000, 4736,
       "Data request of node(0x0011) names memory 0xF000 past 0xFFFF, dropped"},
      {"over the USB ID", 0x0000, 4736,
       "Data request of node(0x0011) names memory 0x0000 over the dongle's control area, dropped"},
      {"over the ring descriptors", 0x7000, 4736,
       "Data request of node(0x0011) names memory 0x7000 over the dongle's control area, dropped"},
      {"the last descriptor bytes", 0x800E, 16,
       "Data request of node(0x0011) names memory 0x800E over the dongle's control area, dropped"},
      {"longer than the data held", 0x9000, 5000,
       "Data request of node(0x0011) asks for 5000 bytes but 4736 are held, dropped"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Batch b;
    NodeEntry& node = AddTestNode(b.gateway, 0x0011, 1);
    AnnounceImage(b.t.ctx, b.gateway, node, 0, 0);
    // The request carries no length, so the size comes from the node; changing it here leaves the
    // buffer at 4736 bytes.
    node.data_len = c.data_len;
    b.Commands();
    b.t.usb.ClearTransfers();
    b.t.log.Clear();

    b.Report(DataRequestReport(0x0011, c.address));

    EXPECT_EQ(b.t.log.Lines(Pane::kInteraction), (Lines{"Data_len:" + Dec(c.data_len), c.line}));
    // Handling a report causes transfers of its own, so just a write that starts at the named
    // address counts as a failure.
    for (const UsbTransfer& transfer : b.t.usb.transfers()) {
      EXPECT_FALSE(transfer.call == UsbCall::kWrite && transfer.address == c.address);
    }
    // A dropped request gets no delay answer either.
    EXPECT_TRUE(b.Commands().empty());
  }
}

TEST(HandleDataRequest, AnAnswerThatFindsNoRoomIsLogged) {
  Batch b;
  NodeEntry& node = AddTestNode(b.gateway, 0x0011, 1);
  AnnounceImage(b.t.ctx, b.gateway, node, 0, 0);
  // The ring is closed after the announcement, which needed room itself. The data is still written
  // and timed, and just the answer fails to go out.
  b.t.usb.SetRing(kBatchUsbId, kDownstreamDescriptor, {0x8100, 16, 0, 0, 0});
  b.t.log.Clear();
  b.Report(DataRequestReport(0x0011, 0x9000));
  // The failure goes to the interaction pane and raises no message.
  EXPECT_EQ(b.t.log.Lines(Pane::kInteraction),
            (Lines{"Data_len:4736", "Download data time:0 ms", "Instant update",
                   "Gateway(0x0102) does not answer!"}));
  EXPECT_TRUE(b.t.log.Messages().empty());
}

TEST(HandleDataResult, ARetryThatFindsNoRoomIsLoggedAndStillCounted) {
  Batch b;
  AddTestNode(b.gateway, 1);
  StartLabelUpdate(b.t.ctx, b.gateway, 0, 1, 1, 0);
  b.t.usb.SetRing(kBatchUsbId, kDownstreamDescriptor, {0x8100, 16, 0, 0, 0});
  b.t.log.Clear();
  // A failed result triggers the retry, which then finds no room in the ring.
  b.Result(1, 1);
  // The failed result is still numbered, and no closing line follows: the batch of one stays open.
  EXPECT_EQ(b.t.log.Lines(Pane::kInteraction),
            (Lines{"Send data to node(0x0001) of gateway(0x0102) error !",
                   "Gateway(0x0102) does not answer!", "It's the 1th updated node"}));
  EXPECT_TRUE(b.t.log.Messages().empty());
  // The retry is counted although its announcement could not be sent.
  EXPECT_EQ(b.t.registry.batch.batch_retry_times, 1);
}

}  // namespace
}  // namespace shelvane
