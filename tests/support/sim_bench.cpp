// The simulated shop that the benches of several test programs share.
#include "support/sim_bench.h"

#include <algorithm>
#include <vector>

#include "host/poll_cycle.h"

namespace shelvane {

SimBench::SimBench(const SimOptions& options)
    : sim(Simulator::MakeDefault(clock, options)), ctx{registry, *sim, log, clock, Settings{}} {}

void SimBench::Polls(int cycles) {
  for (int i = 0; i < cycles; ++i) {
    PollCycle(ctx);
    clock.Advance(20);
  }
}

bool SimBench::Logged(Pane pane, const std::string& line) const {
  const std::vector<std::string> lines = log.Lines(pane);
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

}  // namespace shelvane
