// The HTTP API on a real server over the real-time simulator: every route's
// main path and its errors, the token, the limits, and what a job records.
#include <QImage>
#include <QPainter>

#include "server_fixture.h"

namespace shelvane::testing {
namespace {

// Sends HTTP requests to a running server and checks the status, the JSON and the effect on
// gateways, tags and jobs. Requests that change something are answered with a job, so those tests
// pass the answer to WaitDone before they read the lists again. Tests of refused requests finish
// by reading the job list, which must still be empty. Tests that need tags call AddGatewayAndTags
// first, which sets up gateway 1.
TEST_F(ServerTest, HealthAndOpenApiNeedNoToken) {
  const Answer health = Call("GET", "/api/v1/health", "/api/v1/health", {}, {}, false);
  ASSERT_EQ(health.status, 200);
  EXPECT_EQ(health.json.at("ok"), true);
  EXPECT_EQ(health.json.at("version"), SHELVANE_VERSION);
  EXPECT_EQ(health.json.at("gateways"), 0);
  const Answer document =
      Call("GET", "/api/v1/openapi.json", "/api/v1/openapi.json", {}, {}, false);
  ASSERT_EQ(document.status, 200);
  EXPECT_EQ(document.json.at("openapi"), "3.0.3");
  const Answer page = Call("GET", "/", "/", {}, {}, false);
  ASSERT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("<html"), std::string::npos);
  EXPECT_EQ(page.raw.Header("content-type").rfind("text/html", 0), 0u);
}

TEST_F(ServerTest, EveryOtherApiRouteNeedsTheToken) {
  struct Case {
    const char* method;
    const char* path;
    std::vector<std::pair<std::string, std::string>> headers;
  };
  // Has the length of the real token, so a refusal here cannot come from the length alone.
  const std::string wrong(server_->token().size(), '0');
  // The token must match in full and follow the Bearer scheme: one extra character, no scheme or
  // the Basic scheme are each refused. The unknown route and DELETE on the health path also expect
  // 401, not 404 or 405, so the token is checked before the route and the method are judged.
  // Health is open to GET without a token, not to DELETE.
  const Case cases[] = {
      {"GET", "/api/v1/gateways", {}},
      {"GET", "/api/v1/tags", {{"Authorization", "Bearer " + wrong}}},
      {"GET", "/api/v1/tags", {{"Authorization", "Bearer " + server_->token() + "0"}}},
      {"GET", "/api/v1/tags", {{"Authorization", server_->token()}}},
      {"POST", "/api/v1/gateways", {{"Authorization", "Basic " + server_->token()}}},
      {"GET", "/api/v1/events", {}},
      {"GET", "/api/v1/jobs/1", {}},
      {"GET", "/api/v1/no-such-route", {}},
      {"DELETE", "/api/v1/health", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    HttpClient client("127.0.0.1", server_->port());
    const HttpResult result = client.Send(c.method, c.path, c.headers, "{}", "application/json");
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.status, 401);
    // Parsing with exceptions off turns a body that is not JSON into a discarded value. That is
    // not an object, so the check below fails with the body shown instead of the test throwing.
    const auto body = nlohmann::json::parse(result.body, nullptr, false);
    EXPECT_TRUE(body.is_object() && body.contains("error")) << result.body;
  }
  // Nothing was queued by any of them.
  EXPECT_EQ(Call("GET", "/api/v1/jobs", "/api/v1/jobs").json, nlohmann::json::array());
}

TEST_F(ServerTest, LimitsAndUnknownRoutesAnswerJsonErrors) {
  struct Case {
    const char* method;
    const char* path;
    std::string body;
    int status;
  };
  // The first body is 8 MiB plus one byte, 8388609 in all, and expects 413 although blanks are not
  // JSON either: size is judged before syntax. Broken JSON gives 400, while valid JSON of the
  // wrong shape, such as an array, gives 422. An unknown path gives 404 and a known path with the
  // wrong method gives 405.
  const Case cases[] = {
      {"POST", "/api/v1/gateways", std::string(8u * 1024 * 1024 + 1, ' '), 413},
      {"POST", "/api/v1/gateways", "{\"gateway_id\": 1,", 400},
      {"POST", "/api/v1/updates", "[1, 2", 400},
      {"POST", "/api/v1/gateways", "[1, 2]", 422},
      {"GET", "/api/v1/nothing", "", 404},
      {"GET", "/api/v1/tags/AABBCCDDEEFF0001/nothing", "", 404},
      {"GET", "/favicon.ico", "", 404},
      {"PUT", "/api/v1/gateways", "{}", 405},
      {"GET", "/api/v1/updates", "", 405},
      {"POST", "/api/v1/tags", "{}", 405},
      {"DELETE", "/api/v1/gateways/1/channel", "", 405},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path + " " + std::to_string(c.status));
    const Answer answer = Call(c.method, c.path, "", c.body, "application/json");
    EXPECT_EQ(answer.status, c.status) << answer.body;
    ASSERT_TRUE(answer.json.is_object()) << answer.body;
    EXPECT_TRUE(answer.json.at("error").is_string());
    // HTTP requires a 405 answer to list the methods that the path does accept.
    if (c.status == 405) {
      EXPECT_FALSE(answer.raw.Header("allow").empty());
    }
  }
  EXPECT_EQ(Call("GET", "/api/v1/jobs", "/api/v1/jobs").json, nlohmann::json::array());
}

