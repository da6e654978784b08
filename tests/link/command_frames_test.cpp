// The 16 bytes of every command frame.
#include "link/command_frames.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

namespace shelvane {
namespace {

TEST(CommandFrame, EncodesEachCommand) {
  // The bytes of an address go into the frame in this same order, unlike the 16- and 32-bit
  // numbers, which go low byte first. No two bytes within an address are equal, so a swap would be
  // noticed.
  const IeeeAddr addr = {0x01, 0x00, 0xff, 0xee, 0xdd, 0xcc, 0xbb, 0xaa};
  const IeeeAddr other = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80};
  struct Case {
    const char* name;
    CommandFrame frame;
    std::vector<uint8_t> bytes;  // the whole frame; unused bytes are zero
  };
  // Byte 0 is the command and byte 1 the number of parameter bytes after it: 8 + 2 + 2 + 2 = 14
  // (0x0E) for immigrating a node, 2 + 1 + 2 = 5 for a data update. 15000 is 0x3A98 and so appears
  // as 0x98, 0x3A. The count does not depend on the value: an update delay of 0 still announces 4
  // bytes. Commands without parameters have 0 there.
  const Case cases[] = {
      {"add node, screen type 1",
       EncodeAddNode(addr, 1),
       {0x01, 0x08, 0x01, 0x00, 0xff, 0xee, 0xdd, 0xcc, 0xbb, 0xaa, 0x01, 0, 0, 0, 0, 0}},
      {"add node, screen type 3",
       EncodeAddNode(other, 3),
       {0x01, 0x08, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80, 0x03, 0, 0, 0, 0, 0}},
      {"remove node 0x1234",
       EncodeRemoveNode(0x1234),
       {0x02, 0x02, 0x34, 0x12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"immigrate node",
       EncodeImmigrateNode(addr, 0xA1B2, 0xC3D4, 0xE5F6),
       {0x03, 0x0E, 0x01, 0x00, 0xff, 0xee, 0xdd, 0xcc, 0xbb, 0xaa, 0xB2, 0xA1, 0xD4, 0xC3, 0xF6,
        0xE5}},
      {"set PAN ID 0xBEEF",
       EncodeSetPanId(0xBEEF),
       {0x04, 0x02, 0xEF, 0xBE, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"set gateway ID 0x0102",
       EncodeSetGwId(0x0102),
       {0x05, 0x02, 0x02, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"set channel 80",
       EncodeSetChannel(80),
       {0x06, 0x01, 80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"data update: screen type 2 image",
       EncodeDataUpdate(0x0007, 1, 15000),
       {0x08, 0x05, 0x07, 0x00, 0x01, 0x98, 0x3A, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"data update: customised data",
       EncodeDataUpdate(0xFFFE, 2, 0x0102),
       {0x08, 0x05, 0xFE, 0xFF, 0x02, 0x02, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"purge data of node 0x0A0B",
       EncodePurgeData(0x0A0B),
       {0x09, 0x02, 0x0B, 0x0A, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"update delay 0",
       EncodeUpdateDelay(0),
       {0x0A, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"update delay 0x12345678",
       EncodeUpdateDelay(0x12345678),
       {0x0A, 0x04, 0x78, 0x56, 0x34, 0x12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"node statistic",
       EncodeNodeStatistic(),
       {0x0B, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"recover PAN", EncodeRecoverPan(), {0x18, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"recover PAN data",
       EncodeRecoverPanData(),
       {0x1A, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The matcher also compares the number of elements, so a frame of another length fails, as
    // does a leftover value in an unused byte.
    EXPECT_THAT(c.frame, ::testing::ElementsAreArray(c.bytes));
  }
}

}  // namespace
}  // namespace shelvane
