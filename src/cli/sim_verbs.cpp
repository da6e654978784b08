// The "sim-" verbs on the built-in simulator.
#include "cli/sim_verbs.h"

#include <optional>
#include <string>

#include "ui/field_reading.h"

namespace shelvane {
namespace {

// The parser has checked the shapes of the values; these only convert.
uint16_t UsbIdOf(const ScriptLine& line) {
  // Base 16 is given because the text has no 0x prefix: "CC01" becomes 0xCC01. Four digits always
  // fit the 16-bit cast.
  const auto text = line.Get("usb");
  return text ? static_cast<uint16_t>(std::stoul(*text, nullptr, 16)) : kSimPrimaryUsbId;
}

// A key that was not written reads as 0; a verb that wants another default must test for the key
// itself, as SimAddTag does.
unsigned long NumberOf(const ScriptLine& line, std::string_view key) {
  return std::stoul(line.Get(key).value_or("0"));
}

// Any name other than pan or gw falls through to the channel command, so this relies on the parser
// having limited the value to the three names.
CommandCode ParameterCode(const std::string& name) {
  if (name == "pan") return GW_CMD_SET_PAN_ID;
  if (name == "gw") return GW_CMD_SET_GW_ID;
  return GW_CMD_SET_CHANNEL;
}

std::optional<IeeeAddr> IeeeOf(const ScriptLine& line, std::string& error) {
  auto addr = IeeeAddrFromText(line.Get("ieee").value_or(""));
  if (!addr) error = "ieee= takes sixteen hexadecimal digits";
  return addr;
}

}  // namespace

SimDongle* DongleOf(Simulator& sim, const ScriptLine& line, std::string& error) {
  const uint16_t usb_id = UsbIdOf(line);
  SimDongle* dongle = sim.FindDongle(usb_id);
  if (dongle == nullptr) error = "the simulator has no dongle " + Hex4(usb_id);
  return dongle;
}

// No lookup as in SimDetach: the id need not belong to a dongle that the simulator already has.
bool SimAttach(Simulator& sim, const ScriptLine& line, std::string& /*error*/) {
  sim.AttachDongle(UsbIdOf(line));
  return true;
}

bool SimDetach(Simulator& sim, const ScriptLine& line, std::string& error) {
  // Called only for its check, so that an unknown id is reported to the script before Detach is
  // reached.
  if (DongleOf(sim, line, error) == nullptr) return false;
  sim.Detach(UsbIdOf(line));
  return true;
}

bool SimAddTag(Simulator& sim, const ScriptLine& line, std::string& error) {
  const auto addr = IeeeOf(line, error);
  if (!addr) return false;
  // A missing screen= means type 1, not the 0 that NumberOf would give.
  const unsigned long screen = line.Get("screen") ? NumberOf(line, "screen") : 1;
  // Must come before the cast to uint8_t, which would turn 257 into type 1.
  if (screen > 3) {
    error = "screen= takes a screen type from 0 to 3";
    return false;
  }
  // Asks for the key directly, because UsbIdOf would turn a missing usb= into the primary dongle;
  // here a missing key means every dongle.
  if (line.Get("usb")) {
    sim.AddTag(UsbIdOf(line), *addr, static_cast<uint8_t>(screen));
  } else {
    sim.AddTagEverywhere(*addr, static_cast<uint8_t>(screen));
  }
  return true;
}

bool SimOutOfRange(Simulator& sim, const ScriptLine& line, std::string& error) {
  const auto addr = IeeeOf(line, error);
  if (!addr) return false;
  // Unlike in SimAddTag, a missing usb= means the primary dongle alone.
  sim.RemoveTagFromRange(*addr, UsbIdOf(line));
  return true;
}

bool SimReportUsbId(SimDongle& dongle, const ScriptLine& line, std::string& /*error*/) {
  // Dereferences the value without a test, so as= has to be a required key of the verb; the same
  // holds for command= in SimRefuse and report= in SimInject.
  dongle.ReportUsbIdAs(static_cast<uint16_t>(std::stoul(*line.Get("as"), nullptr, 16)));
  return true;
}

bool SimRefuseParameters(SimDongle& dongle, const ScriptLine& line, std::string& /*error*/) {
  dongle.RefuseNextParameters(static_cast<int>(NumberOf(line, "count")));
  return true;
}

bool SimRefuse(SimDongle& dongle, const ScriptLine& line, std::string& /*error*/) {
  // Leaving out on= counts as yes; on=no passes false for the same parameter.
  dongle.RefuseParameter(ParameterCode(*line.Get("command")),
                         line.Get("on").value_or("yes") == "yes");
  return true;
}

bool SimFailDeliveries(SimDongle& dongle, const ScriptLine& line, std::string& /*error*/) {
  dongle.FailNextDeliveries(static_cast<int>(NumberOf(line, "count")));
  return true;
}

bool SimFailNode(SimDongle& dongle, const ScriptLine& line, std::string& error) {
  const unsigned long node = NumberOf(line, "node");
  // Tested on the full number, since the cast below would turn node 65537 into node 1.
  if (node > 0xFFFF) {
    error = "node= takes a node id below 65536";
    return false;
  }
  dongle.FailNodeDeliveries(static_cast<uint16_t>(node), NumberOf(line, "count"));
  return true;
}

bool SimFailureRate(SimDongle& dongle, const ScriptLine& line, std::string& error) {
  const unsigned long percent = NumberOf(line, "percent");
  if (percent > 100) {
    error = "percent= takes 0 to 100";
    return false;
  }
  // Converted to double before dividing, so 25 gives 0.25 where integer division would give 0.
  dongle.SetFailureProbability(static_cast<double>(percent) / 100.0);
  return true;
}

bool SimInject(SimDongle& dongle, const ScriptLine& line, std::string& error) {
  // The braces zero the frame, so a report shorter than the frame is filled up with zero bytes.
  ReportFrame frame{};
  const std::string hex = *line.Get("report");
  // Two digits make one byte: for "0A1F", i = 0 sets frame[0] to 0x0A and i = 2 sets frame[1] to
  // 0x1F. Writing the bound as i + 1 avoids the wrap that size() - 1 has for an empty text.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    frame[i / 2] = static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16));
  }
  if (!dongle.InjectReport(frame)) {
    error = "the upstream ring of " + Hex4(dongle.usb_id()) + " is full";
    return false;
  }
  return true;
}

bool SimStall(SimDongle& dongle, const ScriptLine& line, std::string& /*error*/) {
  // The two directions are independent: one that is not named keeps its state, and naming neither
  // changes nothing.
  if (auto up = line.Get("upstream")) dongle.StallUpstream(*up == "yes");
  if (auto down = line.Get("downstream")) dongle.StallDownstream(*down == "yes");
  return true;
}

bool SimNodeData(SimDongle& dongle, const ScriptLine& line, std::string& /*error*/) {
  dongle.SetNodeDataPeriod(static_cast<uint32_t>(NumberOf(line, "period")));
  return true;
}

bool SimNodeStatistic(SimDongle& dongle, const ScriptLine& line, std::string& error) {
  const unsigned long node = NumberOf(line, "node");
  const unsigned long value = NumberOf(line, "value");
  // Both values are tested before either is cast, so an out-of-range one reports an error and
  // changes nothing; 256 would otherwise become statistic 0.
  if (node > 0xFFFF || value > 0xFF) {
    error = "node= takes a node id below 65536 and value= a byte";
    return false;
  }
  dongle.SetNodeStatistic(static_cast<uint16_t>(node), static_cast<uint8_t>(value));
  return true;
}

}  // namespace shelvane
