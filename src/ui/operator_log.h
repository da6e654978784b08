// The operator's channels: four log panes, a modal message box and standard
// output, plus the text conventions that every line of the program uses.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/ids.h"

namespace shelvane {

enum class Pane : uint8_t { kInteraction, kLowPower, kTable, kPanStatus };
inline constexpr std::array<Pane, 4> kAllPanes = {Pane::kInteraction, Pane::kLowPower, Pane::kTable,
                                                  Pane::kPanStatus};

// The logic speaks to the operator only through this interface. ShowMessage
// returns when the operator has closed the box; in the GUI the event loop runs
// meanwhile, so poll cycles may run nested inside the call.
class OperatorLog {
 public:
  virtual ~OperatorLog() = default;
  virtual void AppendLine(Pane pane, std::string_view text) = 0;
  virtual void SelectLastLine(Pane pane) = 0;
  virtual void ShowMessage(std::string_view text) = 0;
  // One line of the program's standard output, without its line feed.
  virtual void WriteStdout(std::string_view line) = 0;
};

// Upper-case hexadecimal, zero-filled to at least 4 digits.
std::string Hex4(uint32_t value);
// A byte as exactly 2 upper-case hexadecimal digits.
std::string Hex2(uint8_t value);
std::string Dec(int64_t value);
// The 16 address digits: byte 7 down to byte 0, each as Hex2.
std::string AddressDigits(const IeeeAddr& addr);

}  // namespace shelvane
