// Data to the tags: request, update delay, delivery and its faults; and the
// node data that tags send up now and then.
#include <gtest/gtest.h>

#include <functional>

#include "registry/image_bank.h"
#include "sim/simulator.h"
#include "sim_host.h"

namespace shelvane {
namespace {

// Drives a simulated dongle with command frames and checks which reports come back and what the
// tags end up holding. The fixture attaches one dongle, admits three tags as nodes 1 to 3, and
// Deliver plays a whole exchange: announcement, data request, data write, delay command. Time
// comes from a ManualClock, so tests step to the exact millisecond at which something falls due.
// Reading the reports consumes them, so a test has to take the earlier ones before it counts new
// ones. Tests of overlapping or broken exchanges send the same commands by hand.
class SimDelivery : public testing::Test {
 protected:
  explicit SimDelivery(SimOptions options = {}) : sim_(clock_, options) {
    sim_.AttachDongle(0xCC01);
    for (int k = 0; k < 3; ++k) sim_.AddTagEverywhere(SimDefaultTagAddr(k), 1);
    host_ = std::make_unique<SimHost>(sim_, 0xCC01);
    // Admission in this order gives tag k the node id k + 1, which the tests rely on: tag(1) is
    // node 2. Taking the reports here leaves nothing waiting when a test starts; in real-time mode
    // they come later, and SimRealTime takes them.
    for (int k = 0; k < 3; ++k) {
      host_->Send(EncodeAddNode(SimDefaultTagAddr(k), 1));
      host_->TakeAll();
    }
  }
  SimDongle& dongle() { return *sim_.FindDongle(0xCC01); }
  SimTag& tag(int k) { return *sim_.FindTag(SimDefaultTagAddr(k)); }
  std::vector<ReportFrame> Reports() { return host_->TakeAll(); }

  // Announce, answer the data request with `bytes` and the delay; returns the
  // reports that followed the delay command at once.
  std::vector<ReportFrame> Deliver(uint16_t node_id, uint8_t data_type,
                                   const std::vector<uint8_t>& bytes, uint32_t delay_ms) {
    EXPECT_TRUE(
        host_->Send(EncodeDataUpdate(node_id, data_type, static_cast<uint16_t>(bytes.size()))));
    std::vector<ReportFrame> request = Reports();
    EXPECT_EQ(request.size(), 1u);
    // The size check above does not stop the function, so this guards request[0].
    if (request.empty()) return {};
    EXPECT_EQ(request[0][kRptCode], GW_RESU_RSP_DATA_REQ);
    EXPECT_EQ(Le16(request[0], kRptReqNodeId), node_id);
    // The bytes go to the address named in the request, and before the delay command, because that
    // command makes the dongle take them.
    host_->Write(Le16(request[0], kRptReqAddress), bytes);
    EXPECT_TRUE(host_->Send(EncodeUpdateDelay(delay_ms)));
    // With a delay of 0 the data result is already among these reports. With a longer one the
    // caller advances the clock and then asks ResultStatus.
    return Reports();
  }
  // The status of the one data result now waiting.
  int ResultStatus(uint16_t node_id) {
    std::vector<ReportFrame> reports = Reports();
    if (reports.size() != 1 || reports[0][kRptCode] != GW_RESU_RSP_DATA_RESULT ||
        Le16(reports[0], kRptResultNodeId) != node_id) {
      ADD_FAILURE() << "expected one data result for node " << node_id;
      // -1 lies outside the range of a status byte, so the caller's comparison fails as well.
      return -1;
    }
    return reports[0][kRptResultStatus];
  }

