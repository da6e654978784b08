// What every logic function reaches: the registry and the platform services.
#pragma once

#include <string_view>

#include "base/network_events.h"
#include "base/operator_log.h"
#include "base/run_progress.h"
#include "base/settings.h"
#include "link/clock.h"
#include "link/usb_library.h"
#include "registry/registry.h"

namespace shelvane {

// The listener of a context that nobody listens to. It holds no state.
inline NetworkEvents& NoNetworkEvents() {
  static SilentNetworkEvents none;
  return none;
}

struct Context {
  Registry& registry;
  UsbLibrary& usb;
  OperatorLog& log;
  Clock& clock;
  Settings settings;
  NetworkEvents& events = NoNetworkEvents();
  RunProgress* progress = &NoRunProgress();
};

// A line of the interaction pane, where operations and reports tell the
// operator what they did.
inline void LogLine(Context& ctx, std::string_view text) {
  ctx.log.AppendLine(Pane::kInteraction, text);
}

}  // namespace shelvane
