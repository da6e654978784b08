// The label update batch: results with their counting and retries, and the
// automatic channel hop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/senders.h"
#include "reports/batch_fixture.h"
#include "reports/label_update.h"

namespace shelvane {
namespace {

using Lines = std::vector<std::string>;

// Runs label update batches against an in-memory dongle and checks what the operator reads, which
// frames go out and how the counters move. StartLabelUpdate opens a batch, and injected results
// then pass through DispatchReport: a success is counted, while a failure may first hop the
// channel and then sends the label again or gives the node up. A batch ends when successes and
// given-up nodes together equal its total. The registry's batch counters, the gateway's channel
// and the nodes' retry counts are the state that carries from one report to the next.
TEST(HandleDataResult, AllSuccessesEndTheBatch) {
  Batch b;
  for (uint16_t id : {1, 2, 3}) AddTestNode(b.gateway, id);
  StartLabelUpdate(b.t.ctx, b.gateway, 0, 1, 3, 0);
  b.t.log.Clear();
  for (uint16_t id : {1, 2, 3}) b.Result(id, 0);
  EXPECT_EQ(
      b.t.log.Lines(Pane::kInteraction),
      (Lines{"Send data to node(0x0001) of gateway(0x0102) success !", "It's the 1th updated node",
             "Send data to node(0x0002) of gateway(0x0102) success !", "It's the 2th updated node",
             "Send data to node(0x0003) of gateway(0x0102) success !", "It's the 3th updated node",
             "All nodes have been updated, toatal retry times = 0"}));
  const BatchCounters& batch = b.t.registry.batch;
  EXPECT_EQ(batch.batch_active + batch.batch_total + batch.batch_updated + batch.batch_success +
                batch.batch_retry_times,
            0);
}

// Both modes count the failure as an updated node, so the batch of two needs three results: one
// failure and two successes. Only the manual mode adds it to the batch's retry total, which is why
// the closing line says 1 there and 0 after a hop. The node's own retry_count rises in both.
TEST(HandleDataResult, AFailureIsRetriedAndCountedPerChannelMode) {
  struct Case {
    const char* name;
    uint8_t auto_channel;
    Lines lines;
  };
  const std::string error = "Send data to node(0x0001) of gateway(0x0102) error !";
  const std::string ok1 = "Send data to node(0x0001) of gateway(0x0102) success !";
  const std::string ok2 = "Send data to node(0x0002) of gateway(0x0102) success !";
  const Case cases[] = {
      {"manual",
       0,
       {error, "It's the 1th updated node", ok1, "It's the 2th updated node", ok2,
        "It's the 3th updated node", "All nodes have been updated, toatal retry times = 1"}},
      {"automatic",
       1,
       {error, "Change Channel Success:", "New Channel:2415MHz", "It's the 1th updated node", ok1,
        "It's the 2th updated node", ok2, "It's the 3th updated node",
        "All nodes have been updated, toatal retry times = 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Batch b(10);
    b.t.registry.auto_channel = c.auto_channel;
    for (uint16_t id : {1, 2}) AddTestNode(b.gateway, id);
    StartLabelUpdate(b.t.ctx, b.gateway, 0, 1, 2, 0);
    b.Commands();
    b.t.log.Clear();

    // The gateway's answer to the channel change waits behind the result.
    InjectReport(b.t.usb, kBatchUsbId, ResultReport(GW_RESU_RSP_DATA_RESULT, 1, 1));
    if (c.auto_channel) InjectReport(b.t.usb, kBatchUsbId, ParameterReply(0));
    DispatchReport(b.t.ctx, b.gateway);

    std::vector<CommandFrame> commands = b.Commands();
    // One dispatch does the whole reaction. In automatic mode the channel command precedes the
    // label, so the retry goes out after the hop has been settled.
    ASSERT_EQ(commands.size(), c.auto_channel ? 2u : 1u);
    if (c.auto_channel) {
      EXPECT_EQ(commands[0], EncodeSetChannel(15));
    }
    ExpectDataUpdate(commands.back(), 1, 1, 4736);
    EXPECT_EQ(b.gateway.channel, c.auto_channel ? 15 : 10);
    EXPECT_EQ(b.gateway.node_tbl[0]->retry_count, 1);
    EXPECT_EQ(b.t.log.StdoutLines(),
              (Lines{"RetryUpdateLabel to node(0x0001) of gateway(0x0102)", "Retry Times: 1"}));

    b.Result(1, 0);
    b.Result(2, 0);
    EXPECT_EQ(b.t.log.Lines(Pane::kInteraction), c.lines);
    EXPECT_EQ(b.t.registry.batch.batch_active, 0);
  }
}

// Without an open batch a result writes no count line and leaves batch_updated at 0. A failure is
// still sent again, but the hop is skipped even with auto_channel set, so the single command is
// the label and the channel stays 10.
TEST(HandleDataResult, ResultsOutsideABatchAreLoggedAndRetriedWithoutAHop) {
  Batch b;
  b.t.registry.auto_channel = 1;
  AddTestNode(b.gateway, 1);
  b.Result(1, 0);
  b.Result(1, 4);
  EXPECT_EQ(b.t.log.Lines(Pane::kInteraction),
            (Lines{"Send data to node(0x0001) of gateway(0x0102) success !",
                   "Send data to node(0x0001) of gateway(0x0102) error !"}));
  const std::vector<CommandFrame> commands = b.Commands();
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0][kCmdCode], GW_CMD_DATA_UPDATE);
  EXPECT_EQ(b.gateway.channel, 10);
  EXPECT_EQ(b.t.registry.batch.batch_updated, 0);
}

// The end is tested by equality with the total, here 0. A success first makes the count 1, which
// can no longer equal 0, so the batch stays open through the later failure. A failure first leaves
// the count at 0, equal to the total, so the batch ends at once with its retry already counted.
TEST(HandleDataResult, ABatchOfNoneStaysOpenOnSuccessAndEndsOnAFirstFailure) {
  {
    SCOPED_TRACE("success first");
    Batch b;
    AddTestNode(b.gateway, 1);
    StartLabelUpdate(b.t.ctx, b.gateway, 0, 1, 0, 0);
    b.Result(1, 0);
    b.Result(1, 1);
    EXPECT_EQ(b.t.registry.batch.batch_active, 1);
    EXPECT_EQ(b.t.registry.batch.batch_updated, 2);
  }
  {
    SCOPED_TRACE("failure first");
    Batch b;
    AddTestNode(b.gateway, 1);
    StartLabelUpdate(b.t.ctx, b.gateway, 0, 1, 0, 0);
    b.t.log.Clear();
    b.Result(1, 1);
    EXPECT_EQ(
        b.t.log.Lines(Pane::kInteraction),
        (Lines{"Send data to node(0x0001) of gateway(0x0102) error !", "It's the 1th updated node",
               "All nodes have been updated, toatal retry times = 1"}));
    EXPECT_EQ(b.t.registry.batch.batch_active, 0);
  }
}

// Node 9 is not in the table, so the second start sets the total to 0 but keeps the earlier
// counts, updated 1 and success 1. The failure and success of node 2 bring these to 3 and 2.
// Success is already past the total and cannot meet it again, so the batch stays open.
TEST(HandleDataResult, AMissingFirstNodeLeavesTheOpenBatchCounting) {
  Batch b;
  for (uint16_t id : {1, 2}) AddTestNode(b.gateway, id);
  StartLabelUpdate(b.t.ctx, b.gateway, 0, 1, 2, 0);
  b.Result(1, 0);
  StartLabelUpdate(b.t.ctx, b.gateway, 0, 9, 1, 0);  // total 0 now, success 1
  b.Result(2, 1);
  b.Result(2, 0);
  EXPECT_EQ(b.t.registry.batch.batch_active, 1);
  EXPECT_EQ(b.t.registry.batch.batch_updated, 3);
  EXPECT_EQ(b.t.registry.batch.batch_success, 2);
}

// The message box of the refused hop runs a nested dispatch in the middle of handling node 1's
// failure. Node 1's error line is written before the box and its count after it, so node 2's
// success takes count 1 and the outer failure count 2. Anything a handler read before the hop may
// be stale afterwards.
TEST(HandleDataResult, ARefusedHopStillRetriesAndResultsDuringTheBoxCount) {
  Batch b(10);
  b.t.registry.auto_channel = 1;
  for (uint16_t id : {1, 2}) AddTestNode(b.gateway, id);
  StartLabelUpdate(b.t.ctx, b.gateway, 0, 1, 2, 0);
  b.Commands();
  b.t.log.Clear();
  // While "Change Channel Error!" is open, a poll cycle hands over node 2's success.
  b.t.log.on_message = [&](std::string_view) {
    b.t.log.on_message = nullptr;
    b.Result(2, 0);
  };
  InjectReport(b.t.usb, kBatchUsbId, ResultReport(GW_RESU_RSP_DATA_RESULT, 1, 1));
  InjectReport(b.t.usb, kBatchUsbId, ParameterReply(1));
  DispatchReport(b.t.ctx, b.gateway);

  EXPECT_EQ(b.t.log.Messages(), (Lines{"Change Channel Error!"}));
  EXPECT_EQ(b.gateway.channel, 10);
  EXPECT_EQ(b.t.log.Lines(Pane::kInteraction),
            (Lines{"Send data to node(0x0001) of gateway(0x0102) error !",
                   "Send data to node(0x0002) of gateway(0x0102) success !",
                   "It's the 1th updated node", "It's the 2th updated node"}));
  const std::vector<CommandFrame> commands = b.Commands();
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0], EncodeSetChannel(15));
  ExpectDataUpdate(commands[1], 1, 1, 4736);
  // The retry total depends on the mode, not on whether the hop worked: it stays 0 with automatic
  // hopping even though the label was sent again.
  EXPECT_EQ(b.t.registry.batch.batch_retry_times, 0);
  EXPECT_EQ(b.t.registry.batch.batch_success, 1);
}