  // The order of these members matters: the simulator runs on the clock and the host on the
  // simulator, and members are destroyed in reverse order.
  ManualClock clock_;
  Simulator sim_;
  std::unique_ptr<SimHost> host_;
};

TEST_F(SimDelivery, TheTagShowsTheImageAfterTheUpdateDelay) {
  MonoRaster picture{296, 128, std::vector<uint8_t>(296 * 128, 1)};
  // A black line in row 5 from x = 10 to 59, entries 1490 to 1539. The rest is white, so a shifted
  // or mirrored picture would not compare equal.
  for (int x = 10; x < 60; ++x) picture.white[static_cast<std::size_t>(5) * 296 + x] = 0;
  const TagGeometry geometry = GeometryOf(1);
  std::vector<uint8_t> frame(geometry.frame_size());
  PackFrame(picture, geometry, frame);

  EXPECT_TRUE(Deliver(2, 1, frame, 1500).empty()) << "nothing before the delay has passed";
  // One millisecond short of the delay nothing may have happened; the next one brings both the
  // result and the image.
  clock_.Advance(1499);
  EXPECT_TRUE(Reports().empty());
  EXPECT_TRUE(tag(1).image.empty());
  clock_.Advance(1);
  EXPECT_EQ(ResultStatus(2), 0);
  EXPECT_EQ(tag(1).image, frame);
  const MonoRaster shown = tag(1).Picture();
  EXPECT_EQ(shown.width, 296);
  EXPECT_EQ(shown.height, 128);
  EXPECT_EQ(shown.white, picture.white);
  EXPECT_TRUE(tag(0).image.empty());
  EXPECT_EQ(dongle().FindNode(2)->statistic, 1);
}

TEST_F(SimDelivery, CustomisedDataAndTheDelayBound) {
  const std::vector<uint8_t> data = {0xDE, 0xAD, 0xBE, 0xEF, 0x01};
  EXPECT_EQ(Deliver(1, 2, data, 0).size(), 1u) << "a zero delay delivers at once";
  EXPECT_EQ(tag(0).custom_data, data);
  // Data type 2 ends up in custom_data and leaves the image alone, whereas the test above sent
  // type 1 and found it in the image.
  EXPECT_TRUE(tag(0).image.empty());

  Deliver(1, 2, {7}, 0xFFFFFFFF);
  // The delay asked for is the largest 32-bit value, yet the data arrives exactly at
  // max_update_delay_ms.
  clock_.Advance(sim_.options().max_update_delay_ms - 1);
  EXPECT_TRUE(Reports().empty());
  clock_.Advance(1);
  EXPECT_EQ(ResultStatus(1), 0) << "a huge delay is cut to the bound";
  EXPECT_EQ(tag(0).custom_data, std::vector<uint8_t>{7});
}

TEST(SimDeliveryClock, TheDelayRunsAcrossTheTickWrap) {
  // The start lies 0x100 ticks before the wrap, so a delay of 0x200 falls due at tick 0x00000100.
  // That is numerically below the current tick, and a plain comparison of the two would deliver at
  // once.
  ManualClock clock(0xFFFFFF00u);
  Simulator sim(clock);
  sim.AttachDongle(0xCC01);
  sim.AddTagEverywhere(SimDefaultTagAddr(0), 1);
  SimHost host(sim, 0xCC01);
  ASSERT_TRUE(host.Send(EncodeAddNode(SimDefaultTagAddr(0), 1)));
  ASSERT_EQ(host.TakeAll().size(), 1u);
  ASSERT_TRUE(host.Send(EncodeDataUpdate(1, 2, 1)));
  ASSERT_EQ(host.TakeAll().size(), 1u);
  host.Write(kSimDataArea, {0x5A});
  ASSERT_TRUE(host.Send(EncodeUpdateDelay(0x200)));
  clock.Advance(0x1FF);  // tick 0x000000FF, past the wrap
  EXPECT_TRUE(host.TakeAll().empty());
  clock.Advance(1);
  EXPECT_EQ(host.TakeAll().size(), 1u);
  EXPECT_EQ(sim.FindTag(SimDefaultTagAddr(0))->custom_data, std::vector<uint8_t>{0x5A});
}

TEST_F(SimDelivery, OneDataRequestAtATime) {
  ASSERT_TRUE(host_->Send(EncodeDataUpdate(1, 2, 2)));
  // Node 3 has to wait: its request comes up after the delay command for node 1 has ended that
  // exchange.
  ASSERT_TRUE(host_->Send(EncodeDataUpdate(3, 2, 2)));
  std::vector<ReportFrame> reports = Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(Le16(reports[0], kRptReqNodeId), 1);
  host_->Write(Le16(reports[0], kRptReqAddress), {0x11, 0x11});
  ASSERT_TRUE(host_->Send(EncodeUpdateDelay(100)));
  reports = Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0][kRptCode], GW_RESU_RSP_DATA_REQ);
  EXPECT_EQ(Le16(reports[0], kRptReqNodeId), 3);
  // The first node's bytes were taken when its delay came, so the area can
  // be written for the next one.
  host_->Write(Le16(reports[0], kRptReqAddress), {0x33, 0x33});
  ASSERT_TRUE(host_->Send(EncodeUpdateDelay(100)));
  // The clock stood still between the two delay commands, so both deliveries fall due at the same
  // tick.
  clock_.Advance(100);
  EXPECT_EQ(Reports().size(), 2u);
  EXPECT_EQ(tag(0).custom_data, (std::vector<uint8_t>{0x11, 0x11}));
  EXPECT_EQ(tag(2).custom_data, (std::vector<uint8_t>{0x33, 0x33}));
}

