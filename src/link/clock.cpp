// The millisecond tick and the sleeping waits.
#include "link/clock.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace shelvane {

void WaitSince(Clock& clock, uint32_t start, uint32_t ms) {
  WaitSince(clock, start, ms, NoRunProgress());
}

void WaitSince(Clock& clock, uint32_t start, uint32_t ms, RunProgress& progress) {
  for (;;) {
    const uint32_t elapsed = clock.GetTickCount() - start;
    if (elapsed >= ms) return;
    const uint32_t remaining = ms - elapsed;
    clock.Sleep(std::clamp<uint32_t>(progress.WaitSlice(remaining), 1, remaining));
  }
}

namespace {

int64_t SteadyMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

SteadyClock::SteadyClock() : origin_ms_(SteadyMilliseconds()) {}

uint32_t SteadyClock::GetTickCount() {
  // The cut to 32 bits gives the wrap of GetTickCount.
  return static_cast<uint32_t>(SteadyMilliseconds() - origin_ms_);
}

void SteadyClock::Sleep(uint32_t ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void ManualClock::Sleep(uint32_t ms) {
  sleeps_.push_back(ms);
  // A request of 0 still moves the tick, so a wait on this clock always ends.
  now_ += std::max<uint32_t>(ms, 1);
}

}  // namespace shelvane
