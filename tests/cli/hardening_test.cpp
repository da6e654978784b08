// The runner against bad sources, bad outputs and simulator verbs that ask
// for much: each is refused or kept small, with the reason said.
#include <gtest/gtest.h>

#include <cstdint>

#include "../support/heap_bytes.h"
#include "cli_harness.h"

namespace shelvane {
namespace {

TEST_F(RunnerTest, AHugeNodeFailureCountIsKeptAsANumber) {
  const auto before = static_cast<int64_t>(LiveHeapBytes());
  Run("sim-fail-node node=1 count=999999999\n");
  const auto grown = static_cast<int64_t>(LiveHeapBytes()) - before;
  EXPECT_LT(grown, 1 << 20);
}

}  // namespace
}  // namespace shelvane
