// shelvane-server with its MQTT bridge, end to end on the real-time simulator
// and a real broker: the head office's commands reach the simulated tags, and
// what it reads by topic is what the HTTP API says.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "server/field_check.h"
#include "server/http.h"
#include "server/mqtt/topics.h"
#include "server/qt_picture_codec.h"
#include "server/server_app.h"
#include "sim/simulator.h"
#include "store/store.h"
#include "test_broker.h"

namespace shelvane::mqtt::testing {
namespace {

using nlohmann::json;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr const char* kSite = "shop-12";

std::string TagIeee(int k) {
  static const char* const kDigits = "0123456789ABCDEF";
  std::string ieee = "AABBCCDDEEFF0000";
  for (int i = 0, v = k + 1; i < 4; ++i, v >>= 4) ieee[15 - i] = kDigits[v & 0xF];
  return ieee;
}

json Payload(const Message& m) {
  return json::parse(m.payload, nullptr, false);
}

std::string PngOf(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}

class ServerBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!BrokerProgram()) GTEST_SKIP() << "mosquitto is not installed";
    ASSERT_TRUE(broker_.Start());
    ServerOptions options;
    options.listen_port = 0;
    options.state_dir = state_.path();
    options.mqtt.url = broker_.Url();
    options.mqtt.site = kSite;
    std::string error;
    server_ = ServerRuntime::Start(options, codec_, error);
    ASSERT_NE(server_, nullptr) << error;
  }
  void TearDown() override {
    if (server_) server_->Stop();
  }

  json WaitJob(const ServiceAnswer& accepted) {
    EXPECT_EQ(accepted.status, 202) << accepted.body.dump();
    const std::string path = accepted.body.value("job", "");
    const std::string id = path.substr(path.rfind('/') + 1);
    json job;
    for (int i = 0; i < 400; ++i) {
      job = server_->service().GetJob(id).body;
      if (job.value("state", "") == "done") break;
      std::this_thread::sleep_for(milliseconds(50));
    }
    EXPECT_EQ(job.value("state", ""), "done") << job.dump();
    return job;
  }
  void AddGatewayAndTags(int count) {
    Service& service = server_->service();
    ASSERT_EQ(WaitJob(service.AddGateway(
                          {{"gateway_id", 1}, {"pan_id", 1}, {"channel", 80}, {"usb_id", "CC01"}}))
                  .value("status", -1),
              0);
    ASSERT_EQ(WaitJob(service.AddTags(
                          "1", {{"ieee", "aabbccddeeff0001"}, {"count", count}, {"screen", "2.9"}}))
                  .value("status", -1),
              0);
  }
  json ApiTag(const std::string& ieee) { return server_->service().GetTag(ieee).body; }
  // What the simulated tag has received, read on the host thread.
  SimTag SimulatedTag(const std::string& ieee) {
    SimTag found;
    server_->RunOnHost([&](Context&) {
      for (const auto& tag : server_->simulator()->tags())
        if (IeeeText(tag->ieee_addr) == ieee) found = *tag;
      return 0;
    });
    return found;
  }
  // Waits (at most 20 s) until the simulated tag has had `deliveries`.
  bool WaitDeliveries(const std::string& ieee, int deliveries) {
    for (int i = 0; i < 400; ++i) {
      if (SimulatedTag(ieee).deliveries >= deliveries) return true;
      std::this_thread::sleep_for(milliseconds(50));
    }
    return false;
  }

  TempDir state_;
  TestBroker broker_;
  QtPictureCodec codec_;
  std::unique_ptr<ServerRuntime> server_;
  Topics topics_{kSite};
};

// A result of the request whose action has run: the job's status and texts
// are there (the tags' own results follow as the tags report).
bool ActionDone(const Message& m, const std::string& topic) {
  if (m.topic != topic) return false;
  const json job = Payload(m);
  return job.value("state", "") != "queued" && job.value("log", json::array()).size() > 0;
}

