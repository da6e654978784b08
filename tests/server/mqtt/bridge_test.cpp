// The bridge end to end: a real broker, the bridge over a stand-in service,
// and a head office client publishing commands and reading what comes back.
#include "server/mqtt/bridge.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>

#include "fake_service.h"
#include "server/mqtt/mqtt_options.h"
#include "test_broker.h"

namespace shelvane::mqtt::testing {
namespace {

using nlohmann::json;
using std::chrono::milliseconds;
using std::chrono::seconds;

// Whether the bridge is connected within `tries` looks 20 ms apart.
bool ConnectsWithin(Bridge& bridge, int tries) {
  for (int i = 0; i < tries; ++i) {
    if (bridge.Connected()) return true;
    std::this_thread::sleep_for(milliseconds(20));
  }
  // A last look catches a connection made during the final sleep.
  return bridge.Connected();
}

// The tests also write this name out in their topic strings, such as shelvane/shop-7/updates, so
// both must change together.
constexpr const char* kSite = "shop-7";

ConnectionSettings SettingsFor(const TestBroker& broker) {
  BridgeOptions options;
  options.url = broker.Url();
  options.site = kSite;
  ConnectionSettings settings;
  std::string error;
  // An ASSERT cannot be used in a function that returns a value, so a failure here is recorded and
  // the test goes on.
  EXPECT_TRUE(MakeConnectionSettings(options, settings, error)) << error;
  // Equal bounds of one second keep the waits between attempts from growing, so the bridge is soon
  // back after a broker restart.
  settings.reconnect_min_s = 1;
  settings.reconnect_max_s = 1;
  return settings;
}

json Payload(const Message& m) {
  // Text that is not JSON gives a discarded value instead of an exception.
  return json::parse(m.payload, nullptr, false);
}

// The result of a request once its job is done (earlier ones tell its progress).
Message WaitDone(HeadOffice& office, const std::string& topic,
                 std::chrono::milliseconds bound = std::chrono::seconds(20)) {
  // Compares the topic first, so payloads of other topics are not parsed. Callers take a message
  // with an empty topic to mean that the bound passed without a match.
  return office.WaitFor(
      [&](const Message& m) { return m.topic == topic && Payload(m).value("state", "") == "done"; },
      bound);
}

// The bridge is declared after the broker and the service, so it is destroyed before them and does
// not outlive the service it was given.
class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so no test here meets a missing
    // broker.
    if (!BrokerProgram()) GTEST_SKIP() << "mosquitto is not installed";
    ASSERT_TRUE(broker_.Start());
  }
  void StartBridge(const std::string& log_path = {}) {
    bridge_ = std::make_unique<Bridge>(service_, SettingsFor(broker_), kSite, log_path);
    std::string error;
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_TRUE(bridge_->Start(error)) << error;
  }

  // Persistence on, as a broker in service runs: the restart test needs it.
  TestBroker broker_{TestBroker::Config::Persistent()};
  FakeService service_;
  std::unique_ptr<Bridge> bridge_;
  Topics topics_{kSite};
};

TEST_F(BridgeTest, RetainedStatesAreTheServicesObjects) {
  StartBridge();
  // Status, one gateway and three tags reach the broker before anyone asks.
  for (int i = 0; i < 500 && bridge_->Counters().published < 5; ++i)
    std::this_thread::sleep_for(milliseconds(10));
  // Five is one status, one gateway and three tags. The loop above waits at most 500 times 10 ms,
  // which is 5 s.
  ASSERT_GE(bridge_->Counters().published, 5u);
  // A head office that connects later still gets every state: they are retained.
  HeadOffice office(broker_.port(), kSite);
  ASSERT_TRUE(office.WaitConnected());
  Message status = office.WaitForTopic(topics_.Status());
  ASSERT_EQ(status.topic, topics_.Status());
  // A broker sets this flag when it hands its stored copy to a new subscriber, so it proves that
  // the message was kept and not just published at the right moment.
  EXPECT_TRUE(status.retain);
  EXPECT_EQ(Payload(status)["online"], true);
  EXPECT_EQ(Payload(status)["site"], kSite);

  Message gateway = office.WaitForTopic(topics_.Gateway(1));
  EXPECT_TRUE(gateway.retain);
  EXPECT_EQ(Payload(gateway), service_.Gateways()[0]);
  for (const json& tag : service_.Tags()) {
    Message m = office.WaitForTopic(topics_.Tag(tag["ieee"]));
    EXPECT_TRUE(m.retain);
    EXPECT_EQ(Payload(m), tag);
  }
}

