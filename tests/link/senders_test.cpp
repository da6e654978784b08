// Command senders: the frame each one places, its registry changes, the
// bounded blocking send and the parameter replies.
#include "link/senders.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

#include "link/dongle_map.h"
#include "support/test_context.h"
#include "support/transfer_shape.h"

namespace shelvane {
namespace {

using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Drives each command sender against a simulated dongle and checks the bytes placed in its ring,
// the registry fields changed and the time spent waiting. The fixture owns the context and one
// gateway, and a test sets up the downstream ring, calls a sender, then drains the ring and
// compares whole frames. A transfer callback plays the gateway's part by answering commands or
// making room in mid-wait. Time is simulated, so sleeps and tick counts can be checked exactly.
// Where one test runs several cases, they share the fixture, so logs, transfers and received
// frames are cleared between them.
constexpr uint16_t kUsbId = 0xCC01;
// Full with three frames in four slots: the write index 3 would advance to (3 + 1) % 4 = 0, which
// is the read index. One slot stays unused so that equal indices can mean empty, as in kEmptyRing.
constexpr RingSetup kFullRing{0x8100, 16, 4, 3, 0};
constexpr RingSetup kEmptyRing{0x8100, 16, 4, 0, 0};

// The gateway is a reference to an entry made through t, so t has to be declared, and therefore
// constructed, before it.
struct SendersTest : ::testing::Test {
  TestContext t;
  GatewayEntry& gateway = t.AddGateway(0x0021, kUsbId, 0x1234, 17);

  // The gateway takes ownership and the returned reference points at its entry. The address ends
  // in the low byte of the ID, so 0x0102 gives 2, and IDs that share a low byte also share an
  // address.
  NodeEntry& AddNode(uint16_t node_id, uint8_t screen_type) {
    auto node = std::make_unique<NodeEntry>();
    node->node_id = node_id;
    node->screen_type = screen_type;
    node->ieee_addr = {1, 2, 3, 4, 5, 6, 7, static_cast<uint8_t>(node_id)};
    return AppendNode(gateway, std::move(node));
  }

  // A gateway that answers each parameter command as soon as its frame is in
  // the ring, with the status given for its code (no reply for codes absent).
  void AnswerParameters(std::map<uint8_t, uint8_t> status_by_code) {
    // The map is captured by value because the callback runs long after this function has
    // returned. Assigning on_transfer replaces the callback of an earlier case.
    t.usb.on_transfer = [this, status_by_code](const UsbTransfer& transfer) {
      // A sender writes the frame first and the write index last, so the index write is the moment
      // when a complete frame can be taken.
      if (transfer.call != UsbCall::kWrite || transfer.address != kDownstreamWriteIndex) return;
      for (const CommandFrame& frame : t.TakeCommands(kUsbId)) {
        received.push_back(frame);
        auto it = status_by_code.find(frame[kCmdCode]);
        // The frame is already recorded at this point, so an unanswered command still shows up in
        // Codes() while its sender waits out the bound.
        if (it == status_by_code.end()) continue;
        const uint8_t reply[32] = {0x0D, 0x01, it->second};
        t.QueueReport(kUsbId, reply);
      }
    };
  }

  std::vector<uint8_t> Codes() const {
    std::vector<uint8_t> codes;
    for (const CommandFrame& frame : received) codes.push_back(frame[kCmdCode]);
    return codes;
  }

