// An operator log for tests: keeps every call in order and answers message
// boxes at once, optionally running a hook while the box is "open".
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/operator_log.h"
#include "base/text.h"

namespace shelvane {

enum class LogCallKind : uint8_t { kAppendLine, kSelectLastLine, kShowMessage, kWriteStdout };

struct LogCall {
  LogCallKind kind;
  Pane pane;  // kInteraction for messages and standard output
  std::string text;
  bool operator==(const LogCall&) const = default;
};

class RecordingLog final : public OperatorLog {
 public:
  void AppendLine(Pane pane, std::string_view text) override;
  void SelectLastLine(Pane pane) override;
  void ShowMessage(std::string_view text) override;
  void WriteStdout(std::string_view line) override;

  const std::vector<LogCall>& calls() const { return calls_; }
  // The lines appended to one pane, in order.
  std::vector<std::string> Lines(Pane pane) const;
  std::vector<std::string> Messages() const;
  std::vector<std::string> StdoutLines() const;
  void Clear() { calls_.clear(); }

  // Runs inside ShowMessage after the call is recorded.
  std::function<void(std::string_view)> on_message;

 private:
  std::vector<std::string> TextsOf(LogCallKind kind) const;
  std::vector<LogCall> calls_;
};

}  // namespace shelvane
