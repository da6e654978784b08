// The script language: words, quoting, comments and the verbs' keys.
#include "cli/script.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace shelvane {
namespace {

using Args = std::vector<std::pair<std::string, std::string>>;

// ParseLineWords only splits a line into a verb and its key and value pairs, in the order written.
// It does not know the verbs or judge the values, so ieee=a=b passes here although it is no
// address; ParseScript makes those checks.
TEST(ScriptWords, SplitsVerbAndValues) {
  struct Case {
    const char* text;
    const char* verb;
    Args args;
  };
  // The first equals sign ends the key, so a value may contain more of them. A # starts a comment
  // even when glued to a value, but not inside quotes. Quotes also allow blanks, an empty value
  // and the escapes for a quote and a backslash. A trailing carriage return is dropped, so scripts
  // with Windows line ends work.
  const Case cases[] = {
      {"add-gateway gateway=2 usb=CC03", "add-gateway", {{"gateway", "2"}, {"usb", "CC03"}}},
      {"  \tshow-pan   ", "show-pan", {}},
      {"send-data data=\"two words\" node=1", "send-data", {{"data", "two words"}, {"node", "1"}}},
      {"send-data data=\"\"", "send-data", {{"data", ""}}},
      {"send-data data=\"a \\\"q\\\" \\\\ b\"", "send-data", {{"data", "a \"q\" \\ b"}}},
      {"send-data data=\"  \" # trailing blanks kept", "send-data", {{"data", "  "}}},
      {"send-data data=\"#not a comment\"", "send-data", {{"data", "#not a comment"}}},
      {"remove-node gateway=1#comment", "remove-node", {{"gateway", "1"}}},
      {"run ms=100\r", "run", {{"ms", "100"}}},
      {"add-node ieee=a=b", "add-node", {{"ieee", "a=b"}}},
      {"# only a comment", "", {}},
      {"", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ScriptLine line;
    std::string reason;
    ASSERT_TRUE(ParseLineWords(c.text, line, reason)) << reason;
    // Empty and comment lines succeed with an empty verb; they are not errors.
    EXPECT_EQ(line.verb, c.verb);
    EXPECT_EQ(line.args, c.args);
  }
}

TEST(ScriptWords, RefusesBrokenWords) {
  // An empty value has to be quoted: gateway= is refused, while data="" passes above. Refusing a
  // repeated key means that a lookup by key has one answer.
  const char* const cases[] = {
      "add-gateway gateway",                 // no '='
      "add-gateway =1",                      // no key
      "add-gateway gateway=",                // no value
      "send-data data=\"open",               // no closing quote
      "send-data data=\"a\\nb\"",            // unknown escape
      "send-data data=\"a\"b",               // text glued to the quote
      "send-data data=a\"b\"",               // quote inside a bare word
      "remove-gateway gateway=1 gateway=2",  // key twice
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    ScriptLine line;
    std::string reason;
    EXPECT_FALSE(ParseLineWords(text, line, reason));
    EXPECT_FALSE(reason.empty());
  }
}

TEST(Script, ParsesLinesWithTheirNumbers) {
  std::vector<ScriptLine> lines;
  ScriptError error;
  ASSERT_TRUE(ParseScript("# demo\n\nadd-gateway\nrun ms=40\nshow-pan", lines, error))
      << error.reason;
  ASSERT_EQ(lines.size(), 3U);
  EXPECT_EQ(lines[0].number, 3);
  EXPECT_EQ(lines[0].verb, "add-gateway");
  EXPECT_EQ(lines[1].number, 4);
  EXPECT_EQ(lines[1].Get("ms"), "40");
  // An absent key gives nullopt, which keeps it apart from a key given with an empty value.
  EXPECT_EQ(lines[1].Get("gateway"), std::nullopt);
  EXPECT_EQ(lines[2].number, 5);
}

TEST(Script, NamesTheFirstLineThatFails) {
  struct Case {
    const char* script;
    int line;
  };
  const Case cases[] = {
      {"show-pan\nfly-away\n", 2},                         // unknown verb
      {"show-pan\n\nremove-gateway pan=1\n", 3},           // key of another dialog
      {"run ms=ten\n", 1},                                 // not a number
      {"run\n", 1},                                        // required key missing
      {"refresh-tag all=maybe\n", 1},                      // flag neither yes nor no
      {"sim-detach usb=CC1\n", 1},                         // not four digits
      {"sim-inject report=0\n", 1},                        // odd digit count
      {"sim-refuse command=pan-id\n", 1},                  // no such parameter
      {"add-gateway\nsend-data data=\"x\nshow-pan\n", 2},  // quote runs past the line
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    std::vector<ScriptLine> lines;
    ScriptError error;
    EXPECT_FALSE(ParseScript(c.script, lines, error));
    EXPECT_EQ(error.line, c.line);
    EXPECT_FALSE(error.reason.empty());
  }
}

TEST(Script, AcceptsEveryVerbWithItsKeys) {
  // The script is only parsed, never run, so its lines need not make sense together: gateway 1 is
  // removed on the second line and used again afterwards. The report value has ten digits, five
  // whole bytes, unlike the odd one refused above.
  const char* const script =
      "add-gateway gateway=1 pan=1 channel=80 usb=CC01 second=CC02\n"
      "remove-gateway gateway=1\n"
      "add-node ieee=aabbccddeeff0001 number=1 screen=2.9 gateway=1\n"
      "remove-node gateway=1 node=1 number=1\n"
      "immigrate-node from=1 node=1 to=2\n"
      "open-picture file=\"a b.bmp\"\n"
      "threshold value=200\n"
      "refresh-tag gateway=1 node=1 number=1 image=0 delay=0 all=yes\n"
      "send-data data=12345 gateway=1 node=1 number=1 broadcast=no\n"
      "purge-data gateway=1 node=1\n"
      "node-table pan=1\n"
      "change-channel gateway=1 channel=20\n"
      "node-statistic gateway=1\n"
      "recover-pan pan=1 usb=CC02\n"
      "show-pan\nadding-node-table\nauto-channel\nmanual-channel\nrun ms=20\n"
      "sim-attach usb=CC03\nsim-detach usb=CC03\nsim-report-usb-id as=CC09\n"
      "sim-refuse-parameters count=1\nsim-refuse command=channel on=no\n"
      "sim-fail-deliveries count=2\nsim-fail-node node=1 count=1\nsim-failure-rate percent=5\n"
      "sim-inject usb=CC01 report=1700010203\nsim-stall upstream=yes downstream=no\n"
      "sim-node-data period=1000\nsim-node-statistic node=1 value=7\n"
      "sim-add-tag ieee=1122334455667788 screen=1 usb=CC01\n"
      "sim-out-of-range ieee=1122334455667788\n";
  std::vector<ScriptLine> lines;
  ScriptError error;
  EXPECT_TRUE(ParseScript(script, lines, error)) << error.line << ": " << error.reason;
  // Each of the 33 verbs stands on one line, so a verb added to the script raises this number.
  EXPECT_EQ(lines.size(), 33U);
}

}  // namespace
}  // namespace shelvane
