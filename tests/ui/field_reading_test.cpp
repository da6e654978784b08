// The readings of dialog field texts, as tables of typed texts.
#include "ui/field_reading.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace shelvane {
namespace {

// The tests hand typed texts straight to the reading functions, with no dialog, registry or
// simulator between. Integer texts become a reading whose valid flag comes first and whose value
// is then narrowed by Cut16, Cut8 or Whole32, while hexadecimal and data texts become bytes. Most
// readers refuse a text as a whole; the lenient integer reader and the hexadecimal pair reader
// keep what they had before the first misfit. Nearly every test walks a table and traces the row,
// so that a failure names its text.
TEST(IntegerReading, AcceptsTheWrittenForms) {
  struct Case {
    std::string text;
    // 64 bits wide because the accepted range runs from -2147483648 to 4294967295, which neither
    // 32-bit type can hold.
    int64_t value;
  };
  // The order is leading blanks, one sign, one prefix, then digits. For "-$1A" the sign is kept, 1
  // * 16 + 10 gives 26, and the result is -26. The limit is on the value and not on the number of
  // digits, so a long run of leading zeros is accepted.
  const Case cases[] = {
      {"26", 26},
      {"0x1A", 26},
      {"$1A", 26},
      {"x1a", 26},
      {"X1a", 26},
      {"0X1A", 26},
      {"$abcdef", 0xABCDEF},
      {" 26", 26},
      {"   +26", 26},
      {"-26", -26},
      {"-$1A", -26},
      {"+0x1a", 26},
      {"0", 0},
      {"-0", 0},
      {"0026", 26},
      {"00000000000000000000026", 26},
      {"2147483647", 2147483647},
      {"4294967295", 4294967295},
      {"$FFFFFFFF", 4294967295},
      {"-2147483648", -2147483648LL},
      {"-$80000000", -2147483648LL},
      {"65537", 65537},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("text \"" + c.text + "\"");
    const IntReading reading = ReadInteger(c.text);
    EXPECT_TRUE(reading.valid);
    EXPECT_EQ(reading.value, c.value);
  }
}

TEST(IntegerReading, RefusesEverythingElse) {
  // Blanks pass only in front: "26 " is refused, and so is a leading tab. The four large rows lie
  // one step outside the range, in decimal and in hexadecimal. The no-break space is a literal of
  // its own, since a hex escape would otherwise swallow the digits 2 and 6.
  const std::string cases[] = {
      "",
      " ",
      "26 ",
      "2 6",
      "+",
      "-",
      "$",
      "x",
      "0x",
      " 0X",
      "1A",
      "0x1G",
      "$-1",
      "- 1",
      "++1",
      "+-1",
      "\t26",
      "26\n",
      "0b101",
      "1e3",
      "1.0",
      "4294967296",
      "$100000000",
      "-2147483649",
      "-$80000001",
      "99999999999",
      "0x0x1",
      "$ 1",
      "\xC2\xA0"
      "26",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE("text \"" + text + "\"");
    EXPECT_FALSE(ReadInteger(text).valid);
  }
}

// Narrowing keeps the low bits and never refuses. 65537 is 0x10001, so both cuts give 1 while the
// whole value stays 65537.
TEST(IntegerReading, CutsToTheOperationsWidths) {
  struct Case {
    std::string text;
    uint16_t cut16;
    uint8_t cut8;
    int32_t whole;
  };
  // Once narrowed, "$FFFFFFFF", "4294967295" and "-1" cannot be told apart: all give 0xFFFF, 0xFF
  // and -1. Code that must distinguish them has to look at the 64-bit value.
  const Case cases[] = {
      {"1", 1, 1, 1},
      {"65537", 1, 1, 65537},
      {"257", 257, 1, 257},
      {"65535", 0xFFFF, 0xFF, 65535},
      {"$FFFFFFFF", 0xFFFF, 0xFF, -1},
      {"4294967295", 0xFFFF, 0xFF, -1},
      {"-1", 0xFFFF, 0xFF, -1},
      {"-2147483648", 0, 0, INT32_MIN},
      {"$80000000", 0, 0, INT32_MIN},
      {"$12345678", 0x5678, 0x78, 0x12345678},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("text \"" + c.text + "\"");
    const IntReading reading = ReadInteger(c.text);
    // An assertion that ends the test, because the cuts are compared only for a valid reading.
    ASSERT_TRUE(reading.valid);
    EXPECT_EQ(Cut16(reading), c.cut16);
    EXPECT_EQ(Cut8(reading), c.cut8);
    EXPECT_EQ(Whole32(reading), c.whole);
  }
}

// One optional covers all the fields, so a caller gets either each value in the order of its
// arguments or none.
TEST(IntegerReading, ReadsFieldsInOrderOrNothing) {
  const auto all = ReadIntegers(std::string("1"), std::string("0x10"), std::string("-2"));
  ASSERT_TRUE(all.has_value());
  EXPECT_EQ((*all)[0].value, 1);
  EXPECT_EQ((*all)[1].value, 16);
  EXPECT_EQ((*all)[2].value, -2);
  struct Case {
    const char* first;
    const char* second;
    const char* third;
  };
  // The refused text stands first, second and third in turn, which shows that no position is
  // skipped.
  const Case refused[] = {{"x", "1", "1"}, {"1", "", "1"}, {"1", "1", "1 "}};
  for (const Case& c : refused) {
    SCOPED_TRACE(std::string(c.first) + "|" + c.second + "|" + c.third);
    EXPECT_EQ(ReadIntegers(std::string(c.first), std::string(c.second), std::string(c.third)),
              std::nullopt);
  }
}

// This reading has no way to refuse: a text without a usable digit gives 0, the same as a typed
// "0".
TEST(LenientReading, TakesTheValueUpToTheFirstMisfit) {
  struct Case {
    std::string text;
    int32_t value;
  };
  // "$1Fz" gives 1 * 16 + 15 = 31 and stops at the z. For "4294967296" nine digits make 429496729;
  // the final 6 would pass 4294967295, so it is dropped and not wrapped. "$FFFFFFFF" still fits in
  // 32 bits and comes out as -1.
  const Case cases[] = {
      {"0", 0},
      {"250", 250},
      {"12ab", 12},
      {"abc", 0},
      {"", 0},
      {"26 ", 26},
      {"  -5x", -5},
      {"$1Fz", 31},
      {"0x10", 16},
      {"+", 0},
      {"0x", 0},
      {"$FFFFFFFF", -1},
      {"4294967296", 429496729},  // the last digit would leave 32 bits
      {"1 2", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("text \"" + c.text + "\"");
    EXPECT_EQ(ReadIntegerLenient(c.text), c.value);
  }
}

// The last pair typed becomes the first byte: "CC01" splits into CC and 01 and is returned as 01,
// CC. An empty result can mean an empty text or a misfit in the first pair, as with "zz12".
TEST(HexadecimalReading, ReadsPairsAndReversesThem) {
  struct Case {
    std::string text;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"CC01", {0x01, 0xCC}},
      {"aabbccddeeff0001", {0x01, 0x00, 0xFF, 0xEE, 0xDD, 0xCC, 0xBB, 0xAA}},
      {"ABC", {0xAB}},      // an odd last digit is ignored
      {"AB G1CD", {0xAB}},  // stops at the first pair that is not hexadecimal
      {"A1B", {0xA1}},
      {"zz12", {}},
      {"", {}},
      {"0a0B", {0x0B, 0x0A}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("text \"" + c.text + "\"");
    EXPECT_EQ(ReadHexBytes(c.text), c.bytes);
  }
}

TEST(UsbIdReading, TakesExactlyFourHexadecimalDigits) {
  struct Case {
    std::string text;
    std::optional<uint16_t> usb_id;
  };
  // Length and digits are both checked. "0xC1" and "CC 1" have four characters but fail on the x
  // and the blank, and no prefix or surrounding blank is skipped here, unlike in the integer
  // fields.
  const Case cases[] = {
      {"CC01", 0xCC01},        {"cc02", 0xCC02},       {"0001", 0x0001},
      {"FfFf", 0xFFFF},        {"CC0", std::nullopt},  {"CC012", std::nullopt},
      {"CC0G", std::nullopt},  {"", std::nullopt},     {" CC01", std::nullopt},
      {"CC01 ", std::nullopt}, {"CC 1", std::nullopt}, {"0xC1", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("text \"" + c.text + "\"");
    EXPECT_EQ(UsbIdFromText(c.text), c.usb_id);
  }
}

// Sixteen digits make eight bytes, stored with the last pair first, so "0123456789abcdef" begins
// with 0xEF. Upper and lower case give the same address.
TEST(IeeeAddrReading, TakesExactlySixteenHexadecimalDigits) {
  const IeeeAddr initial = {0x01, 0x00, 0xFF, 0xEE, 0xDD, 0xCC, 0xBB, 0xAA};
  EXPECT_EQ(IeeeAddrFromText("aabbccddeeff0001"), initial);
  EXPECT_EQ(IeeeAddrFromText("AABBCCDDEEFF0001"), initial);
  const IeeeAddr counting = {0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01};
  EXPECT_EQ(IeeeAddrFromText("0123456789abcdef"), counting);
  // The last two texts do have sixteen characters, so counting alone would let them through; the
  // blank is what refuses them.
  const std::string refused[] = {"",
                                 "aabbccddeeff001",
                                 "aabbccddeeff00011",
                                 "aabbccddeeff000g",
                                 " abbccddeeff0001",
                                 "aabbccddeeff 001"};
  for (const std::string& text : refused) {
    SCOPED_TRACE("text \"" + text + "\"");
    EXPECT_FALSE(IeeeAddrFromText(text).has_value());
  }
}

TEST(DataReading, GivesOneByteForEachCharacterOfOneByte) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<uint8_t> bytes;
  };
  // UTF-8 is decoded to one byte per character: C3 A9 gives (3 << 6) + 0x29 = 0xE9. The row with a
  // nul passes its length, since a string built from the bare literal would end after the a.
  const Case cases[] = {
      {"digits", "12345", {0x31, 0x32, 0x33, 0x34, 0x35}},
      {"empty", "", {}},
      {"e acute", "caf\xC3\xA9", {'c', 'a', 'f', 0xE9}},
      {"first of U+0080", "\xC2\x80", {0x80}},
      {"y diaeresis", "\xC3\xBF", {0xFF}},
      {"nul inside", std::string("a\0b", 3), {'a', 0x00, 'b'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto bytes = DataFromText(c.text);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(*bytes, c.bytes);
  }
}

// U+0100 is the first character that no longer fits in a byte. The overlong nul would decode to 0,
// yet its encoding is malformed, so it is refused where a real nul byte is accepted.
TEST(DataReading, RefusesCharactersBeyondOneByteAndBrokenText) {
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"U+0100", "\xC4\x80"},
      {"euro sign", "price \xE2\x82\xAC"},
      {"emoji", "\xF0\x9F\x98\x80"},
      {"overlong nul", "\xC0\x80"},
      {"lone lead byte", "ab\xC3"},
      {"lead without trail",
       "\xC3"
       "A"},
      {"lone trail byte", "\x80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(DataFromText(c.text).has_value());
  }
}

// The limit counts bytes after decoding: 65535 accented letters are 131070 bytes of UTF-8 and
// still pass, and one letter more is refused. 65535 is also the largest length that 16 bits can
// hold.
TEST(DataReading, HoldsAtMost65535Bytes) {
  EXPECT_EQ(DataFromText(std::string(65535, 'a'))->size(), 65535u);
  EXPECT_FALSE(DataFromText(std::string(65536, 'a')).has_value());
  // Two UTF-8 bytes per character, one byte each once read.
  std::string accented;
  for (int i = 0; i < 65535; ++i) accented += "\xC3\xA9";
  EXPECT_EQ(DataFromText(accented)->size(), 65535u);
  EXPECT_FALSE(DataFromText(accented + "\xC3\xA9").has_value());
}

}  // namespace
}  // namespace shelvane