TEST_F(SimDelivery, FailureHooks) {
  struct Case {
    const char* name;
    std::function<void(SimDongle&)> arm;
    uint16_t node_id;
    // The expected status of successive deliveries; the length of the list also sets how many are
    // made.
    std::vector<int> statuses;
  };
  const Case cases[] = {
      {"next two fail", [](SimDongle& d) { d.FailNextDeliveries(2); }, 1, {1, 1, 0, 0}},
      {"pattern of node 2",
       [](SimDongle& d) {
         // Used up one entry per delivery: fail, pass, fail, and after the end of the pattern
         // deliveries pass again.
         d.SetDeliveryPattern(2, {true, false, true});
       },
       2,
       {1, 0, 1, 0}},
      {"pattern of another node", [](SimDongle& d) { d.SetDeliveryPattern(2, {true}); }, 3, {0}},
      {"count of node 2", [](SimDongle& d) { d.FailNodeDeliveries(2, 2); }, 2, {1, 1, 0}},
      {"a new count replaces the old",
       [](SimDongle& d) {
         // Were the counts added up, the second delivery would fail as well; with the new count in
         // place it passes.
         d.FailNodeDeliveries(2, 999'999'999);
         d.FailNodeDeliveries(2, 1);
       },
       2,
       {1, 0}},
      {"certain failure", [](SimDongle& d) { d.SetFailureProbability(1.0); }, 3, {1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arm(dongle());
    std::vector<int> statuses;
    for (std::size_t i = 0; i < c.statuses.size(); ++i) {
      const std::vector<ReportFrame> after =
          Deliver(c.node_id, 2, {static_cast<uint8_t>(i + 1)}, 0);
      ASSERT_EQ(after.size(), 1u);
      EXPECT_EQ(after[0][kRptCode], GW_RESU_RSP_DATA_RESULT);
      statuses.push_back(after[0][kRptResultStatus]);
    }
    EXPECT_EQ(statuses, c.statuses);
    // A probability does not run out as a count does, so it is put back by hand.
    dongle().SetFailureProbability(0.0);
  }
  // Tag 2 is node 3. It got {1} in the case that armed another node; the last case then sent it 1,
  // 2 and 3, all failing.
  EXPECT_EQ(tag(2).custom_data, std::vector<uint8_t>{1}) << "failed deliveries change nothing";
}

TEST_F(SimDelivery, PurgeCancelsTheRequestInFlight) {
  ASSERT_TRUE(host_->Send(EncodeDataUpdate(1, 2, 1)));
  ASSERT_EQ(Reports().size(), 1u);
  ASSERT_TRUE(host_->Send(EncodePurgeData(1)));
  std::vector<ReportFrame> reports = Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0][kRptCode], GW_RESU_RSP_PURGE_DATA);
  // The host goes on as if the request still stood. With the request purged, the delay command
  // must lead to no result and no data, even long after.
  host_->Write(kSimDataArea, {0x55});
  ASSERT_TRUE(host_->Send(EncodeUpdateDelay(0)));
  clock_.Advance(1000);
  EXPECT_TRUE(Reports().empty());
  EXPECT_TRUE(tag(0).custom_data.empty());
}