TEST_F(BridgeTest, CommandBecomesOneJobAndItsResultComesBack) {
  StartBridge();
  HeadOffice office(broker_.port(), kSite);
  ASSERT_TRUE(office.WaitConnected());
  // The address is in lower case here, while the result and the state topic use upper case, so the
  // command topic accepts either.
  ASSERT_TRUE(office.Publish("shelvane/shop-7/tags/aabbccddeeff0002/set",
                             R"({"data": "12345", "request_id": "r-1"})"));

  Message result = WaitDone(office, topics_.Result("r-1"));
  ASSERT_FALSE(result.topic.empty()) << "no result";
  json job = Payload(result);
  EXPECT_EQ(job["request_id"], "r-1");
  EXPECT_EQ(job["state"], "done");
  ASSERT_EQ(job["tags"].size(), 1u);
  EXPECT_EQ(job["tags"][0]["ieee"], "AABBCCDDEEFF0002");
  // Comparing the whole list checks two things at once: exactly one job was started, and it was
  // started in the name of mqtt.
  EXPECT_EQ(service_.Callers(), std::vector<std::string>{"mqtt"});

  // The tag's retained state follows: the newest message of its topic.
  Message state = office.WaitFor([&](const Message& m) {
    return m.topic == topics_.Tag("AABBCCDDEEFF0002") && !Payload(m)["content"].is_null();
  });
  EXPECT_EQ(Payload(state), service_.TagNow("AABBCCDDEEFF0002"));
  Message event = office.WaitForTopic(topics_.Events());
  // Events tell of something that happened once; a client that connects later must not get an old
  // one as if it were new.
  EXPECT_FALSE(event.retain);
  EXPECT_EQ(Payload(event)["job"]["id"], job["id"]);
}

TEST_F(BridgeTest, ACommandDeliveredTwiceRunsOnce) {
  TempDir state;
  // The file lies in a directory that outlives both bridges of this test, so the second bridge can
  // read the ids that the first one wrote.
  const std::string log_path = state.path() + "/mqtt-requests";
  StartBridge(log_path);
  HeadOffice office(broker_.port(), kSite);
  ASSERT_TRUE(office.WaitConnected());
  const std::string topic = "shelvane/shop-7/updates";
  const std::string command =
      R"({"request_id": "batch-9", "tags": [{"ieee": "AABBCCDDEEFF0001", "image": "Qk0="}]})";
  ASSERT_TRUE(office.Publish(topic, command));
  ASSERT_FALSE(WaitDone(office, topics_.Result("batch-9")).topic.empty());
  // A job also reports its progress on the result topic, so the number of messages so far is not
  // known in advance. The redelivery must add one to whatever it is.
  const size_t told = office.Count(topics_.Result("batch-9"));
  ASSERT_TRUE(office.Publish(topic, command));
  // The redelivery is answered with the same result, not run again.
  ASSERT_TRUE(office.WaitForCount(topics_.Result("batch-9"), told + 1));
  EXPECT_EQ(Payload(office.Received().back())["state"], "done");
  // The count stays at one after two deliveries, so the second answer came from memory.
  EXPECT_EQ(service_.JobsRun(), 1);
  EXPECT_EQ(bridge_->Counters().duplicates, 1u);

  // The ids survive a restart of the server: a late redelivery still runs once.
  bridge_->Stop();
  bridge_.reset();
  StartBridge(log_path);
  ASSERT_TRUE(office.Publish(topic, command));
  // Serves as a marker: it follows the redelivery on the same topic, so once its result is there
  // the redelivery has been dealt with too. Without it the counts below could be read too early.
  ASSERT_TRUE(office.Publish(topic, R"({"request_id": "batch-10", "tags": []})"));
  ASSERT_FALSE(WaitDone(office, topics_.Result("batch-10")).topic.empty());
  // The two runs are batch-9 before the restart and batch-10 after it. The duplicates counter
  // belongs to the new bridge and starts again, so it shows 1 and not 2.
  EXPECT_EQ(service_.JobsRun(), 2);
  EXPECT_EQ(bridge_->Counters().duplicates, 1u);
}