TEST_F(ServerTest, RefusedFieldsAnswer422AndQueueNothing) {
  struct Case {
    const char* method;
    const char* path;
    const char* route;
    nlohmann::json body;
    const char* field;
  };
  // A complete body that would be accepted. Each case built from it spoils one field, so the field
  // named in the answer can only be that one.
  const nlohmann::json gateway = {
      {"gateway_id", 1}, {"pan_id", 1}, {"channel", 80}, {"usb_id", "CC01"}};
  // Copies the good body and replaces one field. A discarded value stands for removing the field,
  // because null would itself be a value to send.
  auto with = [&](const char* name, nlohmann::json value) {
    nlohmann::json body = gateway;
    if (value.is_discarded()) {
      body.erase(name);
    } else {
      body[name] = value;
    }
    return body;
  };
  const nlohmann::json tags = {{"ieee", "aabbccddeeff0001"}, {"count", 1}, {"screen", "2.9"}};
  auto tags_with = [&](const char* name, nlohmann::json value) {
    nlohmann::json body = tags;
    body[name] = value;
    return body;
  };
  // The number 52225 is 0xCC01, the same ID as the good body's text, yet it is refused because the
  // field must be a string. The channel 4294967296 is 2 to the power 32, which would become 0 if
  // it were cut to 32 bits. The short address has 15 hex digits where a full one has 16. In the
  // last path %20 decodes to a blank after the 1, so a number with trailing text is not taken as
  // an ID.
  const Case cases[] = {
      {"POST", "/api/v1/gateways", "/api/v1/gateways", with("usb_id", "CC0"), "usb_id"},
      {"POST", "/api/v1/gateways", "/api/v1/gateways", with("usb_id", 52225), "usb_id"},
      {"POST", "/api/v1/gateways", "/api/v1/gateways", with("second_usb_id", "XYZW"),
       "second_usb_id"},
      {"POST", "/api/v1/gateways", "/api/v1/gateways", with("gateway_id", 1.5), "gateway_id"},
      {"POST", "/api/v1/gateways", "/api/v1/gateways", with("pan_id", "1"), "pan_id"},
      {"POST", "/api/v1/gateways", "/api/v1/gateways", with("channel", 4294967296LL), "channel"},
      {"POST", "/api/v1/gateways", "/api/v1/gateways",
       with("channel", nlohmann::json(nlohmann::json::value_t::discarded)), "channel"},
      // The dialog reads the USB ID first: with both wrong, it names usb_id.
      {"POST",
       "/api/v1/gateways",
       "/api/v1/gateways",
       {{"gateway_id", "x"}, {"pan_id", 1}, {"channel", 80}, {"usb_id", "C"}},
       "usb_id"},
      {"POST",
       "/api/v1/gateways/1/channel",
       "/api/v1/gateways/{gateway_id}/channel",
       {{"channel", true}},
       "channel"},
      {"POST",
       "/api/v1/gateways/g1/channel",
       "/api/v1/gateways/{gateway_id}/channel",
       {{"channel", 10}},
       "gateway_id"},
      {"POST", "/api/v1/gateways/1/tags", "/api/v1/gateways/{gateway_id}/tags",
       tags_with("ieee", "aabbccddeeff000"), "ieee"},
      {"POST", "/api/v1/gateways/1/tags", "/api/v1/gateways/{gateway_id}/tags",
       tags_with("screen", "3.0"), "screen"},
      {"POST", "/api/v1/gateways/1/tags", "/api/v1/gateways/{gateway_id}/tags",
       tags_with("count", "1"), "count"},
      {"POST", "/api/v1/gateways/1%20/tags", "/api/v1/gateways/{gateway_id}/tags", tags,
       "gateway_id"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + c.body.dump());
    const Answer answer = CallJson(c.method, c.path, c.route, c.body);
    EXPECT_EQ(answer.status, 422) << answer.body;
    // Compares the whole object, so an additional key in the answer fails as well as a wrong field
    // name.
    EXPECT_EQ(answer.json, (nlohmann::json{{"error", "Error Input!"}, {"field", c.field}}));
  }
  // The node ID in the path follows the same rule as the body fields: text that is not a number is
  // a 422 naming the field, not a job that fails later.
  const Answer removal =
      Call("DELETE", "/api/v1/gateways/1/tags/-", "/api/v1/gateways/{gateway_id}/tags/{node_id}");
  EXPECT_EQ(removal.status, 422);
  EXPECT_EQ(removal.json.value("field", ""), "node_id");
  EXPECT_EQ(Call("GET", "/api/v1/jobs", "/api/v1/jobs").json, nlohmann::json::array());
  EXPECT_EQ(Call("GET", "/api/v1/health", "/api/v1/health").json.at("jobs_queued"), 0);
}

