// The millisecond tick and the waits that pace command runs. Waits sleep the
// thread; they handle no events and run no poll cycle.
#pragma once

#include <cstdint>
#include <vector>

#include "base/run_progress.h"

namespace shelvane {

class Clock {
 public:
  virtual ~Clock() = default;
  // Unsigned 32-bit millisecond tick; wraps like GetTickCount.
  virtual uint32_t GetTickCount() = 0;
  // Blocks for about `ms` milliseconds (at least 1 ms of tick on a manual clock).
  virtual void Sleep(uint32_t ms) = 0;
};

// Returns once GetTickCount() - start >= ms (unsigned arithmetic). With a
// progress, it sleeps in the slices that the progress asks for.
void WaitSince(Clock& clock, uint32_t start, uint32_t ms);
void WaitSince(Clock& clock, uint32_t start, uint32_t ms, RunProgress& progress);

// Wall-clock time from a monotonic source.
class SteadyClock final : public Clock {
 public:
  SteadyClock();
  uint32_t GetTickCount() override;
  void Sleep(uint32_t ms) override;

 private:
  int64_t origin_ms_;
};

// Time that moves only when told: Sleep advances it at once and records the
// request, so pacing is exact and instant in tests and in the headless runner.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(uint32_t start = 0) : now_(start) {}
  uint32_t GetTickCount() override { return now_; }
  void Sleep(uint32_t ms) override;
  void Advance(uint32_t ms) { now_ += ms; }
  // Every Sleep request, in order.
  const std::vector<uint32_t>& sleeps() const { return sleeps_; }
  void ClearSleeps() { sleeps_.clear(); }

 private:
  uint32_t now_;
  std::vector<uint32_t> sleeps_;
};

}  // namespace shelvane