TEST_F(SimDelivery, AnUnansweredDataRequestIsGivenUp) {
  ASSERT_TRUE(host_->Send(EncodeDataUpdate(1, 2, 1)));
  ASSERT_TRUE(host_->Send(EncodeDataUpdate(2, 2, 1)));
  // Not taken yet: a host busy elsewhere is waited for as long as it takes.
  clock_.Advance(60000);
  // Lets the simulator act on the late tick without the host reading, so the request would be
  // given up here if its timeout ran from the announcement.
  sim_.Step();
  std::vector<ReportFrame> reports = Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0][kRptCode], GW_RESU_RSP_DATA_REQ);
  // Taken but never answered with a delay.
  clock_.Advance(kSimDataRequestTimeoutMs - 1);
  EXPECT_TRUE(Reports().empty());
  clock_.Advance(1);
  reports = Reports();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0][kRptCode], GW_RESU_RSP_DATA_RESULT);
  EXPECT_EQ(reports[0][kRptResultStatus], kSimFailure);
  EXPECT_EQ(Le16(reports[0], kRptResultNodeId), 1);
  EXPECT_EQ(reports[1][kRptCode], GW_RESU_RSP_DATA_REQ);
  EXPECT_EQ(Le16(reports[1], kRptReqNodeId), 2) << "the next node is served";
}

// A node that is announced again while its request waits behind another
// node's keeps one place in the queue, with the newer announcement's data.
TEST_F(SimDelivery, ANewerAnnouncementReplacesTheWaitingOne) {
  ASSERT_TRUE(host_->Send(EncodeDataUpdate(1, 2, 1)));
  ASSERT_TRUE(host_->Send(EncodeDataUpdate(2, 2, 1)));
  ASSERT_TRUE(host_->Send(EncodeDataUpdate(3, 2, 1)));
  // Node 2 is already queued with one byte. This changes its size to three and keeps its place
  // ahead of node 3.
  ASSERT_TRUE(host_->Send(EncodeDataUpdate(2, 2, 3)));
  std::vector<ReportFrame> reports = Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(Le16(reports[0], kRptReqNodeId), 1);

  // Answers the waiting request with `bytes`; returns the next request's node
  // id, or 0 when none followed.
  auto answer = [&](const std::vector<uint8_t>& bytes) -> uint16_t {
    host_->Write(kSimDataArea, bytes);
    EXPECT_TRUE(host_->Send(EncodeUpdateDelay(0)));
    reports = Reports();
    // With a delay of 0 the data result arrives along with the next request; it is dropped so that
    // only requests are left to look at.
    std::erase_if(reports,
                  [](const ReportFrame& r) { return r[kRptCode] != GW_RESU_RSP_DATA_REQ; });
    return reports.empty() ? 0 : Le16(reports[0], kRptReqNodeId);
  };
  EXPECT_EQ(answer({0x41}), 2);
  // Three bytes answer the newer announcement; had the older size of one been kept, the tag would
  // hold a single 0x42.
  EXPECT_EQ(answer({0x42, 0x42, 0x42}), 3);
  EXPECT_EQ(answer({0x43}), 0);
  EXPECT_TRUE(reports.empty()) << "node 2 was served once";
  EXPECT_EQ(tag(1).custom_data, (std::vector<uint8_t>{0x42, 0x42, 0x42}));
}

TEST_F(SimDelivery, DataForANodeOutsideThePanFails) {
  // Node 0x40 was not admitted, so the failure comes at once, with no data request and no delay
  // command.
  ASSERT_TRUE(host_->Send(EncodeDataUpdate(0x40, 1, 4736)));
  EXPECT_EQ(ResultStatus(0x40), kSimFailure);
}