TEST_F(ServerBridgeTest, APictureByTopicReachesTheTagAndItsResultComesBack) {
  AddGatewayAndTags(2);
  HeadOffice office(broker_.port(), kSite);
  ASSERT_TRUE(office.WaitConnected());
  QImage picture(296, 128, QImage::Format_RGB32);
  picture.fill(Qt::white);
  for (int x = 0; x < 148; ++x)
    for (int y = 0; y < 128; ++y) picture.setPixel(x, y, qRgb(0, 0, 0));
  const json command = {
      {"image", EncodeBase64(PngOf(picture))}, {"dither", "threshold"}, {"request_id", "pic-1"}};
  ASSERT_TRUE(office.Publish(topics_.Tag(TagIeee(1)) + "/set", command.dump()));

  Message result = office.WaitFor(
      [&](const Message& m) { return ActionDone(m, topics_.Result("pic-1")); }, seconds(30));
  ASSERT_FALSE(result.topic.empty()) << "no result";
  const json job = Payload(result);
  EXPECT_EQ(job["request_id"], "pic-1");
  EXPECT_EQ(job["status"], 0) << job.dump();
  ASSERT_EQ(job["tags"].size(), 1u);
  EXPECT_EQ(job["tags"][0]["ieee"], TagIeee(1));
  // The result is the API's job object.
  json api = server_->service().GetJob(std::to_string(job["id"].get<int64_t>())).body;
  EXPECT_EQ(api["log"], job["log"]);
  EXPECT_EQ(api["messages"], job["messages"]);

  // The simulated tag shows the picture: its left half black, its right white.
  ASSERT_TRUE(WaitDeliveries(TagIeee(1), 1)) << "the picture never reached the tag";
  const MonoRaster shown = SimulatedTag(TagIeee(1)).Picture();
  ASSERT_EQ(shown.width, 296);
  EXPECT_FALSE(shown.at(10, 64));  // black
  EXPECT_TRUE(shown.at(280, 64));  // white
  EXPECT_EQ(SimulatedTag(TagIeee(0)).deliveries, 0);
}

TEST_F(ServerBridgeTest, RetainedStatesMatchTheApis) {
  AddGatewayAndTags(3);
  // A head office that comes later reads every gateway and tag as the API
  // gives them, once the bridge has compared its states with the API's.
  HeadOffice office(broker_.port(), kSite);
  ASSERT_TRUE(office.WaitConnected());
  const json api_tags = json::parse(server_->service().ListTags().text);
  ASSERT_EQ(api_tags.size(), 3u);
  for (const json& tag : api_tags) {
    SCOPED_TRACE(tag["ieee"].get<std::string>());
    json expected = tag;
    expected.erase("last_seen");  // reports keep coming: a moving part
    Message m = office.WaitFor([&](const Message& got) {
      if (got.topic != topics_.Tag(tag["ieee"])) return false;
      json retained = Payload(got);
      retained.erase("last_seen");
      return retained == expected;
    });
    EXPECT_FALSE(m.topic.empty()) << "the retained state differs from " << expected.dump();
  }
  const json api_gateway = json::parse(server_->service().ListGateways().text)[0];
  EXPECT_FALSE(office
                   .WaitFor([&](const Message& got) {
                     return got.topic == topics_.Gateway(1) && Payload(got) == api_gateway;
                   })
                   .topic.empty())
      << api_gateway.dump();
  const json status = Payload(office.WaitForTopic(topics_.Status()));
  EXPECT_EQ(status["online"], true);
  EXPECT_EQ(status["site"], kSite);
}

TEST_F(ServerBridgeTest, ABatchAndCustomisedDataByTopicRunAsJobsOfTheApi) {
  AddGatewayAndTags(3);
  HeadOffice office(broker_.port(), kSite);
  ASSERT_TRUE(office.WaitConnected());
  json tags = json::array();
  for (int k = 0; k < 3; ++k) {
    QImage picture(296, 128, QImage::Format_RGB32);
    picture.fill(Qt::white);
    for (int x = 0; x < 20 * (k + 1); ++x)
      for (int y = 0; y < 128; ++y) picture.setPixel(x, y, qRgb(0, 0, 0));
    tags.push_back({{"ieee", TagIeee(k)}, {"image", EncodeBase64(PngOf(picture))}});
  }
  ASSERT_TRUE(
      office.Publish(topics_.Updates(), json{{"tags", tags}, {"request_id", "b-1"}}.dump()));
  Message batch = office.WaitFor(
      [&](const Message& m) { return ActionDone(m, topics_.Result("b-1")); }, seconds(30));
  ASSERT_FALSE(batch.topic.empty());
  EXPECT_EQ(Payload(batch)["tags"].size(), 3u);
  // One batch: every tag gets its own picture.
  for (int k = 0; k < 3; ++k) {
    ASSERT_TRUE(WaitDeliveries(TagIeee(k), 1)) << TagIeee(k);
    const MonoRaster shown = SimulatedTag(TagIeee(k)).Picture();
    EXPECT_TRUE(!shown.at(20 * (k + 1) - 1, 64)) << k;
    EXPECT_TRUE(shown.at(20 * (k + 1) + 1, 64)) << k;  // white
  }

  ASSERT_TRUE(office.Publish(topics_.Tag(TagIeee(2)) + "/set",
                             R"({"data": "12345", "request_id": "d-1"})"));
  Message data = office.WaitFor(
      [&](const Message& m) { return ActionDone(m, topics_.Result("d-1")); }, seconds(30));
  ASSERT_FALSE(data.topic.empty());
  EXPECT_EQ(Payload(data)["status"], 0) << data.payload;
  ASSERT_TRUE(WaitDeliveries(TagIeee(2), 2));
  const std::vector<uint8_t> held = SimulatedTag(TagIeee(2)).custom_data;
  EXPECT_EQ(std::string(held.begin(), held.begin() + std::min<size_t>(5, held.size())), "12345");

  // The API's events come by topic too, the batch's job among them.
  Message event = office.WaitFor([&](const Message& m) {
    return m.topic == topics_.Events() && Payload(m)["type"] == "job" &&
           Payload(m)["data"]["id"] == Payload(batch)["id"];
  });
  EXPECT_FALSE(event.topic.empty());
}