TEST_F(ServerTest, AJobRecordsTheStatusMessagesAndLogOfItsAction) {
  const nlohmann::json added = WaitDone(CallJson("POST", "/api/v1/gateways", "/api/v1/gateways",
                                                 {{"gateway_id", 7},
                                                  {"pan_id", 0x12},
                                                  {"channel", 20},
                                                  {"usb_id", "cc01"},
                                                  {"second_usb_id", "CC02"}}));
  EXPECT_EQ(added.at("status"), 0);
  EXPECT_EQ(added.at("messages"), nlohmann::json::array({"Add Gateway Success!"}));
  // The log prints the IDs as four hex digits, so 0x12 becomes 0012, and the channel as a
  // frequency: 2400 plus 20 gives 2420MHz.
  EXPECT_EQ(added.at("log"), (nlohmann::json{"Add Gateway Success:", "pan_id: 0012", "gw_id: 0007",
                                             "channel:2420MHz"}));
  const Answer list = Call("GET", "/api/v1/gateways", "/api/v1/gateways");
  // Must stop the test on failure, since the lines below index the first element.
  ASSERT_EQ(list.json.size(), 1u);
  EXPECT_EQ(list.json[0].at("gateway_id"), 7);
  EXPECT_EQ(list.json[0].at("pan_id"), 0x12);
  EXPECT_EQ(list.json[0].at("channel"), 20);
  // The ID was sent as cc01; the list shows it in upper case.
  EXPECT_EQ(list.json[0].at("usb_id"), "CC01");
  EXPECT_EQ(list.json[0].at("second_usb_id"), "CC02");
  // Presence can turn true some time after the job is done, so it is polled rather than read once.
  EXPECT_TRUE(WaitFor([&] {
    return Call("GET", "/api/v1/gateways", "/api/v1/gateways").json[0].at("present") == true;
  }));

  // An operation that refuses: the job is done with its status and box text.
  const nlohmann::json missing =
      WaitDone(Call("DELETE", "/api/v1/gateways/9", "/api/v1/gateways/{gateway_id}"));
  // The request itself is accepted and becomes a job; that the gateway does not exist is told by
  // the job's own status and message, not by an HTTP error.
  EXPECT_EQ(missing.at("status"), 4);
  EXPECT_EQ(missing.at("messages"), nlohmann::json::array({"Invalid Gateway ID = 0x0009"}));

  const nlohmann::json channel =
      WaitDone(CallJson("POST", "/api/v1/gateways/7/channel",
                        "/api/v1/gateways/{gateway_id}/channel", {{"channel", 40}}));
  EXPECT_EQ(channel.at("status"), 0) << channel.dump();
  // Reads the list again to show that the new channel was stored and not just reported by the job.
  EXPECT_EQ(Call("GET", "/api/v1/gateways", "/api/v1/gateways").json[0].at("channel"), 40);

  const nlohmann::json removed =
      WaitDone(Call("DELETE", "/api/v1/gateways/7", "/api/v1/gateways/{gateway_id}"));
  EXPECT_EQ(removed.at("status"), 0);
  EXPECT_EQ(removed.at("messages"), nlohmann::json::array({"Remove Gateway Success!"}));
  EXPECT_EQ(Call("GET", "/api/v1/gateways", "/api/v1/gateways").json, nlohmann::json::array());

  // A job ID that was never given out and one that is not a number get the same 404, unlike the
  // gateway and node IDs, where bad text gives 422.
  EXPECT_EQ(Call("GET", "/api/v1/jobs/999", "/api/v1/jobs/{id}").status, 404);
  EXPECT_EQ(Call("GET", "/api/v1/jobs/x", "/api/v1/jobs/{id}").status, 404);
}

