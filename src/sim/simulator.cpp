// The simulator as a USB library: dongles by USB ID and handle, the tags in
// the shop, and the transfer log of every call the host makes.
#include "sim/simulator.h"

#include <algorithm>

#include "link/dongle_map.h"

namespace shelvane {
namespace {

// The bytes of a transfer that lie in dongle memory: none for a handle that
// no attached dongle has, or for no buffer.
uint32_t BytesInMemory(const SimDongle* dongle, uint32_t address, uint32_t length,
                       const uint8_t* buffer) {
  // The address test must precede the subtraction below, which would wrap for an address past the
  // end. A length that runs over the end is cut: in 64 KiB, address 0xFFF0 with length 32 gives
  // 16.
  if (dongle == nullptr || address >= kDongleMemorySize || buffer == nullptr) return 0;
  return std::min<uint32_t>(length, kDongleMemorySize - address);
}

}  // namespace

MonoRaster SimTag::Picture() const {
  return UnpackFrame(image, GeometryOf(screen_type));
}

IeeeAddr SimDefaultTagAddr(int k) {
  const uint64_t value = 0xaabbccddeeff0001ULL + static_cast<uint64_t>(k);
  IeeeAddr addr{};
  // The lowest byte comes first, so k = 0 gives 01 00 ff ee dd cc bb aa, and k = 35 differs only
  // in its first byte, 0x24.
  for (std::size_t i = 0; i < addr.size(); ++i) addr[i] = static_cast<uint8_t>(value >> (8 * i));
  return addr;
}

Simulator::Simulator(Clock& clock, SimOptions options)
    : clock_(clock), options_(options), random_state_(options.seed) {}

Simulator::~Simulator() = default;

std::unique_ptr<Simulator> Simulator::MakeDefault(Clock& clock, SimMode mode) {
  SimOptions options;
  options.mode = mode;
  return MakeDefault(clock, options);
}

std::unique_ptr<Simulator> Simulator::MakeDefault(Clock& clock, const SimOptions& options) {
  const SimMode mode = options.mode;
  auto sim = std::make_unique<Simulator>(clock, options);
  for (int i = 0; i < options.dongles; ++i) {
    SimDongle& dongle = sim->AttachDongle(static_cast<uint16_t>(kSimPrimaryUsbId + i));
    // In deterministic mode the period stays 0, so no dongle sends node data on its own.
    if (mode == SimMode::kRealTime) dongle.SetNodeDataPeriod(10000);
  }
  for (int k = 0; k < kSimDefaultTags; ++k) sim->AddTagEverywhere(SimDefaultTagAddr(k), 1);
  return sim;
}

// An ID that is already known keeps its dongle and that dongle's ring geometry; the geometry
// passed in is then ignored. Dongles are held by pointer, so a returned reference survives later
// growth of the list.
SimDongle& Simulator::AttachDongle(uint16_t usb_id, const RingGeometry& geometry) {
  if (SimDongle* existing = FindDongle(usb_id)) {
    Reattach(usb_id);
    return *existing;
  }
  dongles_.push_back(std::make_unique<SimDongle>(*this, usb_id, geometry, next_handle_++));
  return *dongles_.back();
}

void Simulator::Detach(uint16_t usb_id) {
  // The old handle stays in the field, but ByHandle matches attached dongles only, so transfers on
  // it move nothing.
  if (SimDongle* dongle = FindDongle(usb_id)) dongle->attached_ = false;
}

// A plugged-in dongle gets a fresh handle; the one from before is dead.
void Simulator::Reattach(uint16_t usb_id) {
  SimDongle* dongle = FindDongle(usb_id);
  // A dongle that is still attached keeps its handle, so attaching it twice does not cut off a
  // host that has it open.
  if (dongle == nullptr || dongle->attached_) return;
  dongle->attached_ = true;
  dongle->handle_ = next_handle_++;
}

// Finds detached dongles too; a caller that needs a live one must check attached() itself.
SimDongle* Simulator::FindDongle(uint16_t usb_id) {
  for (const auto& dongle : dongles_) {
    if (dongle->usb_id() == usb_id) return dongle.get();
  }
  return nullptr;
}

// A tag already in the shop keeps its screen type.
SimTag& Simulator::TagOrNew(const IeeeAddr& ieee_addr, uint8_t screen_type) {
  if (SimTag* tag = FindTag(ieee_addr)) return *tag;
  tags_.push_back(std::make_unique<SimTag>());
  SimTag& tag = *tags_.back();
  tag.ieee_addr = ieee_addr;
  tag.screen_type = screen_type;
  return tag;
}

SimTag& Simulator::AddTag(uint16_t usb_id, const IeeeAddr& ieee_addr, uint8_t screen_type) {
  SimTag& tag = TagOrNew(ieee_addr, screen_type);
  // The test keeps an ID from being listed twice, and adds nothing for a tag that is in range
  // everywhere.
  if (!InRange(tag, usb_id)) tag.in_range_of.push_back(usb_id);
  return tag;
}

SimTag& Simulator::AddTagEverywhere(const IeeeAddr& ieee_addr, uint8_t screen_type) {
  SimTag& tag = TagOrNew(ieee_addr, screen_type);
  tag.everywhere = true;
  return tag;
}

void Simulator::RemoveTagFromRange(const IeeeAddr& ieee_addr, uint16_t usb_id) {
  if (SimTag* tag = FindTag(ieee_addr)) {
    std::erase(tag->in_range_of, usb_id);
    // One dongle cannot be left out of "everywhere", so the flag is replaced by a list of the
    // others: with CC01 and CC02, removing CC02 leaves CC01. A dongle made later is then out of
    // reach until AddTag names it.
    if (tag->everywhere) {
      tag->everywhere = false;
      for (const auto& dongle : dongles_) {
        if (dongle->usb_id() != usb_id) tag->in_range_of.push_back(dongle->usb_id());
      }
    }
  }
}

SimTag* Simulator::FindTag(const IeeeAddr& ieee_addr) {
  for (const auto& tag : tags_) {
    if (tag->ieee_addr == ieee_addr) return tag.get();
  }
  return nullptr;
}

bool Simulator::InRange(const SimTag& tag, uint16_t usb_id) const {
  return tag.everywhere ||
         std::find(tag.in_range_of.begin(), tag.in_range_of.end(), usb_id) != tag.in_range_of.end();
}

bool Simulator::InjectReport(uint16_t usb_id, const ReportFrame& frame) {
  SimDongle* dongle = FindDongle(usb_id);
  return dongle != nullptr && dongle->InjectReport(frame);
}

void Simulator::Step() {
  const uint32_t now = clock_.GetTickCount();
  last_step_ = now;
  for (const auto& dongle : dongles_) {
    if (dongle->attached()) dongle->RunDue(now);
  }
}

void Simulator::StepFor(SimDongle* addressed) {
  const uint32_t now = clock_.GetTickCount();
  // last_step_ is empty until the first step and so differs from any tick, which makes the first
  // call run every dongle. After that, a second call at the same tick runs the addressed one
  // alone, or nothing when there is none.
  if (last_step_ != now) {
    Step();
  } else if (addressed != nullptr && addressed->attached()) {
    addressed->RunDue(now);
  }
}

// SplitMix64: the same seed gives the same draws on every platform.
uint32_t Simulator::NextRandom() {
  // Only this running sum is kept as state; the lines below mix a copy of it. Since all dongles
  // share the one source, an added draw shifts every later one.
  uint64_t z = (random_state_ += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return static_cast<uint32_t>((z ^ (z >> 31)) >> 32);
}

// Handles are counted from 1, so the 0 that a failed usb_open returns matches no dongle.
SimDongle* Simulator::ByHandle(uint32_t handle) {
  for (const auto& dongle : dongles_) {
    if (dongle->attached() && dongle->handle() == handle) return dongle.get();
  }
  return nullptr;
}

void Simulator::Record(UsbTransfer transfer) {
  if (!options_.record_transfers) return;
  // The tick is stamped here, so callers leave it out of what they pass.
  transfer.tick = clock_.GetTickCount();
  transfers_.push_back(std::move(transfer));
}

void Simulator::RecordData(UsbCall call, uint32_t handle, uint32_t address, uint32_t length,
                           uint32_t mode, const uint8_t* buffer, uint32_t count) {
  // Record tests this as well, but only after the bytes would have been copied; testing here saves
  // that copy when the log is off.
  if (!options_.record_transfers) return;
  Record(
      {call, handle, address, length, count, mode, std::vector<uint8_t>(buffer, buffer + count)});
}

uint32_t Simulator::usb_open(uint32_t usb_id) {
  // Only the low 16 bits select the dongle, while the log keeps the ID as passed. In the log entry
  // the ID stands in the handle's place and the resulting handle in the count's.
  SimDongle* dongle = FindDongle(static_cast<uint16_t>(usb_id & 0xFFFF));
  StepFor(dongle);
  const uint32_t handle = dongle != nullptr && dongle->attached() ? dongle->handle() : 0;
  Record({UsbCall::kOpen, usb_id, 0, 0, handle, 0, {}});
  return handle;
}

uint32_t Simulator::usb_read_mem(uint32_t handle, uint32_t address, uint8_t* buffer,
                                 uint32_t length, uint32_t mode) {
  SimDongle* dongle = ByHandle(handle);
  // Due work runs before the copy, so reports that are ready by now are in memory when the host
  // reads it.
  StepFor(dongle);
  const uint32_t count = BytesInMemory(dongle, address, length, buffer);
  if (count > 0) std::copy_n(dongle->memory_.begin() + address, count, buffer);
  RecordData(UsbCall::kRead, handle, address, length, mode, buffer, count);
  return count;
}

uint32_t Simulator::usb_write_mem(uint32_t handle, uint32_t address, const uint8_t* buffer,
                                  uint32_t length, uint32_t mode) {
  SimDongle* dongle = ByHandle(handle);
  // Work already due runs against memory as it was before this write; the second step below then
  // sees the new bytes.
  StepFor(dongle);
  const uint32_t count = BytesInMemory(dongle, address, length, buffer);
  if (count > 0) std::copy_n(buffer, count, dongle->memory_.begin() + address);
  RecordData(UsbCall::kWrite, handle, address, length, mode, buffer, count);
  // A new write index is taken up at once.
  StepFor(dongle);
  return count;
}

}  // namespace shelvane