TEST_F(ServerBridgeTest, CommandsByTopicAreAuditedAsMqttAndTheApisAsApi) {
  AddGatewayAndTags(1);
  HeadOffice office(broker_.port(), kSite);
  ASSERT_TRUE(office.WaitConnected());
  ASSERT_TRUE(office.Publish(topics_.Tag(TagIeee(0)) + "/set",
                             R"({"data": "12345", "request_id": "audit-1"})"));
  const Message data = office.WaitFor(
      [&](const Message& m) { return ActionDone(m, topics_.Result("audit-1")); }, seconds(30));
  ASSERT_FALSE(data.topic.empty());
  const int64_t mqtt_job = Payload(data)["id"].get<int64_t>();
  const json api_job = WaitJob(server_->service().PutData(TagIeee(0), {{"data", "678"}}));
  server_->Stop();
  server_.reset();

  // Read back from the state folder's database once the server has ended.
  std::string error;
  const std::unique_ptr<Store> store = Store::Open(state_.path(), error);
  ASSERT_NE(store, nullptr) << error;
  std::vector<std::pair<std::string, std::string>> actions;
  for (const AuditEntry& entry : store->AuditLog())
    if (entry.caller != "network") actions.emplace_back(entry.caller, entry.what);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"api", "add gateway (job 1)"},
      {"api", "add tags (job 2)"},
      {"mqtt", "data (job " + std::to_string(mqtt_job) + ")"},
      {"api", "data (job " + std::to_string(api_job["id"].get<int64_t>()) + ")"},
  };
  EXPECT_EQ(actions, expected);
}

