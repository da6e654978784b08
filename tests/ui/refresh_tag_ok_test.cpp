// OK of the Refresh Tag dialog on the simulated shop: the fields it reads and
// the image the tags then show.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "registry/registry.h"
#include "sim_shop.h"
#include "ui/refresh_tag.h"

namespace shelvane {
namespace {

// Presses OK through RefreshTagOk on a simulated shop and compares what the log, the hide hook,
// the registry and the tags then hold. A test opens a gateway, which also empties the log, sets
// text fields in a RefreshTagState and calls RefreshTagOk. Images reach the tags only while the
// shop runs, so the tests call Run before they look at a tag. BankFrame returns a copy of an
// image's bytes, the expected value for what the tags received.
std::vector<uint8_t> BankFrame(const Registry& registry, int32_t image_id) {
  const DataRef frame = ImageFrame(registry, image_id, 1);
  return {frame.bytes.get(), frame.bytes.get() + frame.size};
}

// A picture with a black left half, packed into image 0 through the dialog.
void OpenHalfBlackPicture(SimShop& shop, RefreshTagState& state) {
  state.source = FilledRaster(296, 128, 255, 255, 255);
  for (int y = 0; y < 128; ++y) {
    for (int x = 0; x < 148; ++x) {
      // Rows follow each other with three bytes per pixel: the last black pixel, x 147 and y 127,
      // starts at (127 * 296 + 147) * 3 = 113217.
      for (int channel = 0; channel < 3; ++channel)
        state.source.rgb[(y * 296 + x) * 3 + channel] = 0;
    }
  }
  // Moving the threshold converts and packs the source that is already in the state, so no file or
  // decoder is needed.
  ThresholdChanged(shop.ctx, state, 160);
}

TEST(RefreshTagOk, InitialFieldsSendTheConvertedPictureToNodeOne) {
  SimShop shop;
  // The second tag is there to show that the initial fields reach node 1 alone.
  shop.OpenGateway(1, 1, "CC01", 2);
  RefreshTagState state;
  OpenHalfBlackPicture(shop, state);
  const std::vector<uint8_t> picture = BankFrame(shop.registry, 0);
  HideProbe probe(shop.log);
  EXPECT_TRUE(RefreshTagOk(shop.ctx, state, probe.Hook()));
  EXPECT_EQ(shop.log.Messages(), std::vector<std::string>{"Image Loading_gateway Success!"});
  EXPECT_EQ(probe.hides, 1);
  // Equality means that nothing is logged after the hide. It has to be compared before Run, whose
  // poll cycles may log more.
  EXPECT_EQ(probe.calls_before_hide, shop.log.calls().size());

  shop.Run(3000);
  const SimTag& first = *shop.sim->FindTag(SimDefaultTagAddr(0));
  const SimTag& second = *shop.sim->FindTag(SimDefaultTagAddr(1));
  EXPECT_EQ(first.image, picture);
  const MonoRaster shown = first.Picture();
  // False is black and true is white; columns 147 and 148 are the two sides of the edge.
  EXPECT_FALSE(shown.at(0, 0));
  EXPECT_FALSE(shown.at(147, 127));
  EXPECT_TRUE(shown.at(148, 0));
  EXPECT_TRUE(shown.at(295, 127));
  EXPECT_TRUE(second.image.empty());
}

TEST(RefreshTagOk, AnotherImageIdSendsTheStoredPictureToAll) {
  SimShop shop;
  shop.OpenGateway(1, 1, "CC01", 3);
  RefreshTagState state;
  OpenHalfBlackPicture(shop, state);
  state.image_id = "3";
  state.number = "99";  // ignored with "All Refresh"
  state.all = true;
  // No hide hook is passed here: the argument can be left out.
  EXPECT_TRUE(RefreshTagOk(shop.ctx, state));
  shop.Run(5000);
  const std::vector<uint8_t> stored = BankFrame(shop.registry, 3);
  // The packing went to image 0 only. If both images were equal, the tags could not show which one
  // was sent.
  ASSERT_NE(stored, BankFrame(shop.registry, 0));
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE("tag " + std::to_string(k));
    EXPECT_EQ(shop.sim->FindTag(SimDefaultTagAddr(k))->image, stored);
  }
}

TEST(RefreshTagOk, InvalidFieldSendsNothing) {
  const struct {
    const char* name;
    // A pointer to member lets each row spoil one field while the others keep their valid initial
    // text.
    std::string RefreshTagState::*field;
    std::string text;
  } cases[] = {
      {"letter in node id", &RefreshTagState::node_id, "1a"},
      {"empty gateway id", &RefreshTagState::gateway_id, ""},
      {"number with trailing blank", &RefreshTagState::number, "1 "},
      {"image id in words", &RefreshTagState::image_id, "zero"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimShop shop;
    shop.OpenGateway(1, 1, "CC01", 1);
    // Opening the gateway has already sent commands, so the check at the end compares with this
    // count and not with zero.
    const std::size_t commands = shop.Dongle(0xCC01).commands().size();
    RefreshTagState state;
    state.*c.field = c.text;
    HideProbe probe(shop.log);
    EXPECT_FALSE(RefreshTagOk(shop.ctx, state, probe.Hook()));
    // Compares the whole log, so a second message or a line in a pane would fail too.
    EXPECT_EQ(shop.log.calls(), std::vector<LogCall>{Message("Error Input!")});
    EXPECT_EQ(probe.hides, 0);
    // Five poll cycles, in which a command left queued by the refused OK would have the chance to
    // go out.
    shop.Run(100);
    EXPECT_EQ(shop.Dongle(0xCC01).commands().size(), commands);
  }
}

TEST(RefreshTagOk, DelayIsReadWithoutCheck) {
  struct Case {
    std::string text;
    uint32_t delay;
  };
  // The leading number counts, in decimal or with 0x in hexadecimal, and the rest is dropped; text
  // without one gives 0. The trailing blank of "0x20 " is accepted here, while the number field
  // refuses "1 ".
  const Case cases[] = {{"abc", 0}, {"", 0}, {"250ms", 250}, {"0x20 ", 32}, {"1500", 1500}};
  for (const Case& c : cases) {
    SCOPED_TRACE("delay \"" + c.text + "\"");
    SimShop shop;
    GatewayEntry& gateway = shop.OpenGateway(1, 1, "CC01", 1);
    RefreshTagState state;
    state.delay = c.text;
    // The manual clock is read before OK, and the exact match below also needs OK not to advance
    // it before the node gets its moment.
    const uint32_t now = shop.clock.GetTickCount();
    EXPECT_TRUE(RefreshTagOk(shop.ctx, state));
    EXPECT_EQ(gateway.node_tbl[0]->update_moment, now + c.delay);
  }
}

TEST(RefreshTagOk, RefusedOperationKeepsTheDialogOpen) {
  struct Case {
    std::string image_id;
    std::string gateway_id;
    std::string message;
  };
  // These texts all pass as numbers and are refused later, each with its own message. 65538 is
  // 0x10002 and is looked up by its low 16 bits, 0x0002, which is not the open gateway 1.
  const Case cases[] = {
      {"8", "1", "Image id error!"},
      {"-1", "1", "Image id error!"},
      {"0", "65538", "Can't find a gateway, ID = 0x0002"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    SimShop shop;
    shop.OpenGateway(1, 1, "CC01", 1);
    RefreshTagState state;
    state.image_id = c.image_id;
    state.gateway_id = c.gateway_id;
    EXPECT_FALSE(RefreshTagOk(shop.ctx, state));
    EXPECT_EQ(shop.log.Messages(), std::vector<std::string>{c.message});
  }
}

TEST(RefreshTagOk, AGatewayThatStopsDuringTheBatchStartEndsItWithoutSuccess) {
  struct Case {
    const char* name;
    bool unplug;        // else the downstream ring stalls
    int32_t announced;  // the stalled ring takes 7 frames before it is full
  };
  const Case cases[] = {{"stalled downstream ring", false, 7}, {"unplugged dongle", true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimShop shop;
    // 36 nodes are far more than the 7 frames the stalled ring takes, so the start breaks off in
    // the middle of the announcements.
    GatewayEntry& gateway = shop.OpenGateway(1, 1, "CC01", 36);
    // Gives the failover a second dongle to move to; without it the last check of the unplugged
    // case could not hold.
    shop.registry.second_usb_id = 0xCC02;
    if (c.unplug) {
      shop.sim->Detach(0xCC01);
    } else {
      shop.Dongle(0xCC01).StallDownstream(true);
    }
    RefreshTagState state;
    state.number = "36";
    HideProbe probe(shop.log);
    // The time the call itself uses is bounded below: 7 * 200 = 1400 ms plus two send bounds for
    // the stalled ring, and two send bounds alone for the unplugged dongle.
    const uint32_t start = shop.clock.GetTickCount();
    EXPECT_FALSE(RefreshTagOk(shop.ctx, state, probe.Hook()));
    EXPECT_EQ(shop.log.Messages(), std::vector<std::string>{"Gateway(0x0001) does not answer!"});
    EXPECT_EQ(probe.hides, 0);
    // The announcements taken and one send bound, not a bound per node.
    EXPECT_LE(shop.clock.GetTickCount() - start,
              200u * static_cast<uint32_t>(c.announced) + 2 * shop.ctx.settings.send_bound_ms);
    const std::vector<std::string> lines = shop.log.Lines(Pane::kInteraction);
    EXPECT_EQ(lines, c.announced > 0 ? std::vector<std::string>{"7 nodes need to be update..."}
                                     : std::vector<std::string>{});
    // A batch that got some announcements out stays active with those 7 as its total, not the 36
    // asked for; with none out, no batch starts.
    EXPECT_EQ(shop.registry.batch.batch_active, c.announced > 0 ? 1 : 0);
    EXPECT_EQ(shop.registry.batch.batch_total, c.announced);
    if (c.unplug) {
      // The failover runs at the next poll cycles as usual.
      shop.Run(200);
      EXPECT_EQ(gateway.usb_id, 0xCC02);
    }
  }
}

}  // namespace
}  // namespace shelvane
