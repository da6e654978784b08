// The "sim-" verbs: plugging dongles in and out and the simulator's fault
// hooks, for driving the built-in simulator from a script.
#include <string>
#include <vector>

#include "cli/runner.h"
#include "sim/simulator.h"
#include "ui/field_reading.h"

namespace shelvane {
namespace {

// The parser has checked the shapes of the values; these only convert.
uint16_t UsbIdOf(const ScriptLine& line) {
  const auto text = line.Get("usb");
  return text ? static_cast<uint16_t>(std::stoul(*text, nullptr, 16)) : kSimPrimaryUsbId;
}

unsigned long NumberOf(const ScriptLine& line, std::string_view key) {
  return std::stoul(line.Get(key).value_or("0"));
}

std::string UsbText(uint16_t usb_id) {
  return Hex4(usb_id);
}

CommandCode ParameterCode(const std::string& name) {
  if (name == "pan") return GW_CMD_SET_PAN_ID;
  if (name == "gw") return GW_CMD_SET_GW_ID;
  return GW_CMD_SET_CHANNEL;
}

}  // namespace

bool RunSimulatorVerb(Simulator& sim, const ScriptLine& line, std::string& error) {
  const std::string& verb = line.verb;
  const uint16_t usb_id = UsbIdOf(line);
  if (verb == "sim-attach") {
    sim.AttachDongle(usb_id);
    return true;
  }
  if (verb == "sim-add-tag" || verb == "sim-out-of-range") {
    const auto addr = IeeeAddrFromText(line.Get("ieee").value_or(""));
    if (!addr) {
      error = "ieee= takes sixteen hexadecimal digits";
      return false;
    }
    if (verb == "sim-out-of-range") {
      sim.RemoveTagFromRange(*addr, usb_id);
      return true;
    }
    const unsigned long screen = line.Get("screen") ? NumberOf(line, "screen") : 1;
    if (screen > 3) {
      error = "screen= takes a screen type from 0 to 3";
      return false;
    }
    if (line.Get("usb")) {
      sim.AddTag(usb_id, *addr, static_cast<uint8_t>(screen));
    } else {
      sim.AddTagEverywhere(*addr, static_cast<uint8_t>(screen));
    }
    return true;
  }

  SimDongle* dongle = sim.FindDongle(usb_id);
  if (dongle == nullptr) {
    error = "the simulator has no dongle " + UsbText(usb_id);
    return false;
  }
  if (verb == "sim-detach") {
    sim.Detach(usb_id);
  } else if (verb == "sim-report-usb-id") {
    dongle->ReportUsbIdAs(static_cast<uint16_t>(std::stoul(*line.Get("as"), nullptr, 16)));
  } else if (verb == "sim-refuse-parameters") {
    dongle->RefuseNextParameters(static_cast<int>(NumberOf(line, "count")));
  } else if (verb == "sim-refuse") {
    dongle->RefuseParameter(ParameterCode(*line.Get("command")),
                            line.Get("on").value_or("yes") == "yes");
  } else if (verb == "sim-fail-deliveries") {
    dongle->FailNextDeliveries(static_cast<int>(NumberOf(line, "count")));
  } else if (verb == "sim-fail-node") {
    const unsigned long node = NumberOf(line, "node");
    if (node > 0xFFFF) {
      error = "node= takes a node id below 65536";
      return false;
    }
    dongle->FailNodeDeliveries(static_cast<uint16_t>(node), NumberOf(line, "count"));
  } else if (verb == "sim-failure-rate") {
    const unsigned long percent = NumberOf(line, "percent");
    if (percent > 100) {
      error = "percent= takes 0 to 100";
      return false;
    }
    dongle->SetFailureProbability(static_cast<double>(percent) / 100.0);
  } else if (verb == "sim-inject") {
    ReportFrame frame{};
    const std::string hex = *line.Get("report");
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
      frame[i / 2] = static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16));
    }
    if (!dongle->InjectReport(frame)) {
      error = "the upstream ring of " + UsbText(usb_id) + " is full";
      return false;
    }
  } else if (verb == "sim-stall") {
    if (auto up = line.Get("upstream")) dongle->StallUpstream(*up == "yes");
    if (auto down = line.Get("downstream")) dongle->StallDownstream(*down == "yes");
  } else if (verb == "sim-node-data") {
    dongle->SetNodeDataPeriod(static_cast<uint32_t>(NumberOf(line, "period")));
  } else if (verb == "sim-node-statistic") {
    const unsigned long node = NumberOf(line, "node");
    const unsigned long value = NumberOf(line, "value");
    if (node > 0xFFFF || value > 0xFF) {
      error = "node= takes a node id below 65536 and value= a byte";
      return false;
    }
    dongle->SetNodeStatistic(static_cast<uint16_t>(node), static_cast<uint8_t>(value));
  } else {
    error = "unknown simulator verb " + verb;
    return false;
  }
  return true;
}

}  // namespace shelvane
