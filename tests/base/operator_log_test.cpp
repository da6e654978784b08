// The text conventions of the operator's lines.
#include "base/operator_log.h"

#include <gtest/gtest.h>

#include <limits>

#include "base/text.h"
#include "support/recording_log.h"

namespace shelvane {
namespace {

// Pins the number and address formatting that operator lines are built from, then the recording
// log that other tests read such lines back from. The formatting tests are tables of value and
// exact text, chosen around width and sign limits. Address digits are checked in both directions,
// so printing and parsing must agree on byte order. The last test fixes the order in which the
// recorder keeps nested calls.
TEST(OperatorLogText, Hex4) {
  struct Case {
    uint32_t value;
    const char* text;
  };
  // Four digits is a minimum width, not a cut: 0xA is padded to 000A, while 0x12345 keeps all five
  // digits.
  const Case cases[] = {
      {0, "0000"},      {0xA, "000A"},      {0xab, "00AB"},          {0xCC01, "CC01"},
      {0xFFFF, "FFFF"}, {0x12345, "12345"}, {0xFFFFFFFF, "FFFFFFFF"}};
  for (const Case& c : cases) EXPECT_EQ(Hex4(c.value), c.text) << c.value;
}

TEST(OperatorLogText, Hex2) {
  struct Case {
    uint8_t value;
    const char* text;
  };
  const Case cases[] = {{0, "00"}, {0x7, "07"}, {0x3c, "3C"}, {0xFF, "FF"}};
  // The cast makes a failure print a number; a uint8_t would be streamed as a character.
  for (const Case& c : cases) EXPECT_EQ(Hex2(c.value), c.text) << int{c.value};
}

TEST(OperatorLogText, Dec) {
  struct Case {
    int64_t value;
    const char* text;
  };
  // 4294967295 must not wrap to -1, which shows that the full 64 bits are formatted.
  const Case cases[] = {{0, "0"},
                        {7, "7"},
                        {2480, "2480"},
                        {-1, "-1"},
                        {-2147483648LL, "-2147483648"},
                        {4294967295LL, "4294967295"},
                        {std::numeric_limits<int64_t>::min(), "-9223372036854775808"}};
  for (const Case& c : cases) EXPECT_EQ(Dec(c.value), c.text);
}

TEST(OperatorLogText, AddressDigitsRunFromByteSevenDown) {
  EXPECT_EQ(AddressDigits({0x01, 0x00, 0xff, 0xee, 0xdd, 0xcc, 0xbb, 0xaa}), "AABBCCDDEEFF0001");
  EXPECT_EQ(AddressDigits({}), "0000000000000000");
  EXPECT_EQ(AddressDigits({0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE}), "FEDCBA9876543210");
}

TEST(OperatorLogText, AddressDigitsReadBackInEitherCase) {
  // A refused text must leave the target untouched. This pattern differs from every accepted
  // result, so even a partly written address shows up.
  const IeeeAddr before = {0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A};
  struct Case {
    const char* digits;
    bool read;
    IeeeAddr addr;  // `before` when the digits are refused
  };
  // The texts ending in G and starting with 0x are both 16 characters long, so a length check
  // alone would let them through.
  const Case cases[] = {
      {"AABBCCDDEEFF0001", true, {0x01, 0x00, 0xff, 0xee, 0xdd, 0xcc, 0xbb, 0xaa}},
      {"fedcba9876543210", true, {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE}},
      {"0000000000000000", true, {}},
      {"AABBCCDDEEFF000", false, before},    // 15 digits
      {"AABBCCDDEEFF00011", false, before},  // 17 digits
      {"AABBCCDDEEFF000G", false, before},   // not a digit at the end
      {"0x11223344556677", false, before},   // a prefix is not a digit
      {"", false, before},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.digits);
    IeeeAddr addr = before;
    EXPECT_EQ(ParseAddressDigits(c.digits, addr), c.read);
    EXPECT_EQ(addr, c.addr);
  }
}

TEST(RecordingLog, LinesAppendedWhileABoxIsOpenComeFirst) {
  RecordingLog log;
  // Runs from inside ShowMessage, so it appends a line while the box call is still in progress.
  log.on_message = [&log](std::string_view text) {
    log.AppendLine(Pane::kPanStatus, std::string("during ") + std::string(text));
  };
  log.AppendLine(Pane::kInteraction, "before");
  log.ShowMessage("box");
  log.WriteStdout("out");
  log.SelectLastLine(Pane::kTable);
  // The box is recorded before its callback runs, hence "box" and then "during box". Calls that
  // take no pane are recorded under kInteraction, yet Lines(kInteraction) below returns just
  // "before", because it picks out appended lines only.
  const std::vector<LogCall> expected = {
      {LogCallKind::kAppendLine, Pane::kInteraction, "before"},
      {LogCallKind::kShowMessage, Pane::kInteraction, "box"},
      {LogCallKind::kAppendLine, Pane::kPanStatus, "during box"},
      {LogCallKind::kWriteStdout, Pane::kInteraction, "out"},
      {LogCallKind::kSelectLastLine, Pane::kTable, ""},
  };
  EXPECT_EQ(log.calls(), expected);
  EXPECT_EQ(log.Lines(Pane::kPanStatus), std::vector<std::string>{"during box"});
  EXPECT_EQ(log.Lines(Pane::kInteraction), std::vector<std::string>{"before"});
  EXPECT_EQ(log.Messages(), std::vector<std::string>{"box"});
  EXPECT_EQ(log.StdoutLines(), std::vector<std::string>{"out"});
}

}  // namespace
}  // namespace shelvane
