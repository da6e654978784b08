// A hostile dongle: every handle, byte count, ring descriptor, report frame and
// byte of memory the host reads comes from the fuzz input. Poll cycles run over
// a registry with gateways, joined and pending nodes and an open batch; after
// each cycle the registry must be sound and no wait may have outlasted the
// send bound.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "hardening/wait_watch.h"
#include "host/poll_cycle.h"
#include "link/context.h"
#include "support/registry_invariants.h"

namespace shelvane {
namespace {

constexpr uint32_t kSendBoundMs = 25;
constexpr int kMaxCycles = 48;
constexpr int kMaxNesting = 2;
constexpr uint16_t kUsbIds[] = {0xCC01, 0xCC02, 0xCC03};
constexpr uint16_t kStandbyUsbId = 0xCC09;

[[noreturn]] void Finding(const std::string& what) {
  std::fprintf(stderr, "dongle_fuzz: %s\n", what.c_str());
  std::abort();
}

class FuzzedDongle final : public UsbLibrary {
 public:
  explicit FuzzedDongle(FuzzedDataProvider& input) : input_(input) {}

  uint32_t usb_open(uint32_t usb_id) override {
    if (input_.remaining_bytes() == 0 || input_.ConsumeIntegral<uint8_t>() < 40) return 0;
    return 0x10000u | (usb_id & 0xFFFF);
  }

  uint32_t usb_read_mem(uint32_t handle, uint32_t address, uint8_t* buffer, uint32_t length,
                        uint32_t) override {
    const uint8_t shape = input_.ConsumeIntegral<uint8_t>();
    std::vector<uint8_t> bytes;
    if (address == kUsbIdAddress && (shape & 4) != 0 && handle != 0) {
      bytes = {static_cast<uint8_t>(handle), static_cast<uint8_t>(handle >> 8)};
    } else {
      bytes = input_.ConsumeBytes<uint8_t>(length);
    }
    bytes.resize(length, 0);
    // The whole length is written, as a real library would: a host buffer
    // shorter than the length it asks for is caught here.
    for (uint32_t i = 0; i < length; ++i) buffer[i] = bytes[i];
    switch (shape & 3) {
      case 2:
        return input_.ConsumeIntegralInRange<uint32_t>(0, length);
      case 3:
        return input_.ConsumeIntegral<uint32_t>();
      default:
        return length;
    }
  }

  uint32_t usb_write_mem(uint32_t, uint32_t, const uint8_t* buffer, uint32_t length,
                         uint32_t) override {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < length; ++i) sum += buffer[i];
    written_ += sum;
    return length;
  }

 private:
  FuzzedDataProvider& input_;
  uint32_t written_ = 0;
};

// Message boxes run the event loop: some of them run a nested poll cycle.
class NestingLog final : public OperatorLog {
 public:
  explicit NestingLog(FuzzedDataProvider& input) : input_(input) {}
  Context* ctx = nullptr;
  void AppendLine(Pane, std::string_view) override {}
  void SelectLastLine(Pane) override {}
  void WriteStdout(std::string_view) override {}
  void ShowMessage(std::string_view) override {
    if (ctx == nullptr || depth_ >= kMaxNesting || !input_.ConsumeBool()) return;
    ++depth_;
    PollCycle(*ctx);
    --depth_;
  }

