// Pictures to tags through the API: one tag's picture with its conversion
// options, and an update batch of distinct pictures that reaches every
// simulated tag, reports what each shows, and skips tags already showing it.
#include <QImage>
#include <QPainter>

#include "picture/frame_packing.h"
#include "picture/picture_conversion.h"
#include "server/field_check.h"
#include "server_fixture.h"

namespace shelvane::testing {
namespace {

// A 296 x 128 picture, white with a black bar at a place of its own.
QImage Picture(int k) {
  QImage image(296, 128, QImage::Format_RGB888);
  image.fill(Qt::white);
  QPainter painter(&image);
  // The bar is 30 wide and starts at 10 + 40 * k, so bars of different k do not overlap and the
  // pictures stay distinct. For k = 1 it covers x 50 to 79 and, 80 high, y 10 to 89. Up to k = 6
  // it fits the width.
  painter.fillRect(10 + 40 * k, 10, 30, 100 - 20 * (k % 3), Qt::black);
  return image;
}

// What a tag of the 2.9-inch screen must show for `image` at threshold 160.
MonoRaster Expected(const QImage& image) {
  MonoRaster raster;
  raster.width = 296;
  raster.height = 128;
  for (int y = 0; y < 128; ++y) {
    for (int x = 0; x < 296; ++x) {
      const QRgb p = image.pixel(x, y);
      // A grey of exactly 160 is black. This matters for pictures that went through JPEG, whose
      // edges can hold greys between black and white.
      raster.white.push_back(GreyLevel(static_cast<uint8_t>(qRed(p)),
                                       static_cast<uint8_t>(qGreen(p)),
                                       static_cast<uint8_t>(qBlue(p))) > 160
                                 ? 1
                                 : 0);
    }
  }
  return raster;
}

// The picture as the server decodes the bytes sent.
QImage Decoded(const std::string& bytes) {
  QImage image;
  EXPECT_TRUE(image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()),
                                 static_cast<int>(bytes.size())));
  return image;
}

MonoRaster FromPng(const std::string& png) {
  QImage image;
  EXPECT_TRUE(image.loadFromData(reinterpret_cast<const uchar*>(png.data()),
                                 static_cast<int>(png.size()), "PNG"));
  MonoRaster raster;
  raster.width = image.width();
  raster.height = image.height();
  for (int y = 0; y < image.height(); ++y) {
    // 127 counts as black and 128 as white, which gives the same row-by-row list of 1 for white
    // that Expected builds, so the two can be compared directly.
    for (int x = 0; x < image.width(); ++x) raster.white.push_back(qGray(image.pixel(x, y)) > 127);
  }
  return raster;
}

// Adds a look into the simulator, so that a test can compare what a tag really holds with what the
// API says about it.
class UpdateTest : public ServerTest {
 protected:
  // What the simulated tag k shows, read on the host thread.
  MonoRaster SimulatedTagShows(int k) {
    MonoRaster shown;
    // The lambda fills a local by reference, so this relies on RunOnHost returning after the
    // lambda has run. The result of FindTag is used directly: k must be a tag the simulator has.
    server_->RunOnHost([&](Context&) {
      shown = server_->simulator()->FindTag(SimDefaultTagAddr(k))->Picture();
      return 0;
    });
    return shown;
  }
};

