// The built-in gateway simulator: dongles with their 64 KiB memory and the
// gateway firmware behind the two rings, offered as an ordinary UsbLibrary.
// The firmware runs lazily inside each usb_* call, on the clock it was given.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "base/operator_log.h"
#include "base/text.h"
#include "link/clock.h"
#include "link/command_frames.h"
#include "link/usb_library.h"
#include "link/usb_transfer.h"
#include "registry/image_bank.h"
#include "reports/report_frame.h"

namespace shelvane {

// Areas that the firmware names in its reports.
inline constexpr uint16_t kSimDataArea = 0x9000;  // node data, up to kSimDataAreaSize
inline constexpr uint32_t kSimDataAreaSize = 0x4000;
inline constexpr uint16_t kSimSnapshotArea = 0xD000;   // 4096-byte PAN snapshot
inline constexpr uint16_t kSimStatisticArea = 0xE000;  // one byte per node id
inline constexpr uint32_t kSimStatisticAreaSize = 0x2000;

// How long a data request that the host has taken may go unanswered before
// the firmware gives the delivery up as failed and serves the next node.
inline constexpr uint32_t kSimDataRequestTimeoutMs = 5000;

// Frames of each kind that a dongle's history keeps at least; it holds at
// most twice as many.
inline constexpr std::size_t kSimHistoryFrames = 256;

// Status byte of a refused command or a failed delivery.
inline constexpr uint8_t kSimFailure = 1;

enum class SimMode : uint8_t {
  kDeterministic,  // no delays beyond the update delay the host asks for
  kRealTime,       // radio-like delays; parameter replies within a few ms
};

struct SimOptions {
  SimMode mode = SimMode::kDeterministic;
  uint32_t seed = 1;
  // Longest update delay that the firmware honours before a delivery.
  uint32_t max_update_delay_ms = 10000;
  // Keep every usb_* call in transfers().
  bool record_transfers = false;
  // Dongles of MakeDefault: CC01, CC02 and on upward.
  int dongles = 2;
};

struct RingGeometry {
  uint16_t downstream_base = 0x8100;
  uint8_t downstream_entry_size = 16;
  uint8_t downstream_depth = 8;
  uint16_t upstream_base = 0x8200;
  uint8_t upstream_entry_size = 32;
  uint8_t upstream_depth = 16;
};

struct SimNode {
  uint16_t node_id = 0;
  IeeeAddr ieee_addr{};
  uint8_t screen_type = 0;
  uint8_t statistic = 0;  // deliveries that succeeded, saturating at 255
  bool operator==(const SimNode&) const = default;
};

struct SimPan {
  uint16_t pan_id = 0;
  uint16_t gw_id = 0;
  uint8_t channel = 0;
  uint8_t reserved = 0;
  std::vector<SimNode> nodes;
  bool operator==(const SimPan&) const = default;
};

// Reads a 4096-byte PAN snapshot (big-endian header, little-endian rows).
// Empty when the header or the announced rows do not fit in `bytes`, or the
// count exceeds the rows a snapshot can hold. Never reads outside `bytes`.
std::optional<SimPan> ParsePanSnapshot(std::span<const uint8_t> bytes);

// A tag in the shop: what it shows, its battery and its clock.
struct SimTag {
  IeeeAddr ieee_addr{};
  uint8_t screen_type = 1;
  uint16_t battery_mv = 3000;
  std::vector<uint8_t> image;         // last image frame received
  std::vector<uint8_t> custom_data;   // last customised data received
  uint32_t update_moment_32k = 0;     // 32K tick of the last delivery
  int deliveries = 0;                 // successful deliveries of either kind
  bool everywhere = false;            // in range of every dongle
  std::vector<uint16_t> in_range_of;  // USB IDs of the dongles that reach it
  // The last image as a picture of the tag's own size.
  MonoRaster Picture() const;
};

class Simulator;

class SimDongle {
 public:
  SimDongle(Simulator& sim, uint16_t usb_id, const RingGeometry& geometry, uint32_t handle);

  uint16_t usb_id() const { return usb_id_; }
  bool attached() const { return attached_; }
  uint32_t handle() const { return handle_; }
  const SimPan& pan() const { return pan_; }
  const SimNode* FindNode(uint16_t node_id) const;
  void SetNodeStatistic(uint16_t node_id, uint8_t value);

  // Direct memory access for tests; out-of-range bytes are skipped or zero.
  std::span<const uint8_t> memory() const { return memory_; }
  void WriteMemory(uint16_t address, std::span<const uint8_t> bytes);
  std::vector<uint8_t> ReadMemory(uint16_t address, uint32_t length) const;

