// The manual clock's exact time and the waits on the tick, across its wrap.
#include "link/clock.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace shelvane {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Sleep(0) still moves the tick by 1, from 10 to 11, so a loop that polls with it comes to an end.
// The record keeps the request of 0 and not the step of 1, and Advance leaves no entry.
TEST(ManualClock, SleepAdvancesByTheRequestButAtLeastOne) {
  ManualClock clock(10);
  clock.Sleep(0);
  EXPECT_EQ(clock.GetTickCount(), 11u);
  clock.Sleep(150);
  EXPECT_EQ(clock.GetTickCount(), 161u);
  clock.Advance(39);
  EXPECT_EQ(clock.GetTickCount(), 200u);
  EXPECT_THAT(clock.sleeps(), ElementsAre(0u, 150u));
  clock.ClearSleeps();
  EXPECT_THAT(clock.sleeps(), IsEmpty());
}

TEST(WaitSince, EndsOnceTheIntervalHasPassed) {
  struct Case {
    const char* name;
    uint32_t now;
    uint32_t start;
    uint32_t ms;
    uint32_t end;
  };
  // In the last case 0x5 - 0xFFFFFFF0 is 0x15 in unsigned arithmetic, so 0x20 - 0x15 = 11 ticks
  // remain and the wait ends at 0x10. The zero interval must not sleep at all, since even Sleep(0)
  // would move the tick to 6.
  const Case cases[] = {
      {"waits the whole interval", 1000, 1000, 150, 1150},
      {"counts from the start, not from now", 1100, 1000, 150, 1150},
      {"already past", 1200, 1000, 150, 1200},
      {"zero interval", 5, 5, 0, 5},
      {"across the wrap", 0xFFFFFFF0u, 0xFFFFFFF0u, 0x20, 0x10},
      {"started before the wrap, now after it", 0x5, 0xFFFFFFF0u, 0x20, 0x10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ManualClock clock(c.now);
    WaitSince(clock, c.start, c.ms);
    EXPECT_EQ(clock.GetTickCount(), c.end);
  }
}

TEST(WaitSince, SleepsInsteadOfSpinning) {
  ManualClock clock(0);
  WaitSince(clock, 0, 300);
  // One request covers the rest of the interval.
  EXPECT_THAT(clock.sleeps(), ElementsAre(300u));
}

TEST(SteadyClock, SleepLetsTheTickMoveOn) {
  SteadyClock clock;
  const uint32_t before = clock.GetTickCount();
  clock.Sleep(3);
  // The unsigned difference stays right if the tick wraps between the two readings.
  EXPECT_GE(clock.GetTickCount() - before, 3u);
}

}  // namespace
}  // namespace shelvane
