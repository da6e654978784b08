// The host on the deterministic simulator: the exact network events of an
// admission run, of an image batch with a failure and its retry, and of a
// failover; the outcome of a refused and of an accepted operator action; the
// step listeners told once per step.
#include "host/host.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/text.h"
#include "operations/gateway_operations.h"
#include "operations/node_operations.h"
#include "operations/tag_content_operations.h"
#include "registry/network_changes.h"
#include "sim/simulator.h"
#include "support/recording_log.h"

namespace shelvane {
namespace {

using ::testing::ElementsAre;
using Texts = std::vector<std::string>;

// Keeps every event it is told of as its one-line text.
class EventTape final : public NetworkEvents {
 public:
  // Turned into text at once, so the tape keeps nothing of the event beyond the call.
  void Publish(const NetworkEvent& event) override { texts.push_back(DescribeEvent(event)); }
  Texts texts;
};

class StepTape final : public StepListener {
 public:
  void OnStepEnd(std::span<const NetworkEvent> events) override {
    Texts step;
    for (const NetworkEvent& event : events) step.push_back(DescribeEvent(event));
    // Pushed even when the step had no events, so steps.size() counts steps and a quiet step shows
    // as an empty list.
    steps.push_back(step);
  }
  std::vector<Texts> steps;
};

// Gives the events of an Outcome the same wording as the tapes, so both can be compared with the
// same strings.
Texts Describe(const std::vector<NetworkEvent>& events) {
  Texts texts;
  for (const NetworkEvent& event : events) texts.push_back(DescribeEvent(event));
  return texts;
}

class HostTest : public ::testing::Test {
 protected:
  HostTest()
      : sim_(Simulator::MakeDefault(clock_, SimMode::kDeterministic)), host_(*sim_, clock_, log_) {
    // The address of the fixture goes into the name so that two fixtures alive at once in a
    // process do not share a directory.
    dir_ = std::filesystem::temp_directory_path() /
           ("shelvane-host-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    // Set before a test makes its first call, so snapshots go to the directory that the destructor
    // removes.
    host_.context().settings.snapshot_dir = dir_.string();
    host_.AddListener(tape_);
  }
  ~HostTest() override { std::filesystem::remove_all(dir_); }

  // A poll cycle every 20 ms, as the timer gives them.
  void Run(uint32_t ms) {
    // Time moves before each Tick, so a cycle sees the new time. Run(1000) gives 50 cycles and
    // Run(40) gives two; a length that is not a multiple of 20 is rounded up.
    for (uint32_t t = 0; t < ms; t += 20) {
      clock_.Advance(20);
      host_.Tick();
    }
  }

  // Gateway 1 (PAN 0x1234, channel 10) on the primary dongle with `tags`
  // tags admitted from aabbccddeeff0001 on.
  void OpenShop(int tags) {
    ASSERT_EQ(host_
                  .Call([](Context& ctx) {
                    return AddGateway(ctx, GatewayId{1}, PanId{0x1234}, 10,
                                      UsbId{kSimPrimaryUsbId});
                  })
                  .status,
              kStatusOk);
    // With no tags the shop is opened by a single Call and no poll cycles, which the step listener
    // test relies on when it expects exactly one step.
    if (tags == 0) return;
    ASSERT_EQ(host_
                  .Call([tags](Context& ctx) {
                    // The lowest byte comes first: 01 00 FF EE DD CC BB AA is printed as
                    // AABBCCDDEEFF0001.
                    IeeeAddr first = {0x01, 0x00, 0xFF, 0xEE, 0xDD, 0xCC, 0xBB, 0xAA};
                    return AddNodes(ctx, 1, first, tags, 1);
                  })
                  .status,
              kStatusOk);
    // AddNodes returning kStatusOk does not yet mean the tags have joined; they are admitted
    // during these poll cycles, and the check below waits for that.
    Run(1000);
    ASSERT_EQ(host_.registry().gateway_tbl[0]->node_tbl_len(), tags);
  }

  ManualClock clock_;
  std::unique_ptr<Simulator> sim_;
  RecordingLog log_;
  // Members are built in the order they are declared, not as listed in the constructor. host_
  // takes *sim_, clock_ and log_, so it must stay below all three, and sim_ must stay below
  // clock_.
  Host host_;
  EventTape tape_;
  std::filesystem::path dir_;
};

TEST_F(HostTest, AdmissionRunTellsTheGatewayAndEachNode) {
  OpenShop(3);
  EXPECT_THAT(tape_.texts,
              ElementsAre("gateway added gw=0x0001 pan=0x1234 channel=10 usb=0xCC01",
                          "node admitted gw=0x0001 ieee=AABBCCDDEEFF0001 node=0x0001 screen=1",
                          "node admitted gw=0x0001 ieee=AABBCCDDEEFF0002 node=0x0002 screen=1",
                          "node admitted gw=0x0001 ieee=AABBCCDDEEFF0003 node=0x0003 screen=1"));
}

TEST_F(HostTest, ImageBatchWithAFailureTellsTheRetry) {
  OpenShop(2);
  tape_.texts.clear();
  std::vector<NetworkEvent> kept;
  // The tape holds only text, while the checks at the end need the delivered bytes, so this
  // listener keeps the events themselves.
  struct Keeper final : NetworkEvents {
    explicit Keeper(std::vector<NetworkEvent>& into) : into(into) {}
    void Publish(const NetworkEvent& event) override { into.push_back(event); }
    std::vector<NetworkEvent>& into;
  } keeper(kept);
  host_.AddListener(keeper);
  // Only one delivery fails. Both tags are announced first, so the failure falls on node 1, and
  // node 2 is delivered before the retry of node 1.
  sim_->FindDongle(kSimPrimaryUsbId)->FailNextDeliveries(1);
  ASSERT_EQ(host_.Call([](Context& ctx) { return RefreshTags(ctx, 1, 1, 2, 3, 0, false); }).status,
            kStatusOk);
  Run(3000);
  const std::string one = "gw=0x0001 ieee=AABBCCDDEEFF0001 node=0x0001";
  const std::string two = "gw=0x0001 ieee=AABBCCDDEEFF0002 node=0x0002";
  // The list is exact in order and length. Node 1 is announced twice, with retries 0 and then 1,
  // yet the batch still ends with total=2, because a retry adds to retries and not to the total.
  EXPECT_THAT(tape_.texts, ElementsAre("announced image " + one + " bytes=4736 retries=0",
                                       "announced image " + two + " bytes=4736 retries=0",
                                       "node seen " + one,  // data request
                                       "node seen " + two,  // data request
                                       "delivery failed " + one + " retries=1",
                                       "announced image " + one + " bytes=4736 retries=1",
                                       "delivered image " + two + " bytes=4736 retries=0",
                                       "node seen " + one,  // data request of the retry
                                       "delivered image " + one + " bytes=4736 retries=1",
                                       "batch done total=2 retries=1"));
  // What the tags hold now is image 3, shared by both events, not a copy each.
  const DataRef frame = ImageFrame(host_.registry(), 3, 1);
  const std::vector<uint8_t> image3(frame.bytes.get(), frame.bytes.get() + frame.size);
  std::vector<const DataDelivered*> delivered;
  for (const NetworkEvent& event : kept) {
    // get_if gives null for the other kinds of event. The pointers lead into kept, so the host
    // must not run again while they are in use, as a new event could move the vector's elements.
    if (const auto* d = std::get_if<DataDelivered>(&event)) delivered.push_back(d);
  }
  ASSERT_EQ(delivered.size(), 2u);
  ASSERT_TRUE(delivered[0]->bytes);
  EXPECT_EQ(*delivered[0]->bytes, image3);
  // Without the star this compares the handles and not the contents: both events must refer to one
  // buffer.
  EXPECT_EQ(delivered[0]->bytes, delivered[1]->bytes);
  // The simulated tag is asked directly, so the test also proves what arrived and not just what
  // the host reported.
  EXPECT_EQ(sim_->FindTag({0x02, 0x00, 0xFF, 0xEE, 0xDD, 0xCC, 0xBB, 0xAA})->image, image3);
}

TEST_F(HostTest, FailoverTellsLossMoveAndRecovery) {
  OpenShop(2);
  host_.Call([](Context& ctx) {
    SetStandbyDongle(ctx.registry, ctx.events, kSimStandbyUsbId);
    return kStatusOk;
  });
  EXPECT_THAT(tape_.texts.back(), "standby changed usb=0xCC02");
  // Cleared so that the list below starts with the loss and not with the admissions or the standby
  // change.
  tape_.texts.clear();
  sim_->Detach(kSimPrimaryUsbId);
  Run(2000);
  // The standby is used up by the move: the gateway takes 0xCC02 and the standby goes to 0x0000,
  // which is told last.
  EXPECT_THAT(tape_.texts,
              ElementsAre("gateway lost gw=0x0001 usb=0xCC01",
                          "gateway failed over gw=0x0001 from=0xCC01 to=0xCC02",
                          "gateway recovered gw=0x0001 usb=0xCC02", "standby changed usb=0x0000"));
  EXPECT_EQ(host_.registry().gateway_tbl[0]->usb_id, kSimStandbyUsbId);
}

TEST_F(HostTest, RemovalAndMoveTellTheNode) {
  OpenShop(2);
  ASSERT_EQ(host_
                .Call([](Context& ctx) {
                  return AddGateway(ctx, GatewayId{2}, PanId{0x5678}, 20, UsbId{kSimStandbyUsbId});
                })
                .status,
            kStatusOk);
  tape_.texts.clear();
  // Takes one node from gateway 1, starting at node 2. Node 1 stays behind for the move to gateway
  // 2.
  EXPECT_EQ(host_.Call([](Context& ctx) { return RemoveNodes(ctx, 1, 2, 1); }).status, kStatusOk);
  EXPECT_EQ(host_.Call([](Context& ctx) { return ImmigrateNode(ctx, 1, 1, 2); }).status, kStatusOk);
  Run(1000);
  ASSERT_EQ(host_.registry().gateway_tbl[1]->node_tbl_len(), 1);
  // The id is read from the registry because the node gets its place under gateway 2 there; the
  // expected text is then built from it.
  const uint16_t new_id = host_.registry().gateway_tbl[1]->node_tbl[0]->node_id;
  EXPECT_THAT(
      tape_.texts,
      ElementsAre("node removed gw=0x0001 ieee=AABBCCDDEEFF0002 node=0x0002",
                  "node moved from=0x0001 gw=0x0002 ieee=AABBCCDDEEFF0001 node=0x" + Hex4(new_id)));
}

TEST_F(HostTest, ARefusedCallCarriesItsStatusAndBox) {
  const Outcome outcome = host_.Call([](Context& ctx) { return RemoveGateway(ctx, 9); });
  EXPECT_EQ(outcome.status, kStatusNoGateway);
  EXPECT_THAT(outcome.messages, ElementsAre("Invalid Gateway ID = 0x0009"));
  // A refusal leaves only the box: no interaction lines and no events, since nothing in the
  // network changed.
  EXPECT_TRUE(outcome.log.empty());
  EXPECT_TRUE(outcome.events.empty());
  // The operator saw the box as ever.
  EXPECT_EQ(log_.Messages(), outcome.messages);
}

TEST_F(HostTest, AnAcceptedCallCarriesItsLinesAndEvents) {
  const Outcome outcome = host_.Call([](Context& ctx) {
    return AddGateway(ctx, GatewayId{1}, PanId{0x1234}, 10, UsbId{kSimPrimaryUsbId});
  });
  EXPECT_EQ(outcome.status, kStatusOk);
  EXPECT_TRUE(outcome.messages.empty());
  // Channel 10 is shown to the operator as a frequency, 2400 + 10 = 2410 MHz, while the event
  // below keeps the plain channel number.
  EXPECT_THAT(outcome.log, ElementsAre(LoggedLine{Pane::kInteraction, "Add Gateway Success:"},
                                       LoggedLine{Pane::kInteraction, "pan_id: 1234"},
                                       LoggedLine{Pane::kInteraction, "gw_id: 0001"},
                                       LoggedLine{Pane::kInteraction, "channel:2410MHz"}));
  EXPECT_THAT(Describe(outcome.events),
              ElementsAre("gateway added gw=0x0001 pan=0x1234 channel=10 usb=0xCC01"));
  EXPECT_EQ(log_.Lines(Pane::kInteraction),
            (Texts{"Add Gateway Success:", "pan_id: 1234", "gw_id: 0001", "channel:2410MHz"}));
  // A later action starts a fresh outcome.
  EXPECT_TRUE(host_.Call([](Context&) { return kStatusOk; }).log.empty());
}

TEST_F(HostTest, StepListenersHearEachStepOnceWithNestedTicksInside) {
  StepTape steps;
  // Added before OpenShop, so the call that adds the gateway is already the first step on the
  // tape.
  host_.AddStepListener(steps);
  OpenShop(0);
  ASSERT_EQ(steps.steps.size(), 1u);
  EXPECT_THAT(steps.steps[0],
              ElementsAre("gateway added gw=0x0001 pan=0x1234 channel=10 usb=0xCC01"));
  Run(40);
  // One step for the call plus two for the ticks of Run(40). The last tick had no events but is
  // still reported.
  EXPECT_EQ(steps.steps.size(), 3u);
  EXPECT_TRUE(steps.steps[2].empty());

  // A box that runs poll cycles while open: the cycles belong to the action.
  sim_->Detach(kSimPrimaryUsbId);
  // Runs inside the Call below, when RemoveGateway shows its box for the unknown gateway 9, so
  // this Tick is nested in that action.
  log_.on_message = [this](std::string_view) {
    clock_.Advance(20);
    host_.Tick();
  };
  const Outcome outcome = host_.Call([](Context& ctx) { return RemoveGateway(ctx, 9); });
  // Four and not five: the nested Tick does not end a step of its own. The loss it finds is told
  // once, with the step of the action, and appears in the outcome as well.
  ASSERT_EQ(steps.steps.size(), 4u);
  EXPECT_THAT(steps.steps[3], ElementsAre("gateway lost gw=0x0001 usb=0xCC01"));
  EXPECT_THAT(Describe(outcome.events), ElementsAre("gateway lost gw=0x0001 usb=0xCC01"));
  EXPECT_THAT(outcome.log, ElementsAre(LoggedLine{Pane::kPanStatus, "Pan:1234 ERROR "}));
}

}  // namespace
}  // namespace shelvane