// The box opens between the failure's error line and the retry, and here the node vanishes in that
// gap. The handler has to look node 1 up again after the hop, as an entry pointer kept from before
// would dangle. The result still counts as an updated node, but no label is sent and nothing goes
// to stdout.
TEST(HandleDataResult, ANodeRemovedWhileTheBoxIsOpenIsNotRetried) {
  Batch b(10);
  b.t.registry.auto_channel = 1;
  AddTestNode(b.gateway, 1);
  AddTestNode(b.gateway, 2);
  StartLabelUpdate(b.t.ctx, b.gateway, 0, 1, 2, 0);
  b.Commands();
  b.t.log.Clear();
  b.t.log.on_message = [&](std::string_view) {
    UnlinkNode(b.gateway, *b.gateway.node_tbl[0]);  // destroyed here
  };
  InjectReport(b.t.usb, kBatchUsbId, ResultReport(GW_RESU_RSP_DATA_RESULT, 1, 1));
  InjectReport(b.t.usb, kBatchUsbId, ParameterReply(1));
  DispatchReport(b.t.ctx, b.gateway);
  EXPECT_EQ(b.t.log.Lines(Pane::kInteraction),
            (Lines{"Send data to node(0x0001) of gateway(0x0102) error !",
                   "Node(0x0001) is not in the Node Table, skipped", "It's the 1th updated node"}));
  const std::vector<CommandFrame> commands = b.Commands();
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0], EncodeSetChannel(15));
  EXPECT_TRUE(b.t.log.StdoutLines().empty());
}

