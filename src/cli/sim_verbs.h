// The "sim-" verbs: plugging dongles in and out and the simulator's fault
// hooks, for driving the built-in simulator from a script. Each returns false,
// with the reason, for a dongle the simulator does not have or a value out of
// range; the parser has checked the shapes of the values.
#pragma once

#include <string>

#include "cli/script.h"
#include "sim/simulator.h"

namespace shelvane {

bool SimAttach(Simulator& sim, const ScriptLine& line, std::string& error);
bool SimDetach(Simulator& sim, const ScriptLine& line, std::string& error);
bool SimAddTag(Simulator& sim, const ScriptLine& line, std::string& error);
bool SimOutOfRange(Simulator& sim, const ScriptLine& line, std::string& error);

// The hooks of one dongle, the one that usb= names (CC01 when not given).
bool SimReportUsbId(SimDongle& dongle, const ScriptLine& line, std::string& error);
bool SimRefuseParameters(SimDongle& dongle, const ScriptLine& line, std::string& error);
bool SimRefuse(SimDongle& dongle, const ScriptLine& line, std::string& error);
bool SimFailDeliveries(SimDongle& dongle, const ScriptLine& line, std::string& error);
bool SimFailNode(SimDongle& dongle, const ScriptLine& line, std::string& error);
bool SimFailureRate(SimDongle& dongle, const ScriptLine& line, std::string& error);
bool SimInject(SimDongle& dongle, const ScriptLine& line, std::string& error);
bool SimStall(SimDongle& dongle, const ScriptLine& line, std::string& error);
bool SimNodeData(SimDongle& dongle, const ScriptLine& line, std::string& error);
bool SimNodeStatistic(SimDongle& dongle, const ScriptLine& line, std::string& error);

// The dongle that usb= names; null, with the reason, when there is none.
SimDongle* DongleOf(Simulator& sim, const ScriptLine& line, std::string& error);

// A dongle's hook as a simulator verb.
template <bool (*Run)(SimDongle&, const ScriptLine&, std::string&)>
bool OnDongle(Simulator& sim, const ScriptLine& line, std::string& error) {
  SimDongle* dongle = DongleOf(sim, line, error);
  return dongle != nullptr && Run(*dongle, line, error);
}

}  // namespace shelvane
