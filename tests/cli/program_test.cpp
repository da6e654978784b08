// shelvane-cli as a whole: options, exit statuses, standard input, the USB
// trace, the demo script and the built binary.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "base/file_name.h"
#include "cli/app.h"
#include "cli_harness.h"
#include "host/host.h"
#include "host/options.h"
#include "picture/picture_conversion.h"

namespace shelvane {
namespace {

// Checks the command line program at three depths: parsing arguments into ProgramOptions, running
// the whole program in process through Cli with text as standard input, and starting the built
// binary through RunProgram. The exit status tells the outcomes apart: 0 when the script ran, even
// if operations in it were refused, 1 when the program could not start, and 2 when a script line
// stopped it. Scripts, traces and pictures live in a ScratchDir of the test that uses them, and
// WriteText puts a script there in binary mode so that its line ends stay as given.
void WriteText(const std::string& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary);
  file << text;
}

// An option's value may follow as the next argument or after an equals sign. Reading of options
// ends at the first argument that is not one, so the second --status-log is left among the
// arguments.
TEST(ProgramOptions, ReadsTheOptionsBeforeTheScript) {
  const std::vector<std::string> args = {
      "--usb-library", "/opt/qz.so", "--snapshot-dir=/tmp/s", "--clock",     "real", "--status-log",
      "--trace",       "t.txt",      "demo.shelvane",         "--status-log"};
  ProgramOptions options;
  std::string error;
  ASSERT_TRUE(ParseProgramOptions(args, options, error)) << error;
  EXPECT_EQ(options.usb_library, "/opt/qz.so");
  EXPECT_EQ(options.snapshot_dir, "/tmp/s");
  EXPECT_EQ(options.clock, ClockChoice::kReal);
  EXPECT_TRUE(options.status_log);
  EXPECT_EQ(options.trace_file, "t.txt");
  EXPECT_EQ(options.arguments, (std::vector<std::string>{"demo.shelvane", "--status-log"}));
  // Naming a USB library turns the simulator off. The real clock was asked for explicitly here;
  // the next test covers the defaults.
  EXPECT_FALSE(options.UsesSimulator());
  EXPECT_FALSE(options.UsesVirtualClock());
}

TEST(ProgramOptions, ClockDefaultsFollowTheBackend) {
  struct Case {
    std::vector<std::string> args;
    bool virtual_clock;
  };
  // Without --clock, the simulator runs on virtual time and a USB library on real time. An
  // explicit choice wins over either default, as the second and fourth cases show.
  const Case cases[] = {
      {{"-"}, true},
      {{"--clock", "real", "-"}, false},
      {{"--usb-library", "qz.so", "-"}, false},
      {{"--usb-library", "qz.so", "--clock=virtual", "-"}, true},
  };
  for (const Case& c : cases) {
    ProgramOptions options;
    std::string error;
    ASSERT_TRUE(ParseProgramOptions(c.args, options, error)) << error;
    EXPECT_EQ(options.UsesVirtualClock(), c.virtual_clock);
    // A lone dash is an argument, standing for standard input, although it begins like an option.
    EXPECT_EQ(options.arguments, std::vector<std::string>{"-"});
  }
}

TEST(ProgramOptions, RefusesBadOptions) {
  // The cases cover an unknown choice, a missing value, an unknown option, a flag given a value,
  // an empty value, and numbers that are out of range or not wholly digits. Both 0 and 129 dongles
  // are refused.
  const std::vector<std::vector<std::string>> cases = {
      {"--clock", "fast", "-"},
      {"--clock"},
      {"--verbose", "-"},
      {"--help=yes"},
      {"--trace="},
      {"--sim-dongles", "0"},
      {"--sim-dongles=129"},
      {"--sim-dongles", "8x"},
      {"--sim-dongles="},
      {"--sim-dongles", "-3"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args[0]);
    ProgramOptions options;
    std::string error;
    EXPECT_FALSE(ParseProgramOptions(args, options, error));
    EXPECT_FALSE(error.empty());
  }
}

TEST(ProgramOptions, ReadsAndChecksTheSettings) {
  struct Case {
    std::vector<std::string> args;
    bool ok;
    // The values stand in this order: silent hours, low battery in mV, failures before giving up,
    // audit days. The first case shows the defaults: 24, 2400, 20 and 90.
    SettingOptions settings;  // when ok
    const char* error;        // when refused
  };
  // The accepted cases reach the edges of the ranges: 8760, 0, 1000 and 36500. Zero is allowed for
  // the battery threshold but not for silent-after or give-up-after. A refusal quotes the text as
  // typed, so 12345678901 appears in full; an empty value is quoted as "nothing", and a missing
  // one has a message of its own.
  const Case cases[] = {
      {{"-"}, true, {24, 2400, 20, 90}, ""},
      {{"--silent-after", "2", "--low-battery=3100", "--give-up-after", "3", "--audit-retention=7",
        "-"},
       true,
       {2, 3100, 3, 7},
       ""},
      {{"--silent-after=8760", "--low-battery", "0", "--give-up-after=1000",
        "--audit-retention=36500", "-"},
       true,
       {8760, 0, 1000, 36500},
       ""},
      {{"--silent-after", "0", "-"},
       false,
       {},
       "--silent-after takes a number from 1 to 8760, not 0"},
      {{"--low-battery=5001", "-"},
       false,
       {},
       "--low-battery takes a number from 0 to 5000, not 5001"},
      {{"--give-up-after", "0", "-"},
       false,
       {},
       "--give-up-after takes a number from 1 to 1000, not 0"},
      {{"--audit-retention=99999", "-"},
       false,
       {},
       "--audit-retention takes a number from 1 to 36500, not 99999"},
      {{"--give-up-after", "-3", "-"},
       false,
       {},
       "--give-up-after takes a number from 1 to 1000, not -3"},
      {{"--low-battery=2.4V", "-"},
       false,
       {},
       "--low-battery takes a number from 0 to 5000, not 2.4V"},
      {{"--silent-after", "12345678901", "-"},
       false,
       {},
       "--silent-after takes a number from 1 to 8760, not 12345678901"},
      {{"--audit-retention="},
       false,
       {},
       "--audit-retention takes a number from 1 to 36500, not nothing"},
      {{"--give-up-after"}, false, {}, "option --give-up-after needs a value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    ProgramOptions options;
    std::string error;
    ASSERT_EQ(ParseProgramOptions(c.args, options, error), c.ok) << error;
    if (c.ok) {
      EXPECT_EQ(options.settings.silent_after_hours, c.settings.silent_after_hours);
      EXPECT_EQ(options.settings.low_battery_mv, c.settings.low_battery_mv);
      EXPECT_EQ(options.settings.give_up_after, c.settings.give_up_after);
      EXPECT_EQ(options.settings.audit_retention_days, c.settings.audit_retention_days);
      const Settings settings = SettingsOf(options);
      // Hours become milliseconds: 24 hours are 86,400,000. The product is formed in 64 bits
      // because the upper limit of 8760 hours gives 31,536,000,000, which does not fit in 32.
      EXPECT_EQ(settings.silent_after_ms, int64_t{c.settings.silent_after_hours} * 3'600'000);
      EXPECT_EQ(settings.low_battery_mv, c.settings.low_battery_mv);
      EXPECT_EQ(settings.give_up_after_failures, c.settings.give_up_after);
      EXPECT_EQ(settings.audit_retention_days, c.settings.audit_retention_days);
    } else {
      EXPECT_EQ(error, c.error);
    }
  }
  // A refused value stops the runner before it starts, as any bad option.
  const CliResult refused = Cli({"--give-up-after", "0", "-"}, "show-pan\n");
  EXPECT_EQ(refused.exit_code, 1);
  // The script on standard input would have printed a line, so empty output shows that it was not
  // run.
  EXPECT_EQ(refused.out, Lines{});
  EXPECT_EQ(refused.err,
            "shelvane-cli: --give-up-after takes a number from 1 to 1000, not 0\n"
            "Try shelvane-cli --help.\n");
  // The help lists each setting with its default.
  const CliResult help = Cli({"--help"});
  std::string text;
  // The lines are joined so that one search covers the whole help text, wherever an option is
  // listed.
  for (const std::string& line : help.out) text += line + "\n";
  for (const char* line : {"  --silent-after HOURS", "  --low-battery MV", "  --give-up-after N",
                           "  --audit-retention DAYS"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
}

TEST(Cli, GiveUpAfterSetsTheBoundOfABatch) {
  // Node 2 fails every delivery: the batch gives it up after the bound set,
  // and closes.
  const std::string script =
      "add-gateway\nadd-node number=3\nrun ms=1600\nsim-fail-node node=2 count=1000\n"
      "refresh-tag number=3\nrun ms=20000\n";
  const CliResult result = Cli({"--give-up-after", "3", "-"}, script);
  ASSERT_EQ(result.exit_code, 0) << result.err;
  // Compares whole lines, with the interaction prefix added here.
  auto count = [&](const std::string& line) {
    return std::count(result.out.begin(), result.out.end(), "interaction: " + line);
  };
  EXPECT_EQ(count("Node(0x0002) of gateway(0x0001) given up after 3 retries"), 1);
  EXPECT_EQ(count("Send data to node(0x0002) of gateway(0x0001) error !"), 3);
  // The closing line also carries the total of retries, so it is found by a part of its text.
  // Exactly one match means that the batch closed, and closed once.
  EXPECT_EQ(std::count_if(result.out.begin(), result.out.end(),
                          [](const std::string& line) {
                            return line.find("All nodes have been updated") != std::string::npos;
                          }),
            1);
}

TEST(Cli, HelpVersionAndStartFailures) {
  const CliResult help = Cli({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  ASSERT_FALSE(help.out.empty());
  // rfind with start position 0 can match only at the beginning, so this is a prefix test.
  EXPECT_EQ(help.out[0].rfind("Usage: shelvane-cli", 0), 0U);
  const CliResult version = Cli({"--version"});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_TRUE(std::regex_match(version.out.at(0), std::regex("shelvane-cli [0-9]+\\.[0-9]+.*")));

  ScratchDir scratch;
  struct Case {
    std::vector<std::string> args;
    int exit_code;
  };
  // In order: no script, a bad option value, a script that does not exist, two scripts, a library
  // that does not exist, and a trace file in a folder that does not exist.
  const Case cases[] = {
      {{}, 1},
      {{"--clock", "fast", "-"}, 1},
      {{scratch.File("missing.shelvane")}, 1},
      {{"a.shelvane", "b.shelvane"}, 1},
      {{"--usb-library", scratch.File("missing.so"), "-"}, 1},
      {{"--trace", scratch.File("no/such/dir/trace.txt"), "-"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "no arguments" : c.args.back());
    const CliResult result = Cli(c.args, "show-pan\n");
    EXPECT_EQ(result.exit_code, c.exit_code);
    // show-pan is waiting on standard input in every case, so empty output means that no script
    // line ran.
    EXPECT_EQ(result.out, Lines{});
    EXPECT_FALSE(result.err.empty());
  }
}

TEST(Cli, ALineThatDoesNotParseStopsTheScriptBeforeItRuns) {
  const CliResult result = Cli({"-"}, "show-pan\n\n# fine so far\nadd-gateway gateway 2\n");
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.out, Lines{});
  EXPECT_EQ(result.err.rfind("-:4: ", 0), 0U) << result.err;

  // Simulator verbs need the simulator, whatever the library would have done.
  ScratchDir scratch;
  // The library is missing too, which alone would give status 1. Status 2 with a line number shows
  // that the script is checked before the library is loaded.
  const CliResult vendor =
      Cli({"--usb-library", scratch.File("missing.so"), "-"}, "show-pan\nsim-detach usb=CC01\n");
  EXPECT_EQ(vendor.exit_code, 2);
  EXPECT_EQ(vendor.err.rfind("-:2: ", 0), 0U) << vendor.err;

  // A simulator verb naming a dongle the simulator lacks stops at that line.
  const CliResult dongle = Cli({"-"}, "show-pan\nsim-detach usb=CC07\nshow-pan\n");
  EXPECT_EQ(dongle.exit_code, 2);
  EXPECT_EQ(dongle.out, Lines{"table: Gateway Table is empty!"});
  EXPECT_EQ(dongle.err.rfind("-:2: ", 0), 0U) << dongle.err;
}

TEST(Cli, RefusedOperationsAreOutputNotExitStatus) {
  ScratchDir scratch;
  const std::string script = scratch.File("refused.shelvane");
  // There is no gateway to remove, and the simulator has no dongle CC09. Both refusals are printed
  // and the script goes on to its end. With no gateway added, --status-log prints nothing.
  WriteText(script, "remove-gateway\nadd-gateway usb=CC09\nrun ms=40\n");
  const CliResult result = Cli({"--status-log", script});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, (Lines{"message: Invalid Gateway ID = 0x0001", "message:  Error USB ID!"}));
}

TEST(Cli, SimDonglesGivesTheSimulatorMoreDongles) {
  ProgramOptions options;
  std::string error;
  const std::vector<std::string> args = {"--sim-dongles=64", "-"};
  ASSERT_TRUE(ParseProgramOptions(args, options, error)) << error;
  EXPECT_EQ(options.sim_dongles, 64);
  EXPECT_EQ(ProgramOptions{}.sim_dongles, 2);

  // CC40 is the 64th dongle; with the default two it does not answer.
  const std::string script = "add-gateway gateway=64 pan=64 usb=CC40\nrun ms=40\n";
  const CliResult more = Cli({"--sim-dongles", "64", "-"}, script);
  EXPECT_EQ(more.exit_code, 0) << more.err;
  ASSERT_FALSE(more.out.empty());
  EXPECT_EQ(more.out[0], "interaction: Add Gateway Success:");
  const CliResult fewer = Cli({"-"}, script);
  EXPECT_EQ(fewer.out, (Lines{"message:  Error USB ID!"}));
}

TEST(Cli, StatusLogAndClocks) {
  const std::string script = "add-gateway pan=0x0A\nrun ms=60\n";
  // Three status lines for 60 ms, which is one per 20 ms.
  const Lines status(3, "status: Pan:0A OK ");
  for (const char* clock : {"virtual", "real"}) {
    SCOPED_TRACE(clock);
    const CliResult result = Cli({"--status-log", "--clock", clock, "-"}, script);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    // Five lines come from add-gateway and three from the status log. The size is asserted first
    // because the iterator below steps five places into the output.
    ASSERT_EQ(result.out.size(), 8U);
    EXPECT_EQ(result.out[0], "interaction: Add Gateway Success:");
    EXPECT_EQ(Lines(result.out.begin() + 5, result.out.end()), status);
  }
  // Without --status-log only the five lines of add-gateway are left.
  const CliResult quiet = Cli({"-"}, script);
  EXPECT_EQ(quiet.out.size(), 5U);
}

TEST(Cli, TraceWritesEveryTransfer) {
  ScratchDir scratch;
  const std::string trace = scratch.File("usb.txt");
  const CliResult result = Cli({"--trace", trace, "-"}, "add-gateway\nrun ms=20\n");
  EXPECT_EQ(result.exit_code, 0);
  std::ifstream file(trace);
  Lines lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  ASSERT_GE(lines.size(), 4U);
  // AddGateway opens the dongle first; the poll cycle tests it again.
  EXPECT_TRUE(std::regex_match(lines[0], std::regex("usb_open usb_id=CC01 result=[0-9A-F]{8}")))
      << lines[0];
  // Memory transfers give a decimal length and result and then the bytes as pairs of digits,
  // possibly none; an open gives its result as eight hexadecimal digits. regex_match has to cover
  // the whole line, so extra text in a trace line fails.
  const std::regex transfer(
      "usb_(read|write)_mem handle=[0-9A-F]{8} address=[0-9A-F]{4} length=[0-9]+ result=[0-9]+ "
      "bytes=([0-9A-F]{2})*|usb_open usb_id=[0-9A-F]{4} result=[0-9A-F]{8}");
  for (const std::string& line : lines) EXPECT_TRUE(std::regex_match(line, transfer)) << line;
  // The presence test reads the USB ID at 0x7E, low byte first.
  EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                         [](const std::string& line) {
                           return line.find("address=007E length=2 result=2 bytes=01CC") !=
                                  std::string::npos;
                         }),
            lines.end());
}

TEST(Cli, DemoScriptRunsInTheBuiltProgram) {
  ScratchDir scratch;
  const std::string demo = std::string(SHELVANE_SOURCE_DIR) + "/scripts/demo.shelvane";
  const std::string err = scratch.File("err.txt");
  const ProgramResult result =
      RunProgram("--snapshot-dir '" + scratch.path() + "' '" + demo + "'", err);
  EXPECT_EQ(result.exit_code, 0) << ReadFileBytes(err).size();
  // Looks for a whole line anywhere in the output; the order of the lines is not checked.
  const auto has = [&](const std::string& line) {
    return std::find(result.out.begin(), result.out.end(), line) != result.out.end();
  };
  EXPECT_TRUE(has("message: Add Gateway Success!"));
  EXPECT_TRUE(has("interaction: Add node(0xAABBCCDDEEFF0003) to gateway(0x0001) Success!"));
  EXPECT_TRUE(has("interaction: 3 nodes need to be update..."));
  EXPECT_TRUE(has("interaction: All nodes have been updated, toatal retry times = 0"));
  EXPECT_TRUE(has("table: Node Table Length: 0003"));
  // The failover at its end writes the snapshot into the folder given.
  EXPECT_TRUE(has("interaction: Enable second device!   USB ID:0xCC02"));
  // The snapshot is named after its PAN and holds 4096 bytes.
  EXPECT_EQ(ReadFileBytes(scratch.File("pan1.bin")).size(), 4096U);

  // Standard input works the same in the program.
  const ProgramResult piped =
      RunProgram("--snapshot-dir '" + scratch.path() + "' - < '" + demo + "'");
  EXPECT_EQ(piped.exit_code, 0);
  // The two runs can be compared line by line because the simulator and its virtual clock are
  // deterministic. They share a snapshot folder, so the pan1.bin left by the first must not change
  // what the second prints.
  EXPECT_EQ(piped.out, result.out);
}

// Names beyond ASCII reach the file calls intact: on Windows they come from
// the wide command line, not from argv in the ANSI code page.
TEST(Cli, NamesBeyondAsciiOpenInTheBuiltProgram) {
  ScratchDir scratch;
  // The names are written as UTF-8 bytes, so they do not depend on the encoding of the source
  // file. A hexadecimal escape takes in every hexadecimal digit after it; a letter from a to f
  // directly behind one would need the literal split in two.
  const std::string small = scratch.File("petite \xC3\xA9tag\xC3\xA8re \xE2\x82\xAC.bmp");
  ASSERT_TRUE(MakePicture("-size 295x128 xc:black -type TrueColor", small, "BMP3"));
  const std::string script = scratch.File("script \xC3\xA9\xE2\x82\xAC.shelvane");
  {
    // FilePath is used instead of the plain string that WriteText passes, since Windows would read
    // a narrow name in the ANSI code page.
    std::ofstream file(FilePath(script), std::ios::binary);
    file << "open-picture file=\"" << small << "\"\n";
  }
  const ProgramResult opened = RunProgram("'" + script + "'");
  EXPECT_EQ(opened.exit_code, 0);
  // The picture is one pixel too narrow, 295 instead of 296. This message therefore proves that
  // the file was found and measured; a damaged name would have failed earlier and differently.
  EXPECT_EQ(opened.out, Lines{"message: image shold be larger than 296 x 128 !"});

  // Grey 161 is black at the initial threshold.
  const std::string grey = scratch.File("gris \xC3\xA9\xE2\x82\xAC.bmp");
  ASSERT_TRUE(MakePicture("-size 296x128 'xc:rgb(161,161,161)' -type TrueColor", grey, "BMP3"));
  const std::string frame = scratch.File("trame \xC3\xA9\xE2\x82\xAC.bin");
  EXPECT_EQ(RunProgram("convert '" + grey + "' '" + frame + "'").exit_code, 0);
  // Black is stored as zero bits, so a wholly black picture gives a frame of zero bytes. Comparing
  // with a full vector checks the length as well.
  EXPECT_EQ(ReadFileBytes(frame), std::vector<uint8_t>(kTagImageFrameSize, 0x00));
}

}  // namespace
}  // namespace shelvane
