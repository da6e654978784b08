// An operator log that shows nothing, so that a benchmark measures the logic
// and not the keeping of its lines.
#pragma once

#include "base/operator_log.h"
#include "base/text.h"

namespace shelvane {

class NullLog final : public OperatorLog {
 public:
  void AppendLine(Pane, std::string_view) override {}
  void SelectLastLine(Pane) override {}
  void ShowMessage(std::string_view) override {}
  void WriteStdout(std::string_view) override {}
};

}  // namespace shelvane