 private:
  FuzzedDataProvider& input_;
  int depth_ = 0;
};

std::unique_ptr<NodeEntry> Node(uint16_t node_id, uint8_t addr_tail, uint8_t screen_type) {
  auto node = std::make_unique<NodeEntry>();
  node->ieee_addr = {addr_tail, 0x01, 0xFF, 0xEE, 0xDD, 0xCC, 0xBB, 0xAA};
  node->node_id = node_id;
  node->screen_type = screen_type;
  return node;
}

// The image banks cost more to draw than a whole run: one registry serves every
// input and is emptied before each.
Registry& ReusedRegistry() {
  static Registry registry;
  registry.gateway_tbl.clear();
  registry.adding_node_tbl.clear();
  registry.immigrating_node_tbl.clear();
  registry.node_stat_buf.fill(0);
  return registry;
}

void Populate(Registry& registry, FuzzedDataProvider& input, const CustomData& custom) {
  uint8_t tail = 0;
  for (int g = 0; g < 3; ++g) {
    auto gateway = std::make_unique<GatewayEntry>();
    gateway->gw_id = static_cast<uint16_t>(g + 1);
    gateway->pan_id = static_cast<uint16_t>(0x1230 + g);
    gateway->usb_id = kUsbIds[g];
    gateway->usb_handle = 0x10000u | kUsbIds[g];
    gateway->channel = static_cast<uint8_t>(g * 5);
    for (int n = 1; n <= 4 + g * 2; ++n) {
      const auto screen_type = static_cast<uint8_t>(n % 4);
      auto node = Node(static_cast<uint16_t>(n), tail++, screen_type);
      if (n % 2 == 0) {
        node->data_pending = 1;
        node->data_type = 1;
        node->data_len = ImageSize(screen_type);
        node->data = registry.image_bank.Frame(n % 4, screen_type);
        if (!node->data) node->data_pending = node->data_type = 0, node->data_len = 0;
      } else if (n % 3 == 0) {
        node->data_pending = 1;
        node->data_type = 2;
        node->data_len = static_cast<uint16_t>(custom->size());
        node->data = RefTo(custom);
      }
      gateway->node_tbl.push_back(std::move(node));
    }
    AppendGateway(registry, std::move(gateway));
  }
  for (int n = 0; n < 3; ++n) AppendAddingNode(registry, Node(0, tail++, 1));
  // A duplicate address: the first one is taken, the second waits.
  AppendAddingNode(registry, Node(0, static_cast<uint8_t>(tail - 1), 2));
  for (int n = 0; n < 2; ++n) AppendImmigratingNode(registry, Node(0x40, tail++, 1));
  registry.batch = {1, 5, 1, 1, 0};
  registry.auto_channel = input.ConsumeBool() ? 1 : 0;
  registry.second_usb_id = input.ConsumeBool() ? kStandbyUsbId : 0;
  registry.miss_count = input.ConsumeIntegralInRange<int32_t>(0, 5);
  registry.usb_lost = input.ConsumeBool() ? 1 : 0;
}

// One folder per fuzzing process for the failover's snapshot files.
std::string SnapshotDir() {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("shelvane_fuzz_" + std::to_string(getpid()));
  fs::create_directories(dir);
  return dir.string();
}

void Check(const Registry& registry, const WaitWatch& watch) {
  for (const std::string& fault : RegistryFaults(registry)) Finding(fault);
  // A give-up is noticed at the first tick at or past the bound.
  if (watch.longest_silence_ms() > kSendBoundMs + 1)
    Finding("silent for " + std::to_string(watch.longest_silence_ms()) + " ms");
}

}  // namespace
}  // namespace shelvane

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace shelvane;
  FuzzedDataProvider input(data, size);
  Registry& registry = ReusedRegistry();
  const CustomData custom = std::make_shared<const std::vector<uint8_t>>(
      input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange<size_t>(0, 40)));
  Populate(registry, input, custom);

  FuzzedDongle dongle(input);
  ManualClock manual(input.ConsumeIntegral<uint32_t>());
  WaitWatch watch;
  WatchedClock clock(manual, watch);
  WatchedUsb usb(dongle, watch);
  NestingLog nesting(input);
  WatchedLog log(nesting, watch);
  Context ctx{registry, usb, log, clock, Settings{}};
  ctx.settings.send_bound_ms = kSendBoundMs;
  ctx.settings.snapshot_dir = SnapshotDir();
  nesting.ctx = &ctx;

  for (int cycle = 0; cycle < kMaxCycles && input.remaining_bytes() > 0; ++cycle) {
    PollCycle(ctx);
    Check(registry, watch);
    manual.Advance(20);
  }
  return 0;
}