TEST_F(SimDelivery, NodesReportBatteryAndClockInTurn) {
  tag(0).battery_mv = 3000;
  tag(1).battery_mv = 2450;
  dongle().SetNodeDataPeriod(1000);
  clock_.Advance(999);
  EXPECT_TRUE(Reports().empty());
  clock_.Advance(1);  // tick 1000: 32K tick 0x8000
  std::vector<ReportFrame> first = Reports();
  ASSERT_EQ(first.size(), 2u);
  // Byte 1 counts the bytes after it: 6 and 12 give the 8 and 14 bytes compared here. Values are
  // little-endian, so 0xB8, 0x0B is 0x0BB8, or 3000 mV, and 0x00, 0x80 is 0x8000, the 32768 ticks
  // of one second.
  EXPECT_EQ((std::vector<uint8_t>(first[0].begin(), first[0].begin() + 8)),
            (std::vector<uint8_t>{GW_RESU_RSP_NODE_DATA, 6, 1, 0, 1, 2, 0xB8, 0x0B}));
  EXPECT_EQ(
      (std::vector<uint8_t>(first[1].begin(), first[1].begin() + 14)),
      (std::vector<uint8_t>{GW_RESU_RSP_NODE_DATA, 12, 1, 0, 4, 8, 0x00, 0x80, 0, 0, 0, 0, 0, 0}));
  clock_.Advance(1000);
  std::vector<ReportFrame> second = Reports();
  ASSERT_EQ(second.size(), 2u);
  // One node reports per period, so the second period belongs to node 2. A period of 0 below turns
  // the reports off.
  EXPECT_EQ(Le16(second[0], kRptReqNodeId), 2);
  EXPECT_EQ(Le16(second[0], kRptNodeDataValue), 2450);

  dongle().SetNodeDataPeriod(0);
  clock_.Advance(5000);
  EXPECT_TRUE(Reports().empty());
}

TEST_F(SimDelivery, NodeDataIsDroppedWhileNobodyReads) {
  dongle().SetNodeDataPeriod(10);
  // Steps without reading, so 1000 periods with two reports each run against a ring that is not
  // emptied.
  for (int i = 0; i < 1000; ++i) {
    clock_.Advance(10);
    sim_.Step();
  }
  // 15 frames fill the ring, 16 more wait inside; the rest were dropped.
  const std::vector<ReportFrame> waiting = Reports();
  // Reports are made in pairs, so up to two above the full count are accepted.
  EXPECT_LE(waiting.size(), 15u + 16u + 2u);
  EXPECT_GE(waiting.size(), 15u + 16u);
  clock_.Advance(10);
  EXPECT_EQ(Reports().size(), 2u) << "reports resume once the host reads again";
}

// Repeats the setup in real-time mode, where replies come after a simulated delay. The clock is
// still moved by hand, so the tests do not really wait.
class SimRealTime : public SimDelivery {
 protected:
  SimRealTime() : SimDelivery(SimOptions{SimMode::kRealTime, 7, 10000, false}) {
    clock_.Advance(5000);  // the admissions of the fixture come up meanwhile
    EXPECT_EQ(Reports().size(), 3u);
  }
  // Milliseconds until the next report, which is returned in `report`.
  uint32_t WaitForReport(ReportFrame& report) {
    // Looks before it advances, so a report already waiting gives 0, and steps by 1 ms, so the
    // count is the exact delay. If none comes, `report` stays as it was.
    for (uint32_t waited = 0; waited < 10000; ++waited) {
      if (std::optional<ReportFrame> taken = host_->Take()) {
        report = *taken;
        return waited;
      }
      clock_.Advance(1);
    }
    ADD_FAILURE() << "no report";
    return 0;
  }
};

TEST_F(SimRealTime, ParametersPromptRadioSlow) {
  ReportFrame report{};
  ASSERT_TRUE(host_->Send(EncodeSetChannel(5)));
  EXPECT_LE(WaitForReport(report), 5u) << "a parameter reply comes within a few ms";
  EXPECT_EQ(report[0], GW_CMD_SET_CHANNEL);

  ASSERT_TRUE(host_->Send(EncodeAddNode(SimDefaultTagAddr(0), 1)));
  const uint32_t waited = WaitForReport(report);
  EXPECT_EQ(report[kRptCode], GW_RESU_RSP_ADD_NODE);
  // An admission takes far longer than the 5 ms allowed for the parameter reply. The test accepts
  // a range here, not one exact delay.
  EXPECT_GE(waited, 50u);
  EXPECT_LE(waited, 300u);
}

}  // namespace
}  // namespace shelvane
