// The headless operator: every pane line, message box and standard-output
// line becomes one tagged line on a stream, in the order they happen.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "base/operator_log.h"
#include "base/text.h"

namespace shelvane {

// "\n" for a line feed, "\\" for a backslash; every other character as it is.
std::string EscapeLineText(std::string_view text);

// Writes "interaction: ", "low-power: ", "table: ", "status: " (only when
// `status_log` is set), "message: " or "stdout: " followed by the escaped text.
// A message box is closed at once, so ShowMessage returns without delay.
class ConsoleOperatorLog final : public OperatorLog {
 public:
  // With `flush_each_line` every line is flushed as it is written, so that
  // output piped to another program arrives as it happens.
  ConsoleOperatorLog(std::ostream& out, bool status_log, bool flush_each_line = false)
      : out_(out), status_log_(status_log), flush_each_line_(flush_each_line) {}

  void AppendLine(Pane pane, std::string_view text) override;
  void SelectLastLine(Pane pane) override;
  void ShowMessage(std::string_view text) override;
  void WriteStdout(std::string_view line) override;

 private:
  void Write(std::string_view tag, std::string_view text);

  std::ostream& out_;
  bool status_log_;
  bool flush_each_line_;
};

}  // namespace shelvane