  // The latest command frames consumed from the downstream ring, in order,
  // and the latest frames placed into the upstream ring (injected ones
  // included): at least the last kSimHistoryFrames of each, so that a day of
  // traffic costs no more memory than a minute. The counts are of all frames.
  const std::vector<CommandFrame>& commands() const { return commands_; }
  const std::vector<ReportFrame>& reports() const { return reports_; }
  uint64_t command_count() const { return command_count_; }
  uint64_t report_count() const { return report_count_; }

  // Fault hooks.
  void RefuseNextParameters(int count);                 // the next parameter commands
  void RefuseParameter(CommandCode code, bool refuse);  // every command of a code
  void FailNextDeliveries(int count);
  // Outcomes of the next deliveries to a node, true meaning failure; once used
  // up, deliveries to that node succeed again.
  void SetDeliveryPattern(uint16_t node_id, std::vector<bool> failures);
  // The next `count` deliveries to the node fail; kept as a number.
  void FailNodeDeliveries(uint16_t node_id, uint64_t count);
  void SetFailureProbability(double probability);  // drawn from the seeded source
  // Places a frame straight into the upstream ring; false when it is full.
  bool InjectReport(const ReportFrame& frame);
  void StallUpstream(bool stall);       // firmware stops producing reports
  void StallDownstream(bool stall);     // firmware stops consuming commands
  void ReportUsbIdAs(uint16_t usb_id);  // the ID written at 0x7E
  // Every `period_ms`, the next node of the PAN in turn reports its battery
  // (kind 1) and its clock (kind 4). 0 turns the reports off.
  void SetNodeDataPeriod(uint32_t period_ms);

  // Runs whatever is due at `now`: consumes commands, fires timed events and
  // moves ready reports into the upstream ring while it has room.
  void RunDue(uint32_t now);

 private:
  friend class Simulator;
  struct Outgoing {
    uint32_t due;
    uint64_t seq;
    ReportFrame frame;
  };
  struct DataRequest {
    uint16_t node_id;
    uint8_t data_type;
    uint16_t data_len;
  };
  // Outcomes of a node's next deliveries, as runs of equal outcomes.
  struct OutcomeRun {
    bool fails;
    uint64_t count;
  };
  struct Delivery {
    uint32_t due;
    uint64_t seq;
    DataRequest request;
    std::vector<uint8_t> bytes;
  };

  void ConsumeCommands(uint32_t now);
  void HandleCommand(const CommandFrame& frame, uint32_t now);
  void HandleParameter(const CommandFrame& frame, uint32_t now);
  void HandleAddNode(const CommandFrame& frame, uint32_t now);
  void HandleRemoveNode(const CommandFrame& frame, uint32_t now);
  void HandleImmigrateNode(const CommandFrame& frame, uint32_t now);
  void HandleDataUpdate(const CommandFrame& frame, uint32_t now);
  void HandlePurgeData(const CommandFrame& frame, uint32_t now);
  void HandleUpdateDelay(const CommandFrame& frame, uint32_t now);
  void HandleNodeStatistic(uint32_t now);
  void HandleRecoverPanData(uint32_t now);
  void IssueNextDataRequest(uint32_t now);
  void WatchDataRequest(uint32_t now);
  void FireDeliveries(uint32_t now);
  void ProduceNodeData(uint32_t now);
  void FlushReports(uint32_t now);
  bool PlaceReport(const ReportFrame& frame);
  void Queue(const ReportFrame& frame, uint32_t due);
  uint32_t RadioDue(uint32_t now, uint32_t min_ms, uint32_t max_ms);
  bool DeliveryFails(uint16_t node_id);
  uint16_t AdmitNode(const IeeeAddr& addr, uint8_t screen_type);
  SimNode* FindMutableNode(uint16_t node_id);

  Simulator& sim_;
  uint16_t usb_id_;
  uint32_t handle_;
  bool attached_ = true;
  std::vector<uint8_t> memory_;
  SimPan pan_;
  std::vector<CommandFrame> commands_;
  std::vector<ReportFrame> reports_;
  uint64_t command_count_ = 0;
  uint64_t report_count_ = 0;
  std::vector<Outgoing> outgoing_;
  std::deque<DataRequest> data_requests_;
  std::optional<DataRequest> outstanding_request_;
  bool outstanding_purged_ = false;
  // The upstream slot of the data request, until the host takes it.
  std::optional<uint8_t> request_slot_;
  std::optional<uint32_t> request_taken_at_;
  std::vector<Delivery> deliveries_;
  uint32_t radio_free_at_ = 0;
  int refuse_next_parameters_ = 0;
  std::vector<uint8_t> refused_codes_;
  int fail_next_deliveries_ = 0;
  std::vector<std::pair<uint16_t, std::deque<OutcomeRun>>> delivery_patterns_;
  double failure_probability_ = 0.0;
  bool stall_upstream_ = false;
  bool stall_downstream_ = false;
  uint32_t node_data_period_ms_ = 0;
  uint32_t node_data_last_ = 0;
  std::size_t node_data_next_ = 0;
};

class Simulator final : public UsbLibrary {
 public:
  Simulator(Clock& clock, SimOptions options = {});
  ~Simulator() override;