// Sends the refused uploads first and checks that no job came of them, then delivers one picture
// and compares it in the simulator and in the PNG that the server gives back.
TEST_F(UpdateTest, OnePictureWithItsConversionOptions) {
  AddGatewayAndTags(1);
  const std::string path = "/api/v1/tags/" + TagIeee(0) + "/image";
  const char* route = "/api/v1/tags/{ieee}/image";
  const std::string png = Encode(Picture(0), "PNG");
  struct Refusal {
    std::string query;
    std::string type;
    std::string body;
    int status;
    const char* field;
  };
  // A row spoils one thing: an option, the content type or the body. The last one sends a sound
  // PNG under the wrong picture type, so the declared type must fit the bytes.
  const Refusal refusals[] = {
      {"?threshold=5", "image/png", png, 422, "threshold"},
      {"?threshold=abc", "image/png", png, 422, "threshold"},
      {"?dither=sparkle", "image/png", png, 422, "dither"},
      {"?fit=sideways", "image/png", png, 422, "fit"},
      {"?rotate=45", "image/png", png, 422, "rotate"},
      {"", "text/plain", png, 415, ""},
      {"", "image/png", "not a picture", 422, "body"},
      {"", "image/jpeg", png, 422, "body"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.query + " " + r.type);
    const Answer answer = Call("PUT", path + r.query, route, r.body, r.type);
    EXPECT_EQ(answer.status, r.status) << answer.body;
    // A missing "field" reads as an empty string, which is what the 415 row expects.
    EXPECT_EQ(answer.json.value("field", ""), r.field);
  }
  // The address is well formed but was not admitted, hence 404 and not 422.
  EXPECT_EQ(Call("PUT", "/api/v1/tags/AABBCCDDEEFF0077/image", route, png, "image/png").status,
            404);
  EXPECT_EQ(Call("GET", "/api/v1/jobs", "/api/v1/jobs").json, nlohmann::json::array());

  // The options match Expected: a plain threshold at 160, with a picture that already has the size
  // of the screen.
  const nlohmann::json job = WaitDone(
      Call("PUT", path + "?dither=threshold&threshold=160&fit=crop", route, png, "image/png"));
  EXPECT_EQ(job.at("status"), 0);
  EXPECT_EQ(job.at("tags"), (nlohmann::json{{{"ieee", TagIeee(0)}, {"result", "delivered"}}}));
  const MonoRaster expected = Expected(Picture(0));
  EXPECT_EQ(SimulatedTagShows(0).white, expected.white);
  const Answer shown = Call("GET", path + ".png", "/api/v1/tags/{ieee}/image.png");
  ASSERT_EQ(shown.status, 200);
  EXPECT_EQ(shown.raw.Header("content-type"), "image/png");
  const MonoRaster picture = FromPng(shown.body);
  EXPECT_EQ(picture.width, 296);
  EXPECT_EQ(picture.height, 128);
  EXPECT_EQ(picture.white, expected.white);
  const nlohmann::json tag = Call("GET", "/api/v1/tags/" + TagIeee(0), "/api/v1/tags/{ieee}").json;
  EXPECT_EQ(tag.at("content").at("state"), "delivered");
  // SHA-256 has 32 bytes, written as 64 hex digits.
  EXPECT_EQ(tag.at("content").at("sha256").get<std::string>().size(), 64u);
}

