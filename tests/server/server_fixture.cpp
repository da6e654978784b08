// The server fixture.
#include "server_fixture.h"

#include <QBuffer>
#include <QImage>
#include <random>
#include <thread>

#include "schema_check.h"

namespace shelvane::testing {

// Runs a server for a test in a state directory of its own and drives it over HTTP. SetUp starts
// the runtime and parses the API document; Call sends one request and holds the answer against
// that document; WaitDone and AddGatewayAndTags build on Call to follow jobs to their end and to
// bring up a gateway with tags. The helpers share the running server and the parsed document, so
// SetUp must have succeeded before they are used.
void ServerTest::SetUp() {
  std::random_device seed;
  state_dir_ =
      std::filesystem::temp_directory_path() / ("shelvane-server-test-" + std::to_string(seed()));
  ServerOptions options;
  // Port 0 lets the system pick a free port, so servers of parallel test runs do not collide; Call
  // asks port() for the number.
  options.listen_port = 0;
  options.state_dir = state_dir_.string();
  options.program_dir = std::filesystem::path(SHELVANE_SERVER_PATH).parent_path().string();
  std::string error;
  server_ = ServerRuntime::Start(options, codec_, error);
  ASSERT_NE(server_, nullptr) << error;
  openapi_ = nlohmann::json::parse(OpenApiDocument());
}

void ServerTest::TearDown() {
  // GoogleTest calls TearDown even after a fatal failure in SetUp, so there may be no server. It
  // is stopped and destroyed before its state directory is removed.
  if (server_) server_->Stop();
  server_.reset();
  // With an error_code, remove_all reports a failure there instead of throwing out of TearDown.
  std::error_code ec;
  std::filesystem::remove_all(state_dir_, ec);
}

Answer ServerTest::Call(const std::string& method, const std::string& path,
                        const std::string& route, const std::string& body,
                        const std::string& content_type, bool with_token) {
  HttpClient client("127.0.0.1", server_->port());
  std::vector<std::pair<std::string, std::string>> headers;
  if (with_token) headers.emplace_back("Authorization", "Bearer " + server_->token());
  Answer answer;
  answer.raw = client.Send(method, path, headers, body, content_type);
  EXPECT_TRUE(answer.raw.ok) << method << " " << path << " got no answer";
  answer.status = answer.raw.status;
  answer.body = answer.raw.body;
  const std::string type = answer.raw.Header("content-type");
  // A prefix test, so that "application/json; charset=utf-8" counts as JSON too.
  if (type.rfind("application/json", 0) == 0) {
    // With exceptions switched off, bad JSON gives a discarded value, which the next line turns
    // into a test failure.
    answer.json = nlohmann::json::parse(answer.body, nullptr, false);
    EXPECT_FALSE(answer.json.is_discarded()) << "not JSON: " << answer.body;
  }
  // 401, 404 and 405 of paths outside the document are checked by the tests.
  if (route.empty()) return answer;
  const auto& responses = openapi_.at("paths").at(route);
  std::string lower = method;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_TRUE(responses.contains(lower)) << method << " " << route << " is not documented";
  // EXPECT_TRUE does not stop the function, and at(lower) below would throw for an undocumented
  // method.
  if (!responses.contains(lower)) return answer;
  EXPECT_TRUE(responses.at(lower).at("responses").contains(std::to_string(answer.status)))
      << method << " " << route << " answered " << answer.status
      << ", not documented: " << answer.body;
  const nlohmann::json schema = AnswerSchema(openapi_, method, route, answer.status);
  if (!schema.is_null()) {
    std::vector<std::string> faults;
    // If the document promises JSON but the answer has another type, answer.json is still null and
    // fails here unless the schema is nullable.
    CheckSchema(answer.json, schema, openapi_, "$", faults);
    for (const std::string& fault : faults) ADD_FAILURE() << method << " " << path << ": " << fault;
  }
  return answer;
}

bool ServerTest::WaitFor(const std::function<bool()>& ok, std::chrono::milliseconds bound) {
  const auto end = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < end) {
    if (ok()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // One last try catches a condition that came true during the final sleep.
  return ok();
}

nlohmann::json ServerTest::WaitDone(const Answer& accepted, std::chrono::milliseconds bound) {
  EXPECT_EQ(accepted.status, 202) << accepted.body;
  if (accepted.status != 202) return nullptr;
  const std::string location = accepted.raw.Header("location");
  EXPECT_EQ(accepted.json.value("job", ""), location);
  nlohmann::json job;
  // The result of WaitFor is not needed: `job` keeps the last polled answer, and the check below
  // prints it if the state is not "done".
  WaitFor(
      [&] {
        job = Call("GET", location, "/api/v1/jobs/{id}").json;
        return job.value("state", "") == "done";
      },
      bound);
  EXPECT_EQ(job.value("state", ""), "done") << job.dump();
  return job;
}

// ASSERT_* returns from this helper alone, so after a failure here the calling test goes on. The
// default of -1 keeps a missing status from passing as 0.
void ServerTest::AddGatewayAndTags(int count) {
  const nlohmann::json added =
      WaitDone(CallJson("POST", "/api/v1/gateways", "/api/v1/gateways",
                        {{"gateway_id", 1}, {"pan_id", 1}, {"channel", 80}, {"usb_id", "CC01"}}));
  ASSERT_EQ(added.value("status", -1), 0) << added.dump();
  const nlohmann::json admitted =
      WaitDone(CallJson("POST", "/api/v1/gateways/1/tags", "/api/v1/gateways/{gateway_id}/tags",
                        {{"ieee", "aabbccddeeff0001"}, {"count", count}, {"screen", "2.9"}}));
  ASSERT_EQ(admitted.value("status", -1), 0) << admitted.dump();
  ASSERT_TRUE(WaitFor([&] {
    return Call("GET", "/api/v1/tags", "/api/v1/tags").json.size() ==
           static_cast<std::size_t>(count);
  })) << "the tags were not admitted";
}

std::string ServerTest::TagIeee(int k) {
  // Twelve fixed characters, four hex digits and the terminator make 17; k = 15 gives
  // "AABBCCDDEEFF0010".
  char text[17];
  std::snprintf(text, sizeof text, "AABBCCDDEEFF%04X", k + 1);
  return text;
}

std::string ServerTest::Encode(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes.toStdString();
}

}  // namespace shelvane::testing