TEST_F(ServerTest, TagsAreAdmittedListedAndRemoved) {
  AddGatewayAndTags(3);
  const Answer list = Call("GET", "/api/v1/tags", "/api/v1/tags");
  ASSERT_EQ(list.json.size(), 3u);
  EXPECT_EQ(list.json[0].at("ieee"), TagIeee(0));
  EXPECT_EQ(list.json[0].at("gateway_id"), 1);
  EXPECT_EQ(list.json[0].at("screen"), "2.9");
  // A tag that has been sent no image yet shows null here, which is also why its image route
  // answers 404 further down.
  EXPECT_EQ(list.json[0].at("content"), nullptr);

  // Addresses in either case.
  const Answer one = Call("GET", "/api/v1/tags/aabbccddeeff0002", "/api/v1/tags/{ieee}");
  ASSERT_EQ(one.status, 200);
  // TagIeee counts from zero while the addresses end in one more, so index 1 is the address ending
  // in 0002. The query used lower case and the answer comes back in the listed form.
  EXPECT_EQ(one.json.at("ieee"), TagIeee(1));
  // The node ID is read from the answer instead of assumed, because removal goes by node ID while
  // the lookups go by address.
  const int node_id = one.json.at("node_id");
  EXPECT_EQ(Call("GET", "/api/v1/tags/AABBCCDDEEFF0099", "/api/v1/tags/{ieee}").status, 404);
  EXPECT_EQ(Call("GET", "/api/v1/tags/xyz", "/api/v1/tags/{ieee}").status, 404);
  EXPECT_EQ(
      Call("GET", "/api/v1/tags/" + TagIeee(0) + "/image.png", "/api/v1/tags/{ieee}/image.png")
          .status,
      404);

  const nlohmann::json removed =
      WaitDone(Call("DELETE", "/api/v1/gateways/1/tags/" + std::to_string(node_id),
                    "/api/v1/gateways/{gateway_id}/tags/{node_id}"));
  EXPECT_EQ(removed.at("status"), 0) << removed.dump();
  EXPECT_EQ(removed.at("messages"), nlohmann::json::array({" Success!"}));
  // Removal must take away just this tag: its address is now unknown and two of the three remain.
  EXPECT_EQ(Call("GET", "/api/v1/tags/" + TagIeee(1), "/api/v1/tags/{ieee}").status, 404);
  EXPECT_EQ(Call("GET", "/api/v1/tags", "/api/v1/tags").json.size(), 2u);
}

TEST_F(ServerTest, CustomisedDataIsCheckedAndSent) {
  AddGatewayAndTags(1);
  const std::string path = "/api/v1/tags/" + TagIeee(0) + "/data";
  const char* route = "/api/v1/tags/{ieee}/data";
  // U+0100 is character 256, the first that does not fit into one byte, so it marks the edge of
  // what the data field takes.
  const Answer refused = CallJson("POST", path, route, {{"data", "\u0100"}});
  EXPECT_EQ(refused.status, 422);
  EXPECT_EQ(refused.json.value("field", ""), "data");
  EXPECT_EQ(CallJson("POST", path, route, {{"data", 5}}).status, 422);
  // Here the data is fine and the address is unknown, so the answer is 404 and not the 422 of a
  // bad field.
  EXPECT_EQ(CallJson("POST", "/api/v1/tags/AABBCCDDEEFF0042/data", route, {{"data", "x"}}).status,
            404);
  const nlohmann::json sent = WaitDone(CallJson("POST", path, route, {{"data", "Price 1,99"}}));
  EXPECT_EQ(sent.at("status"), 0);
  EXPECT_EQ(sent.at("messages"),
            nlohmann::json::array({"Customized data Loading_gateway Success!"}));
  EXPECT_EQ(sent.at("tags")[0].at("result"), "delivered") << sent.dump();
  const ActionOutcome check = server_->RunOnHost([](Context&) { return 0; });
  (void)check;
  // Filled by the lambda below through its reference capture. The bytes are copied out there, so
  // the pointer to the simulated tag is not used outside the host call.
  std::vector<uint8_t> held;
  server_->RunOnHost([&](Context&) {
    held = server_->simulator()->FindTag(SimDefaultTagAddr(0))->custom_data;
    return 0;
  });
  // Compares what the simulated tag holds, which shows that the text arrived unchanged and that
  // the job's delivered result is true.
  EXPECT_EQ(std::string(held.begin(), held.end()), "Price 1,99");
}

}  // namespace
}  // namespace shelvane::testing