  // Filled by the callback of AnswerParameters in the order of arrival. It keeps growing until a
  // test clears it.
  std::vector<CommandFrame> received;
};

TEST_F(SendersTest, EachSenderPlacesItsFrame) {
  NodeEntry& node = AddNode(0x0102, 1);
  GatewayEntry old_gateway;
  old_gateway.pan_id = 0xAAAA;
  old_gateway.gw_id = 0x0033;
  struct Case {
    const char* name;
    std::function<bool()> send;
    CommandFrame frame;
  };
  // The order matters: the retry repeats the data type and length 4736 that the image announcement
  // stored in the node, and the purge that clears them comes last. The expected frames are encoded
  // while the table is built, before a sender has run.
  const Case cases[] = {
      {"add node", [&] { return SendAddNode(t.ctx, gateway, node, 2); },
       EncodeAddNode(node.ieee_addr, 2)},
      {"remove node", [&] { return SendRemoveNode(t.ctx, gateway, node); },
       EncodeRemoveNode(0x0102)},
      {"immigrate node", [&] { return SendImmigrateNode(t.ctx, gateway, node, old_gateway); },
       EncodeImmigrateNode(node.ieee_addr, 0xAAAA, 0x0033, 0x0102)},
      {"update delay", [&] { return SendUpdateDelay(t.ctx, gateway, 1500); },
       EncodeUpdateDelay(1500)},
      {"statistic request", [&] { return SendNodeStatisticRequest(t.ctx, gateway); },
       EncodeNodeStatistic()},
      {"recover PAN", [&] { return SendRecoverPan(t.ctx, gateway); }, EncodeRecoverPan()},
      {"recover PAN data", [&] { return SendRecoverPanData(t.ctx, gateway); },
       EncodeRecoverPanData()},
      {"image announcement", [&] { return AnnounceImage(t.ctx, gateway, node, 3, 100); },
       EncodeDataUpdate(0x0102, 1, 4736)},
      {"retry", [&] { return RetryUpdateLabel(t.ctx, gateway, node); },
       EncodeDataUpdate(0x0102, 1, 4736)},
      {"purge", [&] { return SendPurge(t.ctx, gateway, node); }, EncodePurgeData(0x0102)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    t.usb.ClearTransfers();
    EXPECT_TRUE(c.send());
    // Taking the commands also empties the ring for the next case. It adds nothing to the transfer
    // count checked below.
    EXPECT_THAT(t.TakeCommands(kUsbId), ElementsAre(c.frame));
    // One descriptor read, the frame, the index: nothing more.
    EXPECT_EQ(t.usb.transfer_count(), 3u);
  }
  // The ring had room for each frame, so no sender had to wait.
  EXPECT_THAT(t.clock.sleeps(), IsEmpty());
}

TEST_F(SendersTest, BlockingSendGivesUpAfterTheBound) {
  struct Case {
    const char* name;
    RingSetup ring;
    uint32_t bound;
    uint32_t start;
  };
  // The last case starts 1024 ticks before the 32-bit counter wraps, so a wait of 2000 ends at
  // tick 976. Comparing absolute deadlines would fail there, while comparing elapsed time works.
  const Case cases[] = {
      {"full ring, default bound", kFullRing, 2000, 0},
      {"depth 0, default bound", {0x8100, 16, 0, 0, 0}, 2000, 0},
      {"full ring, short bound", kFullRing, 50, 0},
      {"bound 0 makes one attempt", kFullRing, 0, 0},
      {"tick wraps during the wait", kFullRing, 2000, 0xFFFFFC00u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    t.usb.SetRing(kUsbId, kDownstreamDescriptor, c.ring);
    t.usb.ClearTransfers();
    t.clock.ClearSleeps();
    // Unsigned subtraction moves the clock forward to the start tick even when that tick is
    // numerically lower: from 2000 to 0 it advances by 0xFFFFF830 and wraps.
    t.clock.Advance(c.start - t.clock.GetTickCount());
    t.ctx.settings.send_bound_ms = c.bound;

    EXPECT_FALSE(SendRecoverPan(t.ctx, gateway));
    EXPECT_EQ(t.clock.GetTickCount() - c.start, c.bound);
    // The sender sleeps one tick between attempts, so a bound of 50 gives 50 sleeps and 51
    // attempts. With bound 0 the list is empty, which the Each matcher below accepts.
    EXPECT_EQ(t.clock.sleeps().size(), c.bound);
    EXPECT_THAT(t.clock.sleeps(), Each(1u));
    // Every attempt reads the descriptor and nothing is written.
    EXPECT_EQ(t.usb.transfer_count(), c.bound + 1);
    EXPECT_THAT(Shapes(t.usb.transfers()), Each(Read(kDownstreamDescriptor, 6)));
  }
}

TEST_F(SendersTest, BlockingSendWaitsUntilTheGatewayMakesRoom) {
  t.usb.SetRing(kUsbId, kDownstreamDescriptor, kFullRing);
  int descriptor_reads = 0;
  t.usb.on_transfer = [&](const UsbTransfer& transfer) {
    // The callback runs after the transfer it is told about, so what it changes on the fifth read
    // is first seen by the sixth.
    if (transfer.address == kDownstreamDescriptor && ++descriptor_reads == 5) {
      RingSetup ring = t.usb.Ring(kUsbId, kDownstreamDescriptor);
      // With the read index at 1, the write index can go from 3 to 0 without meeting it, which
      // leaves room for exactly one frame.
      ring.read_index = 1;
      t.usb.SetRing(kUsbId, kDownstreamDescriptor, ring);
    }
  };
  // The fifth attempt finds the ring full still (its descriptor was read before
  // the gateway moved); the sixth places the frame.
  EXPECT_TRUE(SendUpdateDelay(t.ctx, gateway, 7));
  EXPECT_EQ(descriptor_reads, 6);
  // Six attempts have five sleeps of one tick between them.
  EXPECT_EQ(t.clock.GetTickCount(), 5u);
  // The frame went into slot 3, at 0x8100 + 48 = 0x8130, and the index wrapped from 3 to 0. The
  // delay's low byte comes right after the two leading bytes.
  EXPECT_EQ(t.usb.Ring(kUsbId, kDownstreamDescriptor).write_index, 0);
  EXPECT_EQ(t.usb.ReadBytes(kUsbId, 0x8100 + 3 * 16, 3), (std::vector<uint8_t>{0x0A, 0x04, 7}));
}

TEST_F(SendersTest, WaitingReportIsTakenAsTheParameterReply) {
  struct Case {
    const char* name;
    uint8_t status;
  };
  const Case cases[] = {{"accepted", 0}, {"refused", 1}, {"refused with 0xFF", 0xFF}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A report of an unrelated code already waits: only its byte 2 counts.
    const uint8_t waiting[32] = {0x13, 0x07, c.status, 0x55};
    // The report is queued before the command is sent, so the test shows that the sender takes the
    // first report it finds and does not match it to the command.
    ASSERT_TRUE(t.QueueReport(kUsbId, waiting));
    t.usb.ClearTransfers();
    EXPECT_EQ(SetChannel(t.ctx, gateway, 42), c.status);
    EXPECT_THAT(t.TakeCommands(kUsbId), ElementsAre(EncodeSetChannel(42)));
    const auto shapes = Shapes(t.usb.transfers());
    // Stops the test here if the count is off, because the lines below index into the list. Shapes
    // 0 to 2 are the downstream descriptor read, the frame and the write index.
    ASSERT_EQ(shapes.size(), 6u);
    EXPECT_EQ(shapes[3], Read(kUpstreamDescriptor, 6));
    EXPECT_EQ(shapes[4].length, kParameterReplySize);
    // Advancing the read index by a one-byte write consumes the report, so the next case finds its
    // own status and not this one.
    EXPECT_EQ(shapes[5], Write(kUpstreamReadIndex, 1));
  }
}

TEST_F(SendersTest, ParameterCommandWithoutReplyGivesUpAfterTheBound) {
  // The frame is placed at once, so the whole default bound of 2000 ticks is spent waiting for a
  // reply.
  EXPECT_EQ(SetPanId(t.ctx, gateway, 0x1234), kNoAnswer);
  EXPECT_EQ(t.clock.GetTickCount(), 2000u);
  EXPECT_THAT(t.TakeCommands(kUsbId), ElementsAre(EncodeSetPanId(0x1234)));

  // A command that could not be placed waits for no reply at all, and says so.
  t.usb.SetRing(kUsbId, kDownstreamDescriptor, kFullRing);
  t.usb.ClearTransfers();
  EXPECT_EQ(SetGwId(t.ctx, gateway, 5), kNotTaken);
  // The second command used up its 2000 ticks trying to place the frame. A further wait for a
  // reply would have ended at 6000.
  EXPECT_EQ(t.clock.GetTickCount(), 4000u);
  EXPECT_THAT(Shapes(t.usb.transfers()), Each(Read(kDownstreamDescriptor, 6)));
}

TEST_F(SendersTest, SetGatewayParametersStopsAtTheFirstRefusal) {
  struct Case {
    const char* name;
    std::map<uint8_t, uint8_t> status_by_code;
    int result;
    std::vector<std::string> messages;
    std::vector<uint8_t> codes_sent;
  };
  // The codes 4, 5 and 6 set the PAN ID, the gateway ID and the channel, in that order. The result
  // is 1 for a refusal and for a missing answer alike, whatever the status was: the gateway ID
  // case refuses with 3 and still gives 1.
  const Case cases[] = {
      {"all accepted", {{4, 0}, {5, 0}, {6, 0}}, 0, {}, {4, 5, 6}},
      {"PAN ID refused", {{4, 1}, {5, 0}, {6, 0}}, 1, {"log"}, {4}},
      {"gateway ID refused", {{4, 0}, {5, 3}, {6, 0}}, 1, {"log1"}, {4, 5}},
      {"channel refused, silently", {{4, 0}, {5, 0}, {6, 1}}, 1, {}, {4, 5, 6}},
      {"no answer to the PAN ID", {{5, 0}, {6, 0}}, 1, {"log"}, {4}},
      {"no answer to the gateway ID", {{4, 0}, {6, 0}}, 1, {"log1"}, {4, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    received.clear();
    t.log.Clear();
    AnswerParameters(c.status_by_code);
    EXPECT_EQ(SetGatewayParameters(t.ctx, gateway), c.result);
    EXPECT_EQ(t.log.Messages(), c.messages);
    EXPECT_EQ(Codes(), c.codes_sent);
  }
  // A ring that takes no command: nothing is sent, no box, the caller tells.
  received.clear();
  t.log.Clear();
  t.usb.SetRing(kUsbId, kDownstreamDescriptor, kFullRing);
  // kNotTaken is kept apart from the result 1 so that the caller can tell a gateway that took no
  // command from one that refused a parameter.
  EXPECT_EQ(SetGatewayParameters(t.ctx, gateway), kNotTaken);
  EXPECT_TRUE(t.log.Messages().empty());
  EXPECT_TRUE(received.empty());

  received.clear();
  t.usb.SetRing(kUsbId, kDownstreamDescriptor, kEmptyRing);
  AnswerParameters({{4, 0}, {5, 0}, {6, 0}});
  ASSERT_EQ(SetGatewayParameters(t.ctx, gateway), 0);
  // Compares whole frames, which shows that the values come from the gateway entry the fixture
  // made.
  EXPECT_THAT(received,
              ElementsAre(EncodeSetPanId(0x1234), EncodeSetGwId(0x0021), EncodeSetChannel(17)));
}

TEST_F(SendersTest, RetryUpdateLabelCountsAndPrints) {
  NodeEntry& node = AddNode(0x00AB, 2);
  ASSERT_TRUE(AnnounceImage(t.ctx, gateway, node, 1, 5000));
  t.TakeCommands(kUsbId);
  // Set after the announcement, because AnnounceImage resets the count to 0.
  node.retry_count = 2;
  const DataRef data = node.data;

  EXPECT_TRUE(RetryUpdateLabel(t.ctx, gateway, node));
  EXPECT_EQ(node.retry_count, 3);
  // The IDs are printed as four lower-case hex digits, and the count is the one after the
  // increment, 3 and not 2.
  EXPECT_THAT(t.log.StdoutLines(),
              ElementsAre("RetryUpdateLabel to node(0x00ab) of gateway(0x0021)", "Retry Times: 3"));
  EXPECT_TRUE(t.log.Lines(Pane::kInteraction).empty());
  EXPECT_THAT(t.TakeCommands(kUsbId), ElementsAre(EncodeDataUpdate(0x00AB, 1, 15000)));
  EXPECT_EQ(node.data.bytes, data.bytes);
  // A retry keeps the moment of the first announcement, so the age of the update goes on counting
  // from there.
  EXPECT_EQ(node.update_moment, 5000u);
  EXPECT_EQ(node.data_len, 15000);
}

TEST_F(SendersTest, AnnounceImagePointsTheNodeAtTheBankFrame) {
  struct Case {
    uint8_t screen_type;
    int32_t image_id;
    uint16_t data_len;
    bool has_frame;
  };
  // The length follows from the screen type alone, and type 3 gets the same 4736 as type 1. The
  // last three cases have no frame in the bank: the node's data is then empty, yet the command
  // still goes out with the full length.
  const Case cases[] = {
      {0, 5, 2756, true},   {1, 7, 4736, true},  {2, 3, 15000, true},
      {2, 4, 15000, false}, {0, 6, 2756, false}, {3, 0, 4736, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "screen type " << int{c.screen_type} << ", image " << c.image_id);
    NodeEntry& node = AddNode(0x0040, c.screen_type);
    node.retry_count = 4;
    EXPECT_TRUE(AnnounceImage(t.ctx, gateway, node, c.image_id, 0xFFFF0000u));
    EXPECT_EQ(node.data_pending, 1);
    EXPECT_EQ(node.data_type, 1);
    EXPECT_EQ(node.data_len, c.data_len);
    EXPECT_EQ(node.update_moment, 0xFFFF0000u);
    EXPECT_EQ(node.retry_count, 0);
    const DataRef frame = ImageFrame(t.registry, c.image_id, c.screen_type);
    EXPECT_EQ(static_cast<bool>(node.data), c.has_frame);
    // Comparing the pointers shows that the node shares the bank's frame and holds no copy of it.
    EXPECT_EQ(node.data.bytes, frame.bytes);
    EXPECT_THAT(t.TakeCommands(kUsbId), ElementsAre(EncodeDataUpdate(0x0040, 1, c.data_len)));
    // The next case adds a node with the same ID 0x0040, so this one has to leave the table first.
    UnlinkNode(gateway, node);
  }
}

TEST_F(SendersTest, CustomDataStaysAliveWhileANodeRefersToIt) {
  NodeEntry& first = AddNode(1, 1);
  NodeEntry& second = AddNode(2, 1);
  // Unlike an image announcement, custom data leaves the moment and the retry count alone. These
  // non-zero values would reveal a reset.
  first.update_moment = 77;
  first.retry_count = 2;
  auto buffer = std::make_shared<const std::vector<uint8_t>>(std::vector<uint8_t>{9, 8, 7});
  std::weak_ptr<const std::vector<uint8_t>> watch = buffer;
  EXPECT_TRUE(AnnounceCustomData(t.ctx, gateway, first, buffer, 3));
  EXPECT_TRUE(AnnounceCustomData(t.ctx, gateway, second, buffer, 3));
  // From here on the two nodes are the sole owners of the bytes; the weak pointer watches them
  // without keeping them alive.
  buffer.reset();
  EXPECT_THAT(t.TakeCommands(kUsbId),
              ElementsAre(EncodeDataUpdate(1, 2, 3), EncodeDataUpdate(2, 2, 3)));
  EXPECT_EQ(first.data_pending, 1);
  EXPECT_EQ(first.data_type, 2);
  EXPECT_EQ(first.data_len, 3);
  EXPECT_EQ(first.update_moment, 77u);
  EXPECT_EQ(first.retry_count, 2);

  ASSERT_FALSE(watch.expired());
  EXPECT_EQ(first.data.size, 3u);
  EXPECT_EQ(first.data.bytes.get()[2], 7);
  EXPECT_TRUE(SendPurge(t.ctx, gateway, first));
  // The first purge drops one of two references, so the bytes must survive until the second node
  // is purged as well.
  EXPECT_FALSE(watch.expired());
  EXPECT_TRUE(SendPurge(t.ctx, gateway, second));
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(second.data_pending, 0);
  EXPECT_EQ(second.data_type, 0);
  EXPECT_EQ(second.data_len, 0);
  EXPECT_FALSE(second.data);
}

TEST_F(SendersTest, RemoveNodeAndDestroyDestroysAfterTheSend) {
  auto node = std::make_unique<NodeEntry>();
  node->node_id = 0x0305;
  auto buffer = std::make_shared<const std::vector<uint8_t>>(4, uint8_t{1});
  node->data = RefTo(buffer);
  std::weak_ptr<const std::vector<uint8_t>> watch = buffer;
  buffer.reset();
  bool alive_at_send = false;
  t.usb.on_transfer = [&](const UsbTransfer& transfer) {
    // The length picks out the frame write from the one-byte index write. The node is the buffer's
    // last owner, so a live buffer at this moment means that the node has not been destroyed yet.
    if (transfer.call == UsbCall::kWrite && transfer.length == kCommandFrameSize) {
      alive_at_send = !watch.expired();
    }
  };
  EXPECT_TRUE(RemoveNodeAndDestroy(t.ctx, gateway, std::move(node)));
  EXPECT_TRUE(alive_at_send);
  EXPECT_TRUE(watch.expired());
  EXPECT_THAT(t.TakeCommands(kUsbId), ElementsAre(EncodeRemoveNode(0x0305)));
}

// The senders change the node before they try to place the frame and do not roll back on failure.
// A false result therefore means that the gateway was not told, not that the registry is
// unchanged.
TEST_F(SendersTest, RegistryChangesComeBeforeASendThatGivesUp) {
  NodeEntry& node = AddNode(9, 0);
  t.usb.SetRing(kUsbId, kDownstreamDescriptor, kFullRing);
  t.ctx.settings.send_bound_ms = 10;
  EXPECT_FALSE(AnnounceImage(t.ctx, gateway, node, 2, 123));
  EXPECT_EQ(node.data_type, 1);
  EXPECT_EQ(node.data_len, 2756);
  EXPECT_FALSE(RetryUpdateLabel(t.ctx, gateway, node));
  // The announcement that gave up had already set the count to 0, and the retry that gave up still
  // counts as one.
  EXPECT_EQ(node.retry_count, 1);
  EXPECT_FALSE(SendPurge(t.ctx, gateway, node));
  EXPECT_EQ(node.data_type, 0);
  EXPECT_FALSE(node.data);
}

// The message pads with zeros and uses upper-case digits, unlike the lower-case line that
// RetryUpdateLabel prints.
TEST(DoesNotAnswer, NamesTheGatewayInFourDigits) {
  GatewayEntry gateway;
  gateway.gw_id = 0x00AB;
  EXPECT_EQ(DoesNotAnswerText(gateway), "Gateway(0x00AB) does not answer!");
  gateway.gw_id = 0xFFFF;
  EXPECT_EQ(DoesNotAnswerText(gateway), "Gateway(0xFFFF) does not answer!");
}

}  // namespace
}  // namespace shelvane