// Runs in an order that matters: the refused batches come first, while the job list is still
// empty, and the announcements are counted before the batch is sent a second time.
TEST_F(UpdateTest, ABatchOfDistinctPicturesReachesEveryTagOnceAndSkipsWhatIsShown) {
  constexpr int kTags = 4;
  AddGatewayAndTags(kTags);
  const char* formats[kTags] = {"PNG", "BMP", "JPEG", "PNG"};
  nlohmann::json batch = {{"tags", nlohmann::json::array()}};
  std::vector<std::string> sent;
  for (int k = 0; k < kTags; ++k) {
    // The encoded bytes are kept because JPEG is lossy: what a tag must show follows from the
    // decoded bytes, not from Picture(k).
    sent.push_back(Encode(Picture(k), formats[k]));
    batch["tags"].push_back({{"ieee", TagIeee(k)}, {"image", EncodeBase64(sent.back())}});
  }

  // A bad entry names itself, and nothing at all is sent.
  struct Bad {
    int entry;
    nlohmann::json value;
    const char* field;
  };
  // A row replaces one entry of a good batch: text that is not base64, base64 of something that is
  // no picture, an unknown tag, a tag named twice, a missing image and an entry that is no object.
  // The repeated tag is blamed on its second place, tags[3]. The unknown tag also has an empty
  // image, yet its "ieee" is the field reported.
  const Bad bads[] = {
      {2, {{"ieee", TagIeee(2)}, {"image", "@@@@"}}, "tags[2].image"},
      {1, {{"ieee", TagIeee(1)}, {"image", EncodeBase64("plain text")}}, "tags[1].image"},
      {3, {{"ieee", "AABBCCDDEEFF0099"}, {"image", ""}}, "tags[3].ieee"},
      {3, {{"ieee", TagIeee(0)}, {"image", batch["tags"][0]["image"]}}, "tags[3].ieee"},
      {0, {{"ieee", TagIeee(0)}}, "tags[0].image"},
      {1, 5, "tags[1]"}};
  for (const Bad& bad : bads) {
    SCOPED_TRACE(bad.field);
    // A fresh copy per row, so that one row's bad entry does not leak into the next.
    nlohmann::json wrong = batch;
    wrong["tags"][bad.entry] = bad.value;
    const Answer answer = CallJson("POST", "/api/v1/updates", "/api/v1/updates", wrong);
    EXPECT_EQ(answer.status, 422);
    EXPECT_EQ(answer.json, (nlohmann::json{{"error", "Error Input!"}, {"field", bad.field}}));
  }
  EXPECT_EQ(CallJson("POST", "/api/v1/updates", "/api/v1/updates", {{"tags", 1}}).status, 422);
  EXPECT_EQ(Call("GET", "/api/v1/jobs", "/api/v1/jobs").json, nlohmann::json::array());

  const nlohmann::json job = WaitDone(CallJson("POST", "/api/v1/updates", "/api/v1/updates", batch),
                                      std::chrono::seconds(30));
  EXPECT_EQ(job.at("status"), 0);
  for (int k = 0; k < kTags; ++k) {
    SCOPED_TRACE(k);
    // Results stand in the order of the batch, so entry k belongs to tag k.
    EXPECT_EQ(job.at("tags")[k], (nlohmann::json{{"ieee", TagIeee(k)}, {"result", "delivered"}}));
    const MonoRaster expected = Expected(Decoded(sent[static_cast<std::size_t>(k)]));
    EXPECT_EQ(SimulatedTagShows(k).white, expected.white);
    const Answer shown =
        Call("GET", "/api/v1/tags/" + TagIeee(k) + "/image.png", "/api/v1/tags/{ieee}/image.png");
    EXPECT_EQ(FromPng(shown.body).white, expected.white);
  }
  // Each tag was announced once, in one run on its gateway.
  int announcements = 0;
  // Counts over the dongle's whole command log, whose frames carry the command code in byte 0. A
  // tag announced twice would give five instead of four.
  server_->RunOnHost([&](Context&) {
    for (const CommandFrame& frame :
         server_->simulator()->FindDongle(kSimPrimaryUsbId)->commands()) {
      if (frame[0] == GW_CMD_DATA_UPDATE) ++announcements;
    }
    return 0;
  });
  EXPECT_EQ(announcements, kTags);

  // The same batch again: every tag already shows its picture.
  const nlohmann::json again =
      WaitDone(CallJson("POST", "/api/v1/updates", "/api/v1/updates", batch));
  for (int k = 0; k < kTags; ++k) EXPECT_EQ(again.at("tags")[k].at("result"), "unchanged");
}

// Checks the returned conversion first and then that it had no effect: no job was made and the tag
// still has no image to fetch.
TEST_F(UpdateTest, APreviewShowsTheConversionAndSendsNothing) {
  AddGatewayAndTags(1);
  const std::string path = "/api/v1/tags/" + TagIeee(0) + "/preview";
  const char* route = "/api/v1/tags/{ieee}/preview";
  const std::string png = Encode(Picture(1), "PNG");
  // No threshold is given. Picture(1) holds nothing but pure black and white, so the comparison
  // does not hang on the exact default.
  const Answer preview = Call("POST", path + "?dither=threshold&fit=crop", route, png, "image/png");
  ASSERT_EQ(preview.status, 200) << preview.body;
  EXPECT_EQ(preview.raw.Header("content-type"), "image/png");
  EXPECT_EQ(FromPng(preview.body).white, Expected(Picture(1)).white);
  // Another dithering gives another picture of the same size.
  const Answer dithered =
      Call("POST", path + "?dither=atkinson&rotate=180", route, png, "image/png");
  ASSERT_EQ(dithered.status, 200);
  const MonoRaster turned = FromPng(dithered.body);
  EXPECT_EQ(turned.width, 296);
  EXPECT_NE(turned.white, Expected(Picture(1)).white);
  EXPECT_EQ(Call("POST", path + "?fit=sideways", route, png, "image/png").json.value("field", ""),
            "fit");
  EXPECT_EQ(Call("POST", "/api/v1/tags/AABBCCDDEEFF0055/preview", route, png, "image/png").status,
            404);
  EXPECT_EQ(Call("GET", "/api/v1/jobs", "/api/v1/jobs").json, nlohmann::json::array());
  EXPECT_EQ(
      Call("GET", "/api/v1/tags/" + TagIeee(0) + "/image.png", "/api/v1/tags/{ieee}/image.png")
          .status,
      404);
}