// What the operator and the gateway see of a batch of nodes 1 and 2 in which
// node 2 succeeds and node 1 fails `failures` times.
struct FailingRun {
  Lines lines;
  Lines stdout_lines;
  std::vector<CommandFrame> commands;
  uint8_t channel = 0;
  BatchCounters batch;
};

// A give_up_after of 0 switches the bound off. The commands and lines of the start itself are
// dropped first, so a run holds only what the results cause.
FailingRun RunFailures(uint8_t auto_channel, int32_t give_up_after, int failures) {
  Batch b(10);
  b.t.registry.auto_channel = auto_channel;
  b.t.ctx.settings.give_up_after_failures = give_up_after;
  for (uint16_t id : {1, 2}) AddTestNode(b.gateway, id);
  StartLabelUpdate(b.t.ctx, b.gateway, 0, 1, 2, 0);
  b.Commands();
  b.t.log.Clear();
  // With node 2 done, success stands at 1 of 2, and node 1 alone decides whether the batch ends.
  b.Result(2, 0);
  FailingRun run;
  for (int i = 0; i < failures; ++i) {
    InjectReport(b.t.usb, kBatchUsbId, ResultReport(GW_RESU_RSP_DATA_RESULT, 1, 1));
    // The hop reads its reply inside DispatchReport, so the reply has to be queued behind the
    // result beforehand.
    if (auto_channel) InjectReport(b.t.usb, kBatchUsbId, ParameterReply(0));
    DispatchReport(b.t.ctx, b.gateway);
    for (const CommandFrame& frame : b.Commands()) run.commands.push_back(frame);
  }
  run.lines = b.t.log.Lines(Pane::kInteraction);
  run.stdout_lines = b.t.log.StdoutLines();
  run.channel = b.gateway.channel;
  run.batch = b.t.registry.batch;
  return run;
}

