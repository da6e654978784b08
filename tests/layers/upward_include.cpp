// Must not compile: the registry layer reaching up into the link layer.
#include "link/mailbox.h"

int LayerProbeUpward() {
  return 0;
}
