// The operator's channels: four log panes, a modal message box and standard
// output. Every text passed here is UTF-8 (see base/text.h).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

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

}  // namespace shelvane
