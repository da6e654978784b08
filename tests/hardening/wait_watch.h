// Watches host code for silent waits: clock time spent sleeping while the host
// neither moves a ring index nor says anything to the operator. A host that
// keeps its bounds is never silent for longer than the send bound.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string_view>

#include "base/operator_log.h"
#include "base/text.h"
#include "link/clock.h"
#include "link/dongle_map.h"
#include "link/usb_library.h"
#include "support/forwarding_usb.h"

namespace shelvane {

class WaitWatch {
 public:
  void Slept(uint32_t ms) {
    silence_ms_ += ms;
    longest_ms_ = std::max(longest_ms_, silence_ms_);
  }
  void Progress() { silence_ms_ = 0; }
  uint32_t longest_silence_ms() const { return longest_ms_; }
  void Reset() { silence_ms_ = longest_ms_ = 0; }

 private:
  uint32_t silence_ms_ = 0;
  uint32_t longest_ms_ = 0;
};

class WatchedClock final : public Clock {
 public:
  WatchedClock(Clock& inner, WaitWatch& watch) : inner_(inner), watch_(watch) {}
  uint32_t GetTickCount() override { return inner_.GetTickCount(); }
  void Sleep(uint32_t ms) override {
    const uint32_t before = inner_.GetTickCount();
    inner_.Sleep(ms);
    watch_.Slept(inner_.GetTickCount() - before);
  }

 private:
  Clock& inner_;
  WaitWatch& watch_;
};

// Forwards every call; the hook runs before each one with the number of calls
// made so far, so that a test can unplug a dongle at any step.
class WatchedUsb final : public ForwardingUsb {
 public:
  WatchedUsb(UsbLibrary& inner, WaitWatch& watch) : ForwardingUsb(inner), watch_(watch) {}
  std::function<void(uint64_t)> before_call;
  uint64_t calls() const { return calls_; }

 private:
  void BeforeCall() override {
    if (before_call) before_call(calls_);
    ++calls_;
  }
  void AfterWrite(uint32_t address, uint32_t length) override {
    // Moving an index is the host's progress on a ring.
    if (length == 1 && (address == kDownstreamWriteIndex || address == kUpstreamReadIndex))
      watch_.Progress();
  }
  WaitWatch& watch_;
  uint64_t calls_ = 0;
};

class WatchedLog final : public OperatorLog {
 public:
  WatchedLog(OperatorLog& inner, WaitWatch& watch) : inner_(inner), watch_(watch) {}
  void AppendLine(Pane pane, std::string_view text) override {
    watch_.Progress();
    inner_.AppendLine(pane, text);
  }
  void SelectLastLine(Pane pane) override { inner_.SelectLastLine(pane); }
  void ShowMessage(std::string_view text) override {
    watch_.Progress();
    inner_.ShowMessage(text);
  }
  void WriteStdout(std::string_view line) override {
    watch_.Progress();
    inner_.WriteStdout(line);
  }

 private:
  OperatorLog& inner_;
  WaitWatch& watch_;
};

}  // namespace shelvane