TEST_F(BridgeTest, RefusedCommandsGetTheErrorAsTheirResult) {
  StartBridge();
  HeadOffice office(broker_.port(), kSite);
  ASSERT_TRUE(office.WaitConnected());
  struct Case {
    const char* name;
    std::string topic;
    std::string payload;
    std::string result_topic;
    json expected;  // fields the result must hold
  };
  // A request id is still found in the broken JSON of the first case, so its sender gets the error
  // on its own result topic. Commands without a usable id go to the shared errors topic. The id
  // a/b is refused because the slash would add a level to the result topic.
  const Case cases[] = {
      {"malformed JSON",
       "shelvane/shop-7/tags/AABBCCDDEEFF0001/set",
       R"({"request_id": "bad-1", "data": )",
       topics_.Result("bad-1"),
       {{"error", "malformed JSON"}, {"status", 400}, {"request_id", "bad-1"}}},
      {"unknown tag",
       "shelvane/shop-7/tags/0000000000000999/set",
       R"({"request_id": "bad-2", "data": "1"})",
       topics_.Result("bad-2"),
       {{"error", "unknown tag"}, {"status", 404}}},
      {"no content",
       "shelvane/shop-7/tags/AABBCCDDEEFF0001/set",
       R"({"request_id": "bad-3"})",
       topics_.Result("bad-3"),
       {{"error", "Error Input!"}, {"field", "image"}, {"status", 422}}},
      {"bad batch entry",
       "shelvane/shop-7/updates",
       R"({"request_id": "bad-4", "tags": [{"ieee": "nope"}]})",
       topics_.Result("bad-4"),
       {{"error", "unknown tag"}, {"field", "ieee"}}},
      {"not an object",
       "shelvane/shop-7/updates",
       R"([1, 2])",
       topics_.Errors(),
       {{"error", "a command is a JSON object"}, {"topic", "shelvane/shop-7/updates"}}},
      {"request id with a level",
       "shelvane/shop-7/updates",
       R"({"request_id": "a/b", "tags": []})",
       topics_.Errors(),
       {{"field", "request_id"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(office.Publish(c.topic, c.payload));
    Message m = office.WaitFor([&](const Message& got) {
      if (got.topic != c.result_topic) return false;
      json body = Payload(got);
      // Checks only the listed fields, so a result can hold more. A payload that is not an object
      // contains no key and simply does not match.
      for (auto& [key, value] : c.expected.items())
        if (!body.contains(key) || body[key] != value) return false;
      return true;
    });
    EXPECT_FALSE(m.topic.empty()) << "no matching result on " << c.result_topic;
  }
  EXPECT_EQ(service_.JobsRun(), 0);
}

TEST_F(BridgeTest, BrokerRestartDuringABatchLosesNoCommandAndNoFinalState) {
  // The delay makes the batch last long enough for the broker to be stopped in the middle of it.
  // StartBridge is not used because it ties the bridge to the fixture's own service.
  FakeService slow(milliseconds(400));
  bridge_ = std::make_unique<Bridge>(slow, SettingsFor(broker_), kSite, std::string());
  std::string error;
  ASSERT_TRUE(bridge_->Start(error)) << error;
  HeadOffice office(broker_.port(), kSite);
  ASSERT_TRUE(office.WaitConnected());
  ASSERT_TRUE(
      office.Publish("shelvane/shop-7/updates",
                     R"({"request_id": "big", "tags": [{"ieee": "AABBCCDDEEFF0001", "image": "x"},
          {"ieee": "AABBCCDDEEFF0002", "image": "x"}, {"ieee": "AABBCCDDEEFF0003", "image": "x"}]})"));
  // The batch is under way once its first tag has changed.
  ASSERT_FALSE(office
                   .WaitFor([&](const Message& m) {
                     return m.topic == topics_.Tag("AABBCCDDEEFF0001") &&
                            !Payload(m)["content"].is_null();
                   })
                   .topic.empty());
  broker_.Stop();
  // The batch ends while the broker is away: its states and result wait.
  std::this_thread::sleep_for(milliseconds(1200));
  ASSERT_TRUE(broker_.Start());
  // The broker keeps the bridge's session: a command published before the
  // bridge is back waits for it there.
  ASSERT_TRUE(office.WaitConnected(seconds(20)));
  ASSERT_TRUE(office.Publish("shelvane/shop-7/tags/AABBCCDDEEFF0001/set",
                             R"({"request_id": "while-away", "data": "7"})"));
  // The bridge can reconnect before or after the command is published, and either order must work.
  // The flag is therefore not checked, only printed when the command is lost.
  const bool bridge_was_away = !bridge_->Connected();

  Message result = WaitDone(office, topics_.Result("big"));
  ASSERT_FALSE(result.topic.empty()) << "the batch's result was lost";
  EXPECT_EQ(Payload(result)["tags"].size(), 3u);
  ASSERT_FALSE(WaitDone(office, topics_.Result("while-away")).topic.empty())
      << "the command published while the bridge was away was lost (away: " << bridge_was_away
      << ")";
  // One run for the batch and one for the single tag: neither the reconnect nor a redelivery may
  // start a job again.
  EXPECT_EQ(slow.JobsRun(), 2);
  // A client that connects now sees the final states, retained.
  HeadOffice late(broker_.port(), kSite, "late-office");
  ASSERT_TRUE(late.WaitConnected());
  for (const char* ieee : {"AABBCCDDEEFF0001", "AABBCCDDEEFF0002", "AABBCCDDEEFF0003"}) {
    // Compares with the service's present state. The first tag was changed by the batch and then
    // by the later command, so its older state does not match.
    Message m = late.WaitFor([&](const Message& got) {
      return got.topic == topics_.Tag(ieee) && Payload(got) == slow.TagNow(ieee);
    });
    EXPECT_FALSE(m.topic.empty()) << ieee << " lacks its final state";
  }
  // The slow service is local to this test while the bridge is a fixture member, so the bridge
  // must be gone before this function returns.
  bridge_->Stop();
  bridge_.reset();
}

TEST_F(BridgeTest, StopLeavesTheStatusOffline) {
  StartBridge();
  for (int i = 0; i < 500 && bridge_->Counters().published < 1; ++i)
    std::this_thread::sleep_for(milliseconds(10));
  // Without this wait the bridge could be stopped before it ever said it was online, and the
  // change to offline would not be tested.
  ASSERT_GE(bridge_->Counters().published, 1u) << "the online status never went out";
  bridge_->Stop();
  // Connects only after the stop, so it reads the status that the broker has kept.
  HeadOffice office(broker_.port(), kSite);
  ASSERT_TRUE(office.WaitConnected());
  Message status = office.WaitForTopic(topics_.Status());
  EXPECT_EQ(Payload(status)["online"], false);
}

TEST(BridgeCredentials, TheBrokerAdmitsTheBridgeWithTheUserOfTheFileOnly) {
  if (!BrokerProgram() || !PasswordToolInstalled()) GTEST_SKIP() << "mosquitto is not installed";
  TempDir dir;
  const std::string passwords = dir.path() + "/passwords";
  // The broker knows this one user; both cases below name it and differ in the password alone.
  ASSERT_TRUE(MakePasswordFile(passwords, "shop7", "s3cret"));
  TestBroker broker(TestBroker::Config::WithPasswords(passwords));
  ASSERT_TRUE(broker.Start());
  FakeService service;
  const Topics topics(kSite);

  struct Case {
    const char* name;
    const char* file;  // the credentials file's text
    bool admitted;
  };
  const Case cases[] = {
      {"the right password", "shop7\ns3cret\n", true},
      {"a wrong password", "shop7\nguess\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string credentials = dir.path() + "/credentials";
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // bridge settings are made. Truncating drops the text of the case before.
    std::ofstream(credentials, std::ios::trunc) << c.file;
    ::chmod(credentials.c_str(), 0600);
    BridgeOptions options;
    options.url = broker.Url();
    options.site = kSite;
    options.credentials_file = credentials;
    ConnectionSettings settings;
    std::string error;
    // Must succeed in both cases: a wrong password is well-formed, and only the broker can refuse
    // it.
    ASSERT_TRUE(MakeConnectionSettings(options, settings, error)) << error;
    Bridge bridge(service, settings, kSite, {});
    ASSERT_TRUE(bridge.Start(error)) << error;
    // The refused case uses up the full 100 looks, since the lack of a connection can only be
    // shown by waiting.
    const bool connected = ConnectsWithin(bridge, 100);  // 2 s
    EXPECT_EQ(connected, c.admitted);
    if (c.admitted) {
      // The broker asks every client for a password, so the head office has to give one too.
      HeadOffice office(broker.port(), kSite, "head-office", "shop7", "s3cret");
      ASSERT_TRUE(office.WaitConnected());
      EXPECT_EQ(Payload(office.WaitForTopic(topics.Status()))["online"], true);
    }
    bridge.Stop();
  }
}

TEST(BridgeTls, AnMqttsBrokerIsReachedWithItsCertificateAuthorityOnly) {
  TempDir dir;
  if (!BrokerProgram() || !MakeTestCertificates(dir.path()))
    GTEST_SKIP() << "mosquitto or openssl is not installed";
  TestBroker broker(TestBroker::Config::Tls(dir.path() + "/ca.pem", dir.path() + "/server.pem",
                                            dir.path() + "/server.key"));
  ASSERT_TRUE(broker.Start());
  FakeService service;
  struct Case {
    const char* name;
    std::string ca_file;  // empty: the system's certificates, which do not know this one
    bool connected;
  };
  // Both cases use the same broker and differ only in the authority the bridge is given, so the
  // second one must fail on the certificate.
  const Case cases[] = {
      {"with the broker's CA", dir.path() + "/ca.pem", true},
      {"with the system's CAs", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BridgeOptions options;
    options.url = "mqtts://127.0.0.1:" + std::to_string(broker.port());
    options.site = kSite;
    options.ca_file = c.ca_file;
    ConnectionSettings settings;
    std::string error;
    // Leaving out the CA file is a valid setting, so the second case gets past this point and
    // fails only when connecting.
    ASSERT_TRUE(MakeConnectionSettings(options, settings, error)) << error;
    Bridge bridge(service, settings, kSite, {});
    ASSERT_TRUE(bridge.Start(error)) << error;
    const bool connected = ConnectsWithin(bridge, 150);  // 3 s
    EXPECT_EQ(connected, c.connected);
    bridge.Stop();
  }
}

}  // namespace
}  // namespace shelvane::mqtt::testing