TEST_F(UpdateTest, ALabelFromATemplateAndItsFields) {
  AddGatewayAndTags(1);
  const std::string path = "/api/v1/tags/" + TagIeee(0) + "/label";
  const char* route = "/api/v1/tags/{ieee}/label";
  // A filled rectangle and a text box that do not touch, so the ink of each can be counted apart.
  // {price} is replaced from the request's fields.
  const nlohmann::json label_template = {
      {"elements",
       {{{"type", "rect"}, {"x", 10}, {"y", 10}, {"width", 50}, {"height", 40}, {"fill", true}},
        {{"type", "text"},
         {"x", 100},
         {"y", 20},
         {"width", 180},
         {"height", 40},
         {"size", 30},
         {"text", "{price} EUR"}}}}};
  struct Refusal {
    nlohmann::json body;
    const char* field;
  };
  // In turn: a template that is a string, a placeholder without a field, which is blamed on the
  // template, a field whose value is a list, and an unknown element type.
  const Refusal refusals[] = {
      {{{"template", "rect"}, {"fields", {{"price", "1,99"}}}}, "template"},
      {{{"template", label_template}, {"fields", nlohmann::json::object()}}, "template"},
      {{{"template", label_template}, {"fields", {{"price", {1, 2}}}}}, "fields"},
      {{{"template", {{"elements", {{{"type", "hologram"}}}}}},
        {"fields", nlohmann::json::object()}},
       "template"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.body.dump());
    const Answer answer = CallJson("POST", path, route, r.body);
    EXPECT_EQ(answer.status, 422) << answer.body;
    EXPECT_EQ(answer.json.value("field", ""), r.field);
    EXPECT_FALSE(answer.json.value("error", "").empty());
  }
  const nlohmann::json job = WaitDone(CallJson(
      "POST", path, route, {{"template", label_template}, {"fields", {{"price", "1,99"}}}}));
  EXPECT_EQ(job.at("tags")[0].at("result"), "delivered") << job.dump();
  const MonoRaster shown = SimulatedTagShows(0);
  // The loops below read up to x = 295, so a raster of another width has to stop the test here.
  ASSERT_EQ(shown.width, 296);
  int rect_ink = 0;
  int text_ink = 0;
  int elsewhere = 0;
  for (int y = 0; y < 128; ++y) {
    for (int x = 0; x < 296; ++x) {
      if (shown.at(x, y)) continue;
      // Half-open ranges taken from the template: x 10 with width 50 covers 10 to 59.
      if (x >= 10 && x < 60 && y >= 10 && y < 50) {
        ++rect_ink;
      } else if (x >= 100 && x < 280 && y >= 20 && y < 60) {
        ++text_ink;
      } else {
        ++elsewhere;
      }
    }
  }
  // The rectangle must be solid, all 2000 pixels. The ink of the text depends on the font, so it
  // has just a lower bound, and no ink elsewhere means that the text stayed in its box.
  EXPECT_EQ(rect_ink, 50 * 40);
  EXPECT_GT(text_ink, 200);
  EXPECT_EQ(elsewhere, 0);
}

}  // namespace
}  // namespace shelvane::testing
