// A shop on the deterministic simulator for the dialog tests: dongles CC01
// and CC02 with 36 tags, a recording log and a manual clock, and the poll
// cycle run on demand.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "link/context.h"
#include "sim/simulator.h"
#include "support/recording_log.h"
#include "support/sim_bench.h"
#include "ui/dialogs.h"

namespace shelvane {

struct SimShop : SimBench {
  SimShop();
  ~SimShop();

  std::string snapshot_dir;

  // A poll cycle every 20 ms for `ms` milliseconds.
  void Run(uint32_t ms);
  // Gateway `gw_id` with PAN ID `pan_id` on dongle `usb_id`, through the
  // "Gateway Setting" dialog, with `tags` tags admitted through "Node
  // Setting" from aabbccddeeff0001 on (in the Node Table once this returns).
  GatewayEntry& OpenGateway(uint16_t gw_id, uint16_t pan_id, const std::string& usb_id,
                            int tags = 0);
};

// Stands for the dialog's window: counts the hides and notes how many log
// calls had been made when the dialog hid.
struct HideProbe {
  explicit HideProbe(const RecordingLog& recording) : log(recording) {}
  HideDialog Hook() {
    return [this] {
      ++hides;
      calls_before_hide = log.calls().size();
    };
  }
  const RecordingLog& log;
  int hides = 0;
  std::size_t calls_before_hide = 0;
};

inline LogCall Message(const std::string& text) {
  return {LogCallKind::kShowMessage, Pane::kInteraction, text};
}

}  // namespace shelvane
