// The headless operator's output lines.
#include "cli/console_log.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace shelvane {
namespace {

// Drives the log with operator calls and compares the exact text that reaches the stream: a
// channel tag, the escaped text and one newline. With status_log off, the kPanStatus line leaves
// no trace, and neither does SelectLastLine. The later tests turn status lines on, count flushes
// through a stream buffer that records them, and check the escaping by itself.
TEST(ConsoleLog, TagsEveryChannelAndEscapes) {
  std::ostringstream out;
  ConsoleOperatorLog log(out, /*status_log=*/false);
  log.AppendLine(Pane::kInteraction, "Add Gateway Success:");
  log.AppendLine(Pane::kLowPower, "battery ");
  log.AppendLine(Pane::kTable, "a\\b");
  log.AppendLine(Pane::kPanStatus, "Pan:01 OK ");
  log.SelectLastLine(Pane::kTable);
  log.ShowMessage("Add Node Error\n");
  log.WriteStdout("retry 0001");
  EXPECT_EQ(out.str(),
            "interaction: Add Gateway Success:\n"
            "low-power: battery \n"
            "table: a\\\\b\n"
            "message: Add Node Error\\n\n"
            "stdout: retry 0001\n");
}

// Keeps what had been written each time the stream was flushed.
class FlushWatch final : public std::stringbuf {
 public:
  std::vector<std::string> flushed;

 protected:
  // Flushing the ostream ends up here. str() gives the whole buffer so far, so the snapshots are
  // cumulative.
  int sync() override {
    flushed.push_back(str());
    return 0;
  }
};

TEST(ConsoleLog, FlushesEachLineWhenAsked) {
  for (bool flush : {false, true}) {
    SCOPED_TRACE(flush);
    FlushWatch watch;
    std::ostream out(&watch);
    ConsoleOperatorLog log(out, /*status_log=*/true, flush);
    log.AppendLine(Pane::kInteraction, "Node(0xAABBCCDDEEFF0001 )is adding to gateway ID = 0x0001");
    log.AppendLine(Pane::kPanStatus, "Pan:01 OK ");
    log.ShowMessage("Adding Node sucess!");
    if (!flush) {
      EXPECT_TRUE(watch.flushed.empty());
      continue;
    }
    // Three calls must give exactly three snapshots, the second holding two lines and the third
    // holding three. A missing or an extra flush changes the vector's length.
    EXPECT_EQ(watch.flushed,
              (std::vector<std::string>{
                  "interaction: Node(0xAABBCCDDEEFF0001 )is adding to gateway ID = 0x0001\n",
                  "interaction: Node(0xAABBCCDDEEFF0001 )is adding to gateway ID = 0x0001\n"
                  "status: Pan:01 OK \n",
                  "interaction: Node(0xAABBCCDDEEFF0001 )is adding to gateway ID = 0x0001\n"
                  "status: Pan:01 OK \nmessage: Adding Node sucess!\n"}));
  }
}

TEST(ConsoleLog, StatusLinesOnlyWhenAsked) {
  std::ostringstream out;
  ConsoleOperatorLog log(out, /*status_log=*/true);
  log.AppendLine(Pane::kPanStatus, "Pan:01 OK ");
  EXPECT_EQ(out.str(), "status: Pan:01 OK \n");
}

TEST(ConsoleLog, EscapeKeepsOtherCharacters) {
  EXPECT_EQ(EscapeLineText(""), "");
  // A backslash followed by n becomes three characters, while a real newline becomes two, so the
  // two inputs stay distinct in the output.
  EXPECT_EQ(EscapeLineText("\\n"), "\\\\n");
  EXPECT_EQ(EscapeLineText("\n\n"), "\\n\\n");
  EXPECT_EQ(EscapeLineText(std::string("\t\r\x01\xff", 4)), std::string("\t\r\x01\xff", 4));
}

}  // namespace
}  // namespace shelvane
