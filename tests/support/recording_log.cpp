// The recording operator log of the tests.
#include "support/recording_log.h"

namespace shelvane {

void RecordingLog::AppendLine(Pane pane, std::string_view text) {
  // The text is copied because a view need not outlive the call.
  calls_.push_back({LogCallKind::kAppendLine, pane, std::string(text)});
}

void RecordingLog::SelectLastLine(Pane pane) {
  calls_.push_back({LogCallKind::kSelectLastLine, pane, {}});
}

void RecordingLog::ShowMessage(std::string_view text) {
  // Recording comes before the hook, so a hook that looks at calls() already finds its own
  // message. The call returns only when the hook is done.
  calls_.push_back({LogCallKind::kShowMessage, Pane::kInteraction, std::string(text)});
  if (on_message) on_message(text);
}

void RecordingLog::WriteStdout(std::string_view line) {
  calls_.push_back({LogCallKind::kWriteStdout, Pane::kInteraction, std::string(line)});
}

std::vector<std::string> RecordingLog::Lines(Pane pane) const {
  std::vector<std::string> lines;
  for (const LogCall& call : calls_) {
    // The kind has to be checked as well as the pane: messages and standard output are also filed
    // under kInteraction and would otherwise turn up among its lines.
    if (call.kind == LogCallKind::kAppendLine && call.pane == pane) lines.push_back(call.text);
  }
  return lines;
}

// Returns copies, which stay valid after Clear.
std::vector<std::string> RecordingLog::TextsOf(LogCallKind kind) const {
  std::vector<std::string> texts;
  for (const LogCall& call : calls_) {
    if (call.kind == kind) texts.push_back(call.text);
  }
  return texts;
}

std::vector<std::string> RecordingLog::Messages() const {
  return TextsOf(LogCallKind::kShowMessage);
}

std::vector<std::string> RecordingLog::StdoutLines() const {
  return TextsOf(LogCallKind::kWriteStdout);
}

}  // namespace shelvane