TEST_F(ServerBridgeTest, RefusalsAreTheApisAnswers) {
  AddGatewayAndTags(1);
  HeadOffice office(broker_.port(), kSite);
  ASSERT_TRUE(office.WaitConnected());
  struct Case {
    const char* name;
    std::string topic;
    std::string payload;
    json expected;
  };
  const Case cases[] = {
      {"unknown tag",
       topics_.Tag("0000000000000999") + "/set",
       R"({"request_id": "e1", "data": "1"})",
       {{"error", "no such tag"}, {"status", 404}}},
      {"bad JSON",
       topics_.Updates(),
       R"({"request_id": "e2", "tags": [)",
       {{"error", "malformed JSON"}, {"status", 400}}},
      {"not a picture",
       topics_.Tag(TagIeee(0)) + "/set",
       R"({"request_id": "e3", "image": "AAAA"})",
       {{"error", "Error Input!"}, {"field", "image"}, {"status", 422}}},
      {"batch of an unknown tag",
       topics_.Updates(),
       R"({"request_id": "e4", "tags": [{"ieee": "0000000000000999", "image": "AAAA"}]})",
       {{"error", "Error Input!"}, {"field", "tags[0].ieee"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(office.Publish(c.topic, c.payload));
    const std::string id =
        Payload(Message{"", c.payload, false}).is_discarded()
            ? std::string("e2")
            : Payload(Message{"", c.payload, false})["request_id"].get<std::string>();
    Message m = office.WaitForTopic(topics_.Result(id));
    ASSERT_FALSE(m.topic.empty());
    json body = Payload(m);
    for (auto& [key, value] : c.expected.items()) EXPECT_EQ(body[key], value) << body.dump();
  }
}

TEST_F(ServerBridgeTest, ALabelByTopicGetsWhatTheApiGivesTheSameLabel) {
  AddGatewayAndTags(1);
  HeadOffice office(broker_.port(), kSite);
  ASSERT_TRUE(office.WaitConnected());
  const json label = {
      {"template",
       {{"elements", json::array({{{"type", "text"}, {"field", "price"}, {"x", 4}, {"y", 4}}})}}},
      {"fields", {{"price", "1,99"}}}};
  const ServiceAnswer api = server_->service().PutLabel(TagIeee(0), label);
  ASSERT_TRUE(office.Publish(topics_.Tag(TagIeee(0)) + "/set",
                             json{{"label", label}, {"request_id", "l-1"}}.dump()));
  const Message m = office.WaitForTopic(topics_.Result("l-1"), seconds(30));
  ASSERT_FALSE(m.topic.empty());
  const json result = Payload(m);
  if (api.status == 202) {
    EXPECT_TRUE(result.contains("id")) << result.dump();  // a job, as the API's
  } else {
    EXPECT_EQ(result["status"], api.status);
    EXPECT_EQ(result["error"], api.body["error"]);
    EXPECT_EQ(result.value("field", ""), api.body.value("field", ""));
  }
}

// The program itself, as a service manager runs it.
class ServerProgram {
 public:
  explicit ServerProgram(std::vector<std::string> args) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(SHELVANE_SERVER_PATH));
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string err = dir_.path() + "/stderr";
    pid_ = ::fork();
    if (pid_ == 0) {
      FILE* out = std::freopen("/dev/null", "w", stdout);
      FILE* errors = std::freopen(err.c_str(), "w", stderr);
      (void)out;
      (void)errors;
      ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
      ::execv(SHELVANE_SERVER_PATH, argv.data());
      ::_exit(127);
    }
  }
  ~ServerProgram() { Kill(SIGKILL); }
  // Waits (at most 10 s) for the program to end; its exit status, or -1.
  int Wait() {
    for (int i = 0; i < 200 && pid_ > 0; ++i) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(milliseconds(50));
    }
    return -1;
  }
  void Kill(int signal) {
    if (pid_ <= 0) return;
    ::kill(pid_, signal);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  std::string Errors() const {
    std::ifstream in(dir_.path() + "/stderr");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  TempDir dir_;
  pid_t pid_ = -1;
};

TEST(ServerProgramBridge, TheLastWillTellsAServerThatVanished) {
  if (!BrokerProgram()) GTEST_SKIP() << "mosquitto is not installed";
  TestBroker broker;
  ASSERT_TRUE(broker.Start());
  TempDir state;
  ServerProgram server({"--listen", "127.0.0.1:0", "--state-dir", state.path(), "--mqtt",
                        broker.Url(), "--site", kSite});
  HeadOffice office(broker.port(), kSite);
  ASSERT_TRUE(office.WaitConnected());
  const std::string status = Topics(kSite).Status();
  ASSERT_FALSE(office
                   .WaitFor([&](const Message& m) {
                     return m.topic == status && Payload(m)["online"] == true;
                   })
                   .topic.empty());
  server.Kill(SIGKILL);  // no clean disconnect: the broker sends the will
  Message will = office.WaitFor([&](const Message& m) {
    return m.topic == status && Payload(m) == json{{"online", false}};
  });
  EXPECT_FALSE(will.topic.empty()) << "no last will";
}

TEST(ServerProgramBridge, ABrokerThatRefusesOrCannotBeReachedIsToldAndInTheHealth) {
  if (!BrokerProgram() || !PasswordToolInstalled()) GTEST_SKIP() << "mosquitto is not installed";
  TempDir dir;
  const std::string passwords = dir.path() + "/passwords";
  ASSERT_TRUE(MakePasswordFile(passwords, "shop7", "s3cret"));
  TestBroker broker(TestBroker::Config::WithPasswords(passwords));
  ASSERT_TRUE(broker.Start());
  TestBroker gone;  // started for a free port, then stopped: nothing listens there
  ASSERT_TRUE(gone.Start());
  gone.Stop();

  struct Case {
    const char* name;
    std::string url;
    const char* credentials;
    const char* state;
    std::string line;  // the start of the one line told; empty: none
  };
  const Case cases[] = {
      {"the right password", broker.Url(), "shop7\ns3cret\n", "connected", ""},
      {"a wrong password", broker.Url(), "shop7\nguess\n", "refused",
       "the MQTT broker at " + broker.Url() + " refuses the bridge (Connection Refused: "},
      {"no broker", gone.Url(), "shop7\ns3cret\n", "unreachable",
       "the MQTT broker at " + gone.Url() + " cannot be reached ("},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir state;
    const std::string credentials = dir.path() + "/credentials";
    std::ofstream(credentials, std::ios::trunc) << c.credentials;
    ::chmod(credentials.c_str(), 0600);
    ServerOptions options;
    options.listen_port = 0;
    options.state_dir = state.path();
    options.mqtt.url = c.url;
    options.mqtt.site = kSite;
    options.mqtt.credentials_file = credentials;
    std::mutex notes_mutex;
    std::vector<std::string> notes;
    options.notes = [&](const std::string& line) {
      std::lock_guard lock(notes_mutex);
      notes.push_back(line);
    };
    QtPictureCodec codec;
    std::string error;
    std::unique_ptr<ServerRuntime> server = ServerRuntime::Start(options, codec, error);
    ASSERT_NE(server, nullptr) << error;
    HttpClient client("127.0.0.1", server->port());
    json mqtt = json::object();
    for (int i = 0; i < 200 && mqtt.value("state", "") != c.state; ++i) {  // 10 s
      const HttpResult health = client.Send("GET", "/api/v1/health");
      ASSERT_TRUE(health.ok);
      mqtt = json::parse(health.body, nullptr, false).value("mqtt", json::object());
      std::this_thread::sleep_for(milliseconds(50));
    }
    EXPECT_EQ(mqtt.value("state", ""), c.state) << mqtt.dump();
    EXPECT_EQ(mqtt.value("broker", ""), c.url);
    EXPECT_EQ(mqtt.contains("error"), c.line.empty() ? false : true) << mqtt.dump();
    // The bridge tries again, twice within these 2.5 s: a failure that
    // repeats is not told again.
    std::this_thread::sleep_for(milliseconds(2500));
    std::lock_guard lock(notes_mutex);
    if (c.line.empty()) {
      EXPECT_TRUE(notes.empty()) << notes.front();
    } else {
      ASSERT_EQ(notes.size(), 1u);
      EXPECT_EQ(notes[0].rfind(c.line, 0), 0u) << notes[0];
      EXPECT_EQ(notes[0].substr(notes[0].size() - 14), "; trying again");
    }
    server->Stop();
  }

  // The program itself tells it on its standard error.
  const std::string credentials = dir.path() + "/credentials";
  std::ofstream(credentials, std::ios::trunc) << "shop7\nguess\n";
  ::chmod(credentials.c_str(), 0600);
  TempDir state;
  ServerProgram program({"--listen", "127.0.0.1:0", "--state-dir", state.path(), "--mqtt",
                         broker.Url(), "--site", kSite, "--mqtt-credentials", credentials});
  const std::string expected =
      "shelvane-server: the MQTT broker at " + broker.Url() + " refuses the bridge (";
  for (int i = 0; i < 200 && program.Errors().find(expected) == std::string::npos; ++i)
    std::this_thread::sleep_for(milliseconds(50));
  EXPECT_NE(program.Errors().find(expected), std::string::npos) << program.Errors();
}

TEST(ServerProgramBridge, BadBridgeOptionsEndItAtOnce) {
  TempDir dir;
  const std::string open_file = dir.path() + "/open";
  std::ofstream(open_file) << "shop\nsecret-word\n";
  ::chmod(open_file.c_str(), 0644);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* error;  // part of the message
  };
  const Case cases[] = {
      {"no site", {"--mqtt", "mqtt://127.0.0.1:1"}, "--mqtt needs --site"},
      {"a site with a level", {"--mqtt", "mqtt://127.0.0.1:1", "--site", "a/b"}, "--site"},
      {"a wildcard site", {"--mqtt", "mqtt://127.0.0.1:1", "--site", "#"}, "--site"},
      {"not an MQTT URL", {"--mqtt", "http://127.0.0.1:1", "--site", "s"}, "mqtt://"},
      {"site without broker", {"--site", "s"}, "need --mqtt"},
      {"credentials others can read",
       {"--mqtt", "mqtt://127.0.0.1:1", "--site", "s", "--mqtt-credentials", open_file},
       "chmod 600"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"--listen", "127.0.0.1:0", "--state-dir", dir.path()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ServerProgram server(args);
    EXPECT_EQ(server.Wait(), 1);
    const std::string errors = server.Errors();
    EXPECT_NE(errors.find(c.error), std::string::npos) << errors;
    EXPECT_EQ(errors.find("secret-word"), std::string::npos);
  }
}

}  // namespace
}  // namespace shelvane::mqtt::testing
