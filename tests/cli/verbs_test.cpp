// The verb table: every verb has its handler and its help, the runner refuses a
// line whose verb the table lacks, and docs/cli.md describes the same verbs.
#include "cli/verbs.h"

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "cli/app.h"
#include "cli_harness.h"

namespace shelvane {
namespace {

bool HasHandler(const VerbHandler& run) {
  if (const auto* action = std::get_if<OperatorVerb>(&run)) return static_cast<bool>(*action);
  if (const auto* step = std::get_if<RunnerVerb>(&run)) return *step != nullptr;
  return std::get<SimulatorVerb>(run) != nullptr;
}

TEST(VerbTable, EachVerbOnceWithHandlerAndHelp) {
  std::set<std::string_view> seen;
  for (const VerbEntry& entry : AllVerbs()) {
    SCOPED_TRACE(std::string(entry.verb));
    EXPECT_TRUE(seen.insert(entry.verb).second) << "listed twice";
    EXPECT_TRUE(HasHandler(entry.run));
    EXPECT_FALSE(entry.help.empty());
    EXPECT_EQ(FindVerb(entry.verb), &entry);
    // The simulator's hooks are the verbs named "sim-", as the help says.
    EXPECT_EQ(IsSimulatorVerb(entry.verb), entry.verb.substr(0, 4) == "sim-");
    std::set<std::string_view> keys;
    for (const KeyEntry& key : entry.keys) EXPECT_TRUE(keys.insert(key.name).second) << key.name;
  }
  EXPECT_EQ(FindVerb("fly-away"), nullptr);
  EXPECT_EQ(FindVerb(""), nullptr);
  EXPECT_FALSE(IsSimulatorVerb("sim-fly-away"));
}

// A line that did not come through the parser (a verb the table lacks, or no
// verb at all) stops the script with the reason and reaches nobody.
TEST_F(RunnerTest, RefusesALineWhoseVerbIsNotInTheTable) {
  struct Case {
    const char* verb;
    const char* error;
  };
  const Case cases[] = {
      {"fly-away", "unknown verb fly-away"},
      {"sim-fly-away", "unknown verb sim-fly-away"},
      {"Show-Pan", "unknown verb Show-Pan"},
      {"", "a line without a verb"},
  };
  Run("add-gateway");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.verb);
    out_.str("");
    ScriptLine line;
    line.number = 1;
    line.verb = c.verb;
    std::string error;
    EXPECT_FALSE(runner_.Execute(line, error));
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(out_.str(), "");
  }
  EXPECT_EQ(registry_.gateway_tbl.size(), 1U);
}

// Each refresh-tag line fills the dialog's fields afresh from its keys over
// the initial texts; the threshold stays from line to line.
TEST_F(RunnerTest, RefreshTagFillsItsFieldsAfresh) {
  Run("threshold value=200\nrefresh-tag gateway=5 node=2 number=3 image=4 delay=10 all=yes");
  const RefreshTagState& state = runner_.refresh_tag();
  EXPECT_EQ(std::vector<std::string>(
                {state.gateway_id, state.node_id, state.number, state.image_id, state.delay}),
            std::vector<std::string>({"5", "2", "3", "4", "10"}));
  EXPECT_TRUE(state.all);
  Run("refresh-tag node=7");
  EXPECT_EQ(std::vector<std::string>(
                {state.gateway_id, state.node_id, state.number, state.image_id, state.delay}),
            std::vector<std::string>({"1", "7", "1", "0", "0"}));
  EXPECT_FALSE(state.all);
  EXPECT_EQ(state.threshold, 200);
  EXPECT_EQ(state.threshold_text, "200");
}

TEST(VerbTable, TheParserNamesAnUnknownVerb) {
  std::vector<ScriptLine> lines;
  ScriptError error;
  EXPECT_FALSE(ParseScript("show-pan\nfly-away gateway=1\n", lines, error));
  EXPECT_EQ(error.line, 2);
  EXPECT_EQ(error.reason, "unknown verb fly-away");
}

TEST(VerbTable, HelpListsEveryVerbWithItsKeys) {
  const std::string help = VerbsHelp();
  const char* const lines[] = {
      "  add-gateway [gateway=] [pan=] [channel=] [usb=] [second=]\n",
      "  open-picture file=\n",
      "  refresh-tag [gateway=] [node=] [number=] [image=] [delay=] [all=]\n",
      "  show-pan\n",
      "  run ms=\n",
      "  sim-report-usb-id [usb=] as=\n",
  };
  for (const char* line : lines) EXPECT_NE(help.find(line), std::string::npos) << line;
  for (const VerbEntry& entry : AllVerbs()) {
    EXPECT_NE(help.find("  " + std::string(entry.verb) + (entry.keys.empty() ? "\n" : " ")),
              std::string::npos)
        << entry.verb;
    EXPECT_NE(help.find("      " + std::string(entry.help) + "\n"), std::string::npos);
  }
}

TEST(VerbTable, TheProgramsHelpEndsWithTheVerbs) {
  const std::vector<std::string> args = {"--help"};
  std::istringstream in;
  std::ostringstream out, err;
  EXPECT_EQ(RunCli(args, in, out, err), 0);
  const std::string help = out.str();
  const std::string verbs = VerbsHelp();
  ASSERT_GT(help.size(), verbs.size());
  EXPECT_EQ(help.substr(0, 20), "Usage: shelvane-cli ");
  EXPECT_EQ(help.substr(help.size() - verbs.size()), verbs);
}

// The verb tables of docs/cli.md: each row's first cell names its verbs and its
// second cell their keys, all in backquotes.
std::map<std::string, std::string> DocumentedVerbs() {
  std::ifstream file(std::string(SHELVANE_SOURCE_DIR) + "/docs/cli.md");
  std::map<std::string, std::string> verbs;
  bool in_language = false;
  std::string line;
  const std::regex quoted("`([^`]+)`");
  while (std::getline(file, line)) {
    if (line.rfind("## ", 0) == 0) in_language = line == "## The script language";
    if (!in_language || line.rfind("| `", 0) != 0) continue;
    const std::size_t first_end = line.find(" | ");
    const std::string first = line.substr(2, first_end - 2);
    const std::string second = line.substr(first_end + 3, line.find(" | ", first_end + 3));
    for (auto it = std::sregex_iterator(first.begin(), first.end(), quoted);
         it != std::sregex_iterator(); ++it) {
      verbs[(*it)[1]] = second;
    }
  }
  return verbs;
}

TEST(VerbTable, DocsDescribeTheSameVerbsAndKeys) {
  const std::map<std::string, std::string> documented = DocumentedVerbs();
  ASSERT_FALSE(documented.empty());
  std::set<std::string> in_table;
  for (const VerbEntry& entry : AllVerbs()) {
    const std::string verb(entry.verb);
    in_table.insert(verb);
    SCOPED_TRACE(verb);
    const auto row = documented.find(verb);
    ASSERT_NE(row, documented.end()) << "not in docs/cli.md";
    for (const KeyEntry& key : entry.keys) {
      EXPECT_NE(row->second.find("`" + std::string(key.name) + "`"), std::string::npos)
          << "key " << key.name << " not in " << row->second;
    }
  }
  for (const auto& [verb, keys] : documented) {
    EXPECT_TRUE(in_table.count(verb) == 1) << verb << " is in docs/cli.md only";
  }
}

}  // namespace
}  // namespace shelvane
