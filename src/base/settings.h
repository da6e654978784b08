// The settings that a program sets once at start-up and the logic reads.
#pragma once

#include <cstdint>
#include <string>

namespace shelvane {

struct Settings {
  // Folder of the PAN snapshot files (UTF-8); empty means the platform default.
  std::string snapshot_dir;
  // How long a sender waits for room in the downstream ring, and a parameter
  // command for its reply, before it gives up.
  uint32_t send_bound_ms = 2000;
  // Failures of one node in one batch after which it is given up instead of
  // retried again; 0 retries without end.
  int32_t give_up_after_failures = 20;
  // A tag not heard from for this long is silent; one whose battery reads
  // below this voltage runs low.
  int64_t silent_after_ms = 24LL * 60 * 60 * 1000;
  int32_t low_battery_mv = 2400;
  // Days the audit log keeps a line.
  int32_t audit_retention_days = 90;
};

}  // namespace shelvane
