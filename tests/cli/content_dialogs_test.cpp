// Scripts that open pictures, refresh tags, send customised data, switch the
// channel mode and let the program run.
#include "cli/script.h"
#include "cli_harness.h"
#include "picture/picture_conversion.h"

namespace shelvane {
namespace {

// Runs script text against simulated tags and checks three things: the lines the operator would
// see, the packed image in the registry's bank, and what each simulated tag received. The fixture
// starts with one gateway and three joined nodes, and the tests build on that state. Commands
// queue work, and a following "run ms=..." lets simulated time pass so that deliveries happen.
// State carries over between Run calls within a test, so the order of the scripts matters.
class ContentScriptTest : public RunnerTest {
 protected:
  void SetUp() override {
    Run("add-gateway\nadd-node number=3\nrun ms=200");
    ASSERT_EQ(registry_.gateway_tbl[0]->node_tbl_len(), 3);
  }
  // Returns a copy, so a frame taken before a command can be compared with the bank after it.
  std::vector<uint8_t> ImageZero() const {
    const DataRef frame = registry_.image_bank.Frame(0, kTagImageScreenType);
    return std::vector<uint8_t>(frame.bytes.get(), frame.bytes.get() + frame.size);
  }
  // k counts from 0 while scripts count nodes from 1: Tag(1) is node=2. The result of FindTag is
  // dereferenced unchecked, so k must name a tag that the simulator has.
  const SimTag& Tag(int k) { return *sim_->FindTag(SimDefaultTagAddr(k)); }
};

TEST_F(ContentScriptTest, RefreshThreeTagsWithAPicture) {
  // Left 100 columns black, the rest white.
  const std::string picture = scratch_.File("half.bmp");
  ASSERT_TRUE(MakePicture(
      "-size 296x128 xc:white -fill black -draw \"rectangle 0,0 99,127\" -type TrueColor", picture,
      "BMP3"));
  EXPECT_EQ(Run("open-picture file=\"" + picture + "\""), Lines{});
  const std::vector<uint8_t> frame = ImageZero();
  ASSERT_EQ(frame.size(), kTagImageFrameSize);
  // The frame starts with the rightmost column and gives each column 128 / 8 = 16 bytes, so column
  // x begins at (295 - x) * 16. Column 99, the last black one, begins at 3136, and column 100, the
  // first white one, at 3120.
  EXPECT_EQ(frame[0], 0xFF);                 // column 295
  EXPECT_EQ(frame[(295 - 99) * 16], 0x00);   // column 99
  EXPECT_EQ(frame[(295 - 100) * 16], 0xFF);  // column 100

  EXPECT_EQ(Run("refresh-tag number=3"), (Lines{"interaction: 3 nodes need to be update...",
                                                "message: Image Loading_gateway Success!"}));
  const Lines delivered = Run("run ms=600");
  // The closing two lines are enough to show that the third node was reached and that no delivery
  // had to be repeated.
  EXPECT_EQ(Lines(delivered.end() - 2, delivered.end()),
            (Lines{"interaction: It's the 3th updated node",
                   "interaction: All nodes have been updated, toatal retry times = 0"}));
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(Tag(k).image, frame);
  }
  // The fourth simulated tag was not added to the gateway, so the refresh must leave it without an
  // image.
  EXPECT_TRUE(Tag(3).image.empty());
}

TEST_F(ContentScriptTest, RefreshTagFields) {
  struct Case {
    const char* script;
    Lines out;
  };
  // Image numbers 0 to 7 pass and 8 is refused. A number may be 0 but not more than the three
  // joined nodes. An unknown node is reported, yet the success message still follows, unlike an
  // unknown gateway, which ends the command. The accepted refreshes are not delivered here because
  // no script lets time pass.
  const Case cases[] = {
      {"refresh-tag node=x", {"message: Error Input!"}},
      {"refresh-tag image=\"\"", {"message: Error Input!"}},
      {"refresh-tag image=8", {"message: Image id error!"}},
      {"refresh-tag image=-1", {"message: Image id error!"}},
      {"refresh-tag number=4", {"message: Number overflow node_tbl_len!"}},
      {"refresh-tag gateway=2", {"message: Can't find a gateway, ID = 0x0002"}},
      {"refresh-tag node=9",
       {"message: Can't find a node, ID = 0x0009", "message: Image Loading_gateway Success!"}},
      // "All Refresh" ignores the number and the node.
      {"refresh-tag number=40 node=7 all=yes",
       {"interaction: 3 nodes need to be update...", "message: Image Loading_gateway Success!"}},
      {"refresh-tag image=7 number=0",
       {"interaction: 0 nodes need to be update...", "message: Image Loading_gateway Success!"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    EXPECT_EQ(Run(c.script), c.out);
  }
}

TEST_F(ContentScriptTest, RefreshTagDelay) {
  // Letters in "Delay(mS)" read as 0: the tag shows the picture at once.
  EXPECT_EQ(RunFrom("refresh-tag delay=soon\nrun ms=100", "interaction: Data_len:4736"),
            (Lines{"interaction: Data_len:4736", "interaction: Download data time:0 ms",
                   "interaction: Instant update",
                   "interaction: Send data to node(0x0001) of gateway(0x0001) success !",
                   "interaction: It's the 1th updated node",
                   "interaction: All nodes have been updated, toatal retry times = 0"}));
  // The data request comes one poll cycle (20 ms) after the announcement.
  EXPECT_EQ(RunFrom("refresh-tag delay=1500\nrun ms=20", "interaction: Data_len:4736"),
            (Lines{"interaction: Data_len:4736", "interaction: Download data time:0 ms",
                   "interaction: Update Label after 1480 ms"}));
  // A stored image of the bank goes out byte for byte.
  Run("run ms=1600\nrefresh-tag image=3 node=2\nrun ms=100");
  // The 1600 ms run first outlasts the 1480 ms still left of the delayed refresh, so that update
  // is out of the way before image 3 goes to node 2.
  const DataRef stored = registry_.image_bank.Frame(3, kTagImageScreenType);
  EXPECT_EQ(Tag(1).image,
            std::vector<uint8_t>(stored.bytes.get(), stored.bytes.get() + stored.size));
}

TEST_F(ContentScriptTest, FailedDeliveryHopsTheChannelInAutomaticMode) {
  const Lines expected_tail = {
      "interaction: Send data to node(0x0001) of gateway(0x0001) error !",
      "interaction: Change Channel Success:",
      "interaction: New Channel:2400MHz",  // 80 is followed by 0
      "stdout: RetryUpdateLabel to node(0x0001) of gateway(0x0001)",
      "stdout: Retry Times: 1",
  };
  // One failure is ordered, so the first delivery fails. In automatic mode the channel change must
  // come between the error and the retry.
  const Lines out = RunFrom("auto-channel\nsim-fail-deliveries count=1\nrefresh-tag\nrun ms=100",
                            "interaction: Send data to node(0x0001) of gateway(0x0001) error !");
  // Guards the iterator range below, which would run past the end if fewer than five lines came
  // back.
  ASSERT_GE(out.size(), expected_tail.size());
  EXPECT_EQ(Lines(out.begin(), out.begin() + 5), expected_tail);
  EXPECT_EQ(registry_.gateway_tbl[0]->channel, 0);

  // Back in manual mode a failure is retried on the same channel.
  const Lines manual =
      RunFrom("run ms=200\nmanual-channel\nsim-fail-deliveries count=1\nrefresh-tag\nrun ms=100",
              "interaction: Send data to node(0x0001) of gateway(0x0001) error !");
  ASSERT_GE(manual.size(), 2U);
  // The retry line directly follows the error, with no channel lines between them. The channel
  // therefore stays at 0, where the automatic hop left it.
  EXPECT_EQ(manual[1], "stdout: RetryUpdateLabel to node(0x0001) of gateway(0x0001)");
  EXPECT_EQ(registry_.gateway_tbl[0]->channel, 0);
}

TEST_F(ContentScriptTest, SendData) {
  EXPECT_EQ(Run("send-data"), (Lines{"interaction: 1 nodes need  custdata Update...",
                                     "message: Customized data Loading_gateway Success!"}));
  Run("run ms=100");
  // With no fields given, the text is "12345" and goes to the first node.
  EXPECT_EQ(Tag(0).custom_data, (std::vector<uint8_t>{0x31, 0x32, 0x33, 0x34, 0x35}));

  // Characters up to U+00FF give their one byte; the empty text sends none.
  Run("send-data data=\"h\xC3\xA9\\\" \" node=2\nrun ms=100");
  // The two UTF-8 bytes C3 A9 are one character, U+00E9, and arrive as the single byte E9. The
  // escaped quote arrives without its backslash, and the trailing blank is kept.
  EXPECT_EQ(Tag(1).custom_data, (std::vector<uint8_t>{'h', 0xE9, '"', ' '}));

  struct Case {
    std::string script;
    Lines out;
  };
  // Broadcast lifts the check on the number, so 4 is accepted and three nodes are served, but the
  // node must still exist. This differs from refresh-tag, where all=yes ignores the node too.
  const Case cases[] = {
      {"send-data data=\"\xE2\x82\xAC\"", {"message: Error Input!"}},  // U+20AC
      {"send-data data=\"" + std::string(65536, 'a') + "\"", {"message: Error Input!"}},
      {"send-data number=1.0", {"message: Error Input!"}},
      {"send-data gateway=5", {"message: Can't find a gateway, ID = 0x0005"}},
      {"send-data node=4 broadcast=yes", {"message: Can't find a node, ID = 0x0004"}},
      {"send-data number=4", {"message: Number overflow node_tbl_len!"}},
      {"send-data number=4 broadcast=yes",
       {"interaction: 3 nodes need  custdata Update...",
        "message: Customized data Loading_gateway Success!"}},
  };
  for (const Case& c : cases) {
    // Cut to 40 characters so that a failure does not print the script with 65536 letters.
    SCOPED_TRACE(c.script.substr(0, 40));
    EXPECT_EQ(Run(c.script), c.out);
  }
}

TEST_F(ContentScriptTest, PictureSizeAndThreshold) {
  // Grey 161 is black at the initial threshold 160 and white at 159.
  const std::string grey = scratch_.File("grey.bmp");
  ASSERT_TRUE(MakePicture("-size 296x128 'xc:rgb(161,161,161)' -type TrueColor", grey, "BMP3"));
  EXPECT_EQ(Run("open-picture file=" + grey), Lines{});
  EXPECT_EQ(ImageZero(), std::vector<uint8_t>(kTagImageFrameSize, 0x00));
  // Moving the threshold packs the open picture again, with no second open-picture.
  EXPECT_EQ(Run("threshold value=159"), Lines{});
  EXPECT_EQ(ImageZero(), std::vector<uint8_t>(kTagImageFrameSize, 0xFF));
  EXPECT_EQ(runner_.refresh_tag().threshold_text, "159");

  const std::string small = scratch_.File("small.bmp");
  ASSERT_TRUE(MakePicture("-size 295x128 xc:black -type TrueColor", small, "BMP3"));
  // The picture is one column short. It is refused both on opening and when the threshold moves,
  // and the bank keeps the white frame packed from the grey picture.
  const Lines refused = {"message: image shold be larger than 296 x 128 !"};
  EXPECT_EQ(Run("open-picture file=" + small), refused);
  EXPECT_EQ(Run("threshold value=100"), refused);  // shown again at each move
  EXPECT_EQ(ImageZero(), std::vector<uint8_t>(kTagImageFrameSize, 0xFF));
  // The track bar stops at its ends.
  Run("threshold value=1000");
  EXPECT_EQ(runner_.refresh_tag().threshold, 250);
  Run("threshold value=0");
  EXPECT_EQ(runner_.refresh_tag().threshold, 10);

  // A file the reader cannot read is reported and changes nothing.
  Run("open-picture file=" + grey);
  // At threshold 10 the grey picture packs as white, while the broken file is black, so packing it
  // by mistake would show as a changed frame.
  const std::vector<uint8_t> before = ImageZero();
  const std::string broken = scratch_.File("broken.bmp");
  ASSERT_TRUE(MakePicture("-size 296x128 xc:black -quality 90", broken, "JPEG"));
  // The script stops there, so that nothing goes on to send the picture before.
  const auto open = [&](const std::string& file, std::string& reason) {
    // Calls the runner directly because these commands must fail, and the test needs the reason
    // Execute gives. The output is cleared first so that the returned lines belong to this command
    // alone.
    out_.str("");
    std::vector<ScriptLine> lines;
    ScriptError error;
    EXPECT_TRUE(ParseScript("open-picture file=" + file, lines, error));
    EXPECT_FALSE(runner_.Execute(lines.at(0), reason));
    EXPECT_TRUE(runner_.picture_refused());
    return SplitLines(out_.str());
  };
  std::string reason;
  const Lines out = open(broken, reason);
  ASSERT_EQ(out.size(), 1U);
  // rfind with position 0 tests for a prefix. What follows is the reader's own wording, so the
  // next check asks just that there is some.
  EXPECT_EQ(out[0].rfind("message: Can't read the picture " + broken + ": ", 0), 0U) << out[0];
  EXPECT_GT(out[0].size(), ("message: Can't read the picture " + broken + ": ").size());
  EXPECT_EQ(ImageZero(), before);
  // A file that does not exist, which Open File could not have picked, is the
  // script's error.
  EXPECT_EQ(open(scratch_.File("none.bmp"), reason), Lines{});
  // The missing file shows no message to the operator; its explanation comes back through reason
  // instead.
  EXPECT_EQ(reason,
            "cannot open the picture " + scratch_.File("none.bmp") + ": No such file or directory");
  EXPECT_EQ(ImageZero(), before);
}

// Injected reports are logged even though node 5 is not among the three that joined. Values are
// sent low byte first: B8 0B is 0x0BB8, or 3000 mv, and 01 02 03 04 reads as 0x04030201.
TEST_F(ContentScriptTest, NodeDataReachesTheLowPowerLog) {
  // A battery report and a clock report from node 5, one poll cycle each.
  EXPECT_EQ(Run("sim-inject report=170605000102B80B\n"
                "sim-inject usb=CC01 report=170C050004080102030405060708\nrun ms=40"),
            (Lines{"low-power: Receive Data from Node(0x0005) of Gateway(0x0001)!",
                   "low-power: Baterry Voltage:3000 mv",
                   "interaction: Receive Data from Node(0x0005) of Gateway(0x0001)!",
                   "interaction: Current 32K Tick: 0x04030201",
                   "interaction: Update Moment: 0x08070605"}));
  // The simulated tags report on their own when asked to.
  const Lines own = Run("sim-node-data period=100\nrun ms=120");
  ASSERT_GE(own.size(), 2U);
  EXPECT_EQ(own[0], "low-power: Receive Data from Node(0x0001) of Gateway(0x0001)!");
  EXPECT_EQ(own[1], "low-power: Baterry Voltage:3000 mv");
}

// Uses the base fixture and a host of its own with status lines on, so that the "Pan:01 OK " lines
// count the poll cycles.
TEST_F(RunnerTest, RunStepsThePollCycleEveryTwentyMilliseconds) {
  ConsoleOperatorLog status_log(out_, true);
  Host host(*sim_, clock_, status_log);
  ScriptRunner runner(host, decoder_, &clock_, sim_.get());
  struct Case {
    const char* script;
    std::size_t status_lines;
  };
  // Leftover time carries over from one case to the next. The running totals are 0, 19, 20, 50, 60
  // and 160 ms; the step from 20 to 50 passes 40 alone, and the last passes 80, 100, 120, 140 and
  // 160.
  const Case cases[] = {
      {"run ms=0", 0},  {"run ms=19", 0}, {"run ms=1", 1},
      {"run ms=30", 1}, {"run ms=10", 1}, {"run ms=100", 5},
  };
  std::vector<ScriptLine> add;
  ScriptError add_error;
  ASSERT_TRUE(ParseScript("add-gateway", add, add_error));
  std::string add_reason;
  ASSERT_TRUE(runner.Execute(add[0], add_reason));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    out_.str("");
    const uint32_t start = clock_.GetTickCount();
    std::vector<ScriptLine> lines;
    ScriptError error;
    ASSERT_TRUE(ParseScript(c.script, lines, error));
    std::string reason;
    ASSERT_TRUE(runner.Execute(lines[0], reason));
    EXPECT_EQ(SplitLines(out_.str()), Lines(c.status_lines, "status: Pan:01 OK "));
    // The clock must move by the full amount asked for, including the part that does not complete
    // a cycle.
    EXPECT_EQ(clock_.GetTickCount() - start, std::stoul(lines[0].Get("ms").value()));
  }
}

}  // namespace
}  // namespace shelvane