TEST(HandleDataResult, BelowTheBoundEveryRetryHopAndTextIsAsWithoutIt) {
  for (uint8_t auto_channel : {0, 1}) {
    SCOPED_TRACE(auto_channel ? "automatic" : "manual");
    const FailingRun bounded = RunFailures(auto_channel, 20, 19);
    const FailingRun unbounded = RunFailures(auto_channel, 0, 19);
    EXPECT_EQ(bounded.lines, unbounded.lines);
    EXPECT_EQ(bounded.stdout_lines, unbounded.stdout_lines);
    EXPECT_EQ(bounded.commands, unbounded.commands);
    EXPECT_EQ(bounded.channel, unbounded.channel);
    // 19 retries, each after a hop in automatic mode.
    EXPECT_EQ(bounded.commands.size(), auto_channel ? 38u : 19u);
    EXPECT_EQ(bounded.stdout_lines.back(), "Retry Times: 19");
    // One success of node 2 and 19 failures of node 1 make 20 counted results.
    EXPECT_EQ(bounded.lines.back(), "It's the 20th updated node");
    EXPECT_EQ(bounded.batch.batch_active, 1);
    EXPECT_EQ(bounded.batch.batch_retry_times, auto_channel ? 0 : 19);
  }
}

TEST(HandleDataResult, TheTwentiethFailureGivesTheNodeUpAndEndsTheBatch) {
  const std::string error = "Send data to node(0x0001) of gateway(0x0102) error !";
  const std::string given_up = "Node(0x0001) of gateway(0x0102) given up after 20 retries";
  struct Case {
    const char* name;
    uint8_t auto_channel;
    Lines tail;
    std::size_t commands;  // of the 20th failure
  };
  // Twenty hops over the seventeen channels from 0 to 80 come to three steps net, 20 - 17 = 3,
  // which takes channel 10 to 25 and gives 2425MHz. The count is 21 from one success and 20
  // failures. In manual mode the last failure joins the retry total although no label follows it,
  // hence 20.
  const Case cases[] = {
      {"manual",
       0,
       {error, given_up, "It's the 21th updated node",
        "All nodes have been updated, toatal retry times = 20"},
       0},
      // The hop is made as for any failure, so the channel goes on as before.
      {"automatic",
       1,
       {error, "Change Channel Success:", "New Channel:2425MHz", given_up,
        "It's the 21th updated node", "All nodes have been updated, toatal retry times = 0"},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both runs go through the same first 19 failures, so whatever run has beyond before comes
    // from the twentieth alone.
    const FailingRun before = RunFailures(c.auto_channel, 20, 19);
    const FailingRun run = RunFailures(c.auto_channel, 20, 20);
    const Lines tail(run.lines.begin() + static_cast<std::ptrdiff_t>(before.lines.size()),
                     run.lines.end());
    EXPECT_EQ(tail, c.tail);
    ASSERT_EQ(run.commands.size(), before.commands.size() + c.commands);
    if (c.auto_channel) {
      EXPECT_EQ(run.commands.back()[kCmdCode], GW_CMD_SET_CHANNEL);
    }
    EXPECT_EQ(run.stdout_lines, before.stdout_lines) << "no retry after the give-up";
    EXPECT_EQ(run.batch.batch_active, 0);
    EXPECT_EQ(run.batch.batch_given_up, 0);
  }
}

// Keeps every event it is told.
class EventLog final : public NetworkEvents {
 public:
  void Publish(const NetworkEvent& event) override { events.push_back(event); }
  std::vector<NetworkEvent> events;
};

TEST(HandleDataResult, FailuresCountPerBatchAndNeverOutsideOne) {
  Batch b;
  AddTestNode(b.gateway, 1);
  AddTestNode(b.gateway, 2);
  b.t.ctx.settings.give_up_after_failures = 3;
  EventLog events;
  // Shares the registry, dongle, log, clock and settings with b and differs only in where events
  // go, so a dispatch through it continues the same batch.
  Context listened{b.t.registry, b.t.usb, b.t.log, b.t.clock, b.t.ctx.settings, events};
  // Two failures in a first batch, then a new batch: the count starts again.
  StartLabelUpdate(b.t.ctx, b.gateway, 0, 1, 2, 0);
  b.Result(1, 1);
  b.Result(1, 1);
  StartLabelUpdate(b.t.ctx, b.gateway, 0, 1, 2, 0);
  b.Result(1, 1);
  b.Result(1, 1);
  // Node 1 has failed four times by now, yet its count is 2, because starting the second batch put
  // it back to 0.
  EXPECT_EQ(b.gateway.node_tbl[0]->retry_count, 2);
  b.t.log.Clear();
  EXPECT_TRUE(events.events.empty());
  InjectReport(b.t.usb, kBatchUsbId, ResultReport(GW_RESU_RSP_DATA_RESULT, 1, 1));
  DispatchReport(listened, b.gateway);
  ASSERT_EQ(events.events.size(), 1u);
  const DataGivenUp* given_up = std::get_if<DataGivenUp>(&events.events[0]);
  ASSERT_NE(given_up, nullptr);
  EXPECT_EQ(given_up->gw_id, 0x0102);
  EXPECT_EQ(given_up->node_id, 1);
  EXPECT_EQ(given_up->ieee, TestAddr(1));
  EXPECT_EQ(given_up->retries, 3);
  // One given-up node plus this success equal the total of 2, which ends the batch.
  b.Result(2, 0);
  EXPECT_EQ(
      b.t.log.Lines(Pane::kInteraction),
      (Lines{"Send data to node(0x0001) of gateway(0x0102) error !",
             "Node(0x0001) of gateway(0x0102) given up after 3 retries",
             "It's the 3th updated node", "Send data to node(0x0002) of gateway(0x0102) success !",
             "It's the 4th updated node", "All nodes have been updated, toatal retry times = 3"}));
  // With no batch open, failures are retried without end, as before.
  b.Commands();
  // Five failures are more than the bound of 3, and each still sends one label because the bound
  // applies only within a batch.
  for (int i = 0; i < 5; ++i) b.Result(1, 1);
  EXPECT_EQ(b.Commands().size(), 5u);
  EXPECT_EQ(b.t.registry.batch.batch_active, 0);
}

// The list runs from 0 to 80 in steps of 5. A channel on it moves to the next one, and 80 wraps to
// 0. A channel off the list, such as 3 or 81, is treated like 0 and goes to 5.
TEST(HopChannel, StepsThroughTheListOfSeventeen) {
  struct Case {
    uint8_t from;
    uint8_t to;
  };
  const Case cases[] = {{0, 5}, {10, 15}, {75, 80}, {80, 0}, {3, 5}, {81, 5}, {255, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.from));
    Batch b(c.from);
    InjectReport(b.t.usb, kBatchUsbId, ParameterReply(0));
    EXPECT_EQ(HopChannel(b.t.ctx, b.gateway), 0);
    EXPECT_EQ(b.gateway.channel, c.to);
    EXPECT_EQ(b.Commands(), (std::vector<CommandFrame>{EncodeSetChannel(c.to)}));
    EXPECT_EQ(b.t.log.Lines(Pane::kInteraction),
              (Lines{"Change Channel Success:", "New Channel:" + Dec(2400 + c.to) + "MHz"}));
  }
}

// Both cases return 3 whatever status the gateway gave, show the same box and keep channel 40.
// Only silence adds a pane line naming the gateway.
TEST(HopChannel, ARefusalOrNoAnswerKeepsTheChannel) {
  struct Case {
    const char* name;
    bool answered;
    Lines lines;
  };
  const Case cases[] = {
      {"refused", true, {}},
      {"no answer", false, {"Gateway(0x0102) does not answer!"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Batch b(40);
    if (c.answered) InjectReport(b.t.usb, kBatchUsbId, ParameterReply(2));
    EXPECT_EQ(HopChannel(b.t.ctx, b.gateway), 3);
    EXPECT_EQ(b.gateway.channel, 40);
    EXPECT_EQ(b.t.log.Messages(), (Lines{"Change Channel Error!"}));
    EXPECT_EQ(b.t.log.Lines(Pane::kInteraction), c.lines);
  }
}

}  // namespace
}  // namespace shelvane
