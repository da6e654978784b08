// Compiles: the registry layer includes its own headers and those below.
#include "base/text.h"
#include "registry/registry.h"

int LayerProbeOwn() {
  return shelvane::Registry{}.gateway_tbl_len();
}
