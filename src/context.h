// What every logic function reaches: the registry and the platform services.
#pragma once

#include <cstdint>
#include <string>

#include "link/clock.h"
#include "link/usb_library.h"
#include "registry/registry.h"
#include "ui/operator_log.h"

namespace shelvane {

struct Settings {
  // Folder of the PAN snapshot files; empty means the platform default.
  std::string snapshot_dir;
  // How long a sender waits for room in the downstream ring, and a parameter
  // command for its reply, before it gives up.
  uint32_t send_bound_ms = 2000;
  // Failures of one node in one batch after which it is given up instead of
  // retried again; 0 retries without end.
  int32_t give_up_after_failures = 20;
};

struct Context {
  Registry& registry;
  UsbLibrary& usb;
  OperatorLog& log;
  Clock& clock;
  Settings settings;
};

}  // namespace shelvane
