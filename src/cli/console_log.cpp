// Tagged output lines of the headless operator.
#include "cli/console_log.h"

namespace shelvane {

// Doubling the backslash keeps the two cases apart: a real line feed comes out as \n, while a
// backslash followed by the letter n comes out as \\n, so a reader can undo the escaping.
std::string EscapeLineText(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    if (c == '\n') {
      escaped += "\\n";
    } else if (c == '\\') {
      escaped += "\\\\";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

void ConsoleOperatorLog::AppendLine(Pane pane, std::string_view text) {
  switch (pane) {
    case Pane::kInteraction:
      Write("interaction: ", text);
      break;
    case Pane::kLowPower:
      Write("low-power: ", text);
      break;
    case Pane::kTable:
      Write("table: ", text);
      break;
    case Pane::kPanStatus:
      if (status_log_) Write("status: ", text);
      break;
  }
}

// A console has no selection and never needs scrolling.
void ConsoleOperatorLog::SelectLastLine(Pane) {}

void ConsoleOperatorLog::ShowMessage(std::string_view text) {
  Write("message: ", text);
}

void ConsoleOperatorLog::WriteStdout(std::string_view line) {
  Write("stdout: ", line);
}

// Only the text is escaped, so the line feed added here is the only one and each call gives
// exactly one output line. Without flush_each_line_ the line may stay in the stream's buffer until
// the caller flushes.
void ConsoleOperatorLog::Write(std::string_view tag, std::string_view text) {
  std::string line(tag);
  line += EscapeLineText(text);
  line += '\n';
  out_ << line;
  if (flush_each_line_) out_.flush();
}

}  // namespace shelvane