  // Dongles CC01 and CC02 (or as many as options.dongles, CC01 upward) and
  // 36 tags of screen type 1, addresses aabbccddeeff0001 upward, in range of
  // every dongle.
  static std::unique_ptr<Simulator> MakeDefault(Clock& clock, SimMode mode);
  static std::unique_ptr<Simulator> MakeDefault(Clock& clock, const SimOptions& options);

  // A new dongle, or the existing one with this ID attached again.
  SimDongle& AttachDongle(uint16_t usb_id, const RingGeometry& geometry = {});
  // Unplugs the dongle: usb_open answers 0 and its handle transfers nothing.
  // The dongle keeps its memory and PAN, as one that was briefly unplugged.
  void Detach(uint16_t usb_id);
  void Reattach(uint16_t usb_id);
  SimDongle* FindDongle(uint16_t usb_id);

  // A tag within reach of one dongle, or of all; a tag already known gains
  // that reach. Tags in reach of no dongle answer admissions with a failure.
  SimTag& AddTag(uint16_t usb_id, const IeeeAddr& ieee_addr, uint8_t screen_type);
  SimTag& AddTagEverywhere(const IeeeAddr& ieee_addr, uint8_t screen_type);
  void RemoveTagFromRange(const IeeeAddr& ieee_addr, uint16_t usb_id);
  SimTag* FindTag(const IeeeAddr& ieee_addr);
  bool InRange(const SimTag& tag, uint16_t usb_id) const;
  // Every dongle and every tag, in the order they were made.
  const std::vector<std::unique_ptr<SimDongle>>& dongles() const { return dongles_; }
  const std::vector<std::unique_ptr<SimTag>>& tags() const { return tags_; }

  bool InjectReport(uint16_t usb_id, const ReportFrame& frame);

  // Runs every attached dongle's due work at the clock's tick.
  void Step();

  const std::vector<UsbTransfer>& transfers() const { return transfers_; }
  void ClearTransfers() { transfers_.clear(); }
  const SimOptions& options() const { return options_; }
  Clock& clock() { return clock_; }
  // Next value of the seeded source.
  uint32_t NextRandom();
  uint64_t NextSequence() { return ++sequence_; }

  uint32_t usb_open(uint32_t usb_id) override;
  uint32_t usb_read_mem(uint32_t handle, uint32_t address, uint8_t* buffer, uint32_t length,
                        uint32_t mode) override;
  uint32_t usb_write_mem(uint32_t handle, uint32_t address, const uint8_t* buffer, uint32_t length,
                         uint32_t mode) override;

 private:
  SimDongle* ByHandle(uint32_t handle);
  void Record(UsbTransfer transfer);
  // A read or a write, with the `count` bytes it moved.
  void RecordData(UsbCall call, uint32_t handle, uint32_t address, uint32_t length, uint32_t mode,
                  const uint8_t* buffer, uint32_t count);
  SimTag& TagOrNew(const IeeeAddr& ieee_addr, uint8_t screen_type);
  // The step around a transfer: every dongle once the clock has moved on
  // since the last step, else only the dongle addressed, since the others'
  // memory and time are as they were.
  void StepFor(SimDongle* addressed);

  Clock& clock_;
  SimOptions options_;
  uint64_t random_state_;
  uint64_t sequence_ = 0;
  uint32_t next_handle_ = 1;
  std::optional<uint32_t> last_step_;  // tick of the last step of every dongle
  std::vector<std::unique_ptr<SimDongle>> dongles_;
  std::vector<std::unique_ptr<SimTag>> tags_;
  std::vector<UsbTransfer> transfers_;
};

// "aabbccddeeff0001" + k as an address, least significant byte first.
IeeeAddr SimDefaultTagAddr(int k);
inline constexpr int kSimDefaultTags = 36;
inline constexpr uint16_t kSimPrimaryUsbId = 0xCC01;
inline constexpr uint16_t kSimStandbyUsbId = 0xCC02;

}  // namespace shelvane
