// The bridge's parts without a broker: the options, the outbox, the request
// log and the topics.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "server/mqtt/mqtt_options.h"
#include "server/mqtt/outbox.h"
#include "server/mqtt/request_log.h"
#include "server/mqtt/topics.h"
#include "test_broker.h"

namespace shelvane::mqtt::testing {
namespace {

TEST(BrokerUrl, ReadsSchemeHostAndPort) {
  struct Case {
    const char* url;
    bool ok;
    const char* host;
    int port;
    bool tls;
  };
  const Case cases[] = {
      {"mqtt://broker.example:1884", true, "broker.example", 1884, false},
      {"mqtt://10.0.0.5", true, "10.0.0.5", 1883, false},
      {"mqtts://broker.example", true, "broker.example", 8883, true},
      {"mqtts://[::1]:9000/", true, "::1", 9000, true},
      {"http://broker:1883", false, "", 0, false},
      {"mqtt://:1883", false, "", 0, false},
      {"mqtt://broker:0", false, "", 0, false},
      {"mqtt://broker:70000", false, "", 0, false},
      {"mqtt://broker:12x", false, "", 0, false},
      {"mqtt://user:secret@broker:1883", false, "", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    ConnectionSettings settings;
    std::string error;
    ASSERT_EQ(ParseBrokerUrl(c.url, settings, error), c.ok) << error;
    if (!c.ok) {
      EXPECT_FALSE(error.empty());
      continue;
    }
    EXPECT_EQ(settings.host, c.host);
    EXPECT_EQ(settings.port, c.port);
    EXPECT_EQ(settings.tls, c.tls);
  }
}

TEST(SiteName, CannotAddTopicLevelsOrWildcards) {
  for (const char* good : {"shop-7", "Berlin_Mitte.2", "a"})
    EXPECT_TRUE(ValidSiteName(good)) << good;
  for (const char* bad : {"", "shop/7", "shop+", "#", "shop 7", "shöp", "x\n"})
    EXPECT_FALSE(ValidSiteName(bad)) << bad;
  EXPECT_FALSE(ValidSiteName(std::string(65, 'a')));
}

class CredentialsTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& text, mode_t mode) {
    std::string path = dir_.path() + "/credentials";
    std::ofstream(path, std::ios::trunc) << text;
    ::chmod(path.c_str(), mode);
    return path;
  }
  TempDir dir_;
};

TEST_F(CredentialsTest, ReadsUserAndPasswordLinesFromAPrivateFile) {
  std::string user, password, error;
  ASSERT_TRUE(ReadCredentials(Write("shop7\r\ns3cret pass\n", 0600), user, password, error))
      << error;
  EXPECT_EQ(user, "shop7");
  EXPECT_EQ(password, "s3cret pass");
}

TEST_F(CredentialsTest, RefusesAFileOthersCanReadAndNeverTellsThePassword) {
  for (mode_t mode : {0644, 0640, 0604}) {
    SCOPED_TRACE(mode);
    std::string user, password, error;
    EXPECT_FALSE(ReadCredentials(Write("shop7\nsecret-word\n", mode), user, password, error));
    EXPECT_NE(error.find("chmod 600"), std::string::npos) << error;
    EXPECT_EQ(error.find("secret-word"), std::string::npos);
    EXPECT_TRUE(password.empty());
  }
  std::string user, password, error;
  EXPECT_FALSE(ReadCredentials(Write("\nsecret-word\n", 0600), user, password, error));
  EXPECT_EQ(error.find("secret-word"), std::string::npos);
  EXPECT_FALSE(ReadCredentials(dir_.path() + "/missing", user, password, error));
}

TEST(ConnectionSettingsOfASite, StableClientIdAndLastWill) {
  BridgeOptions options;
  options.url = "mqtt://127.0.0.1:1883";
  options.site = "shop-7";
  ConnectionSettings settings;
  std::string error;
  ASSERT_TRUE(MakeConnectionSettings(options, settings, error)) << error;
  EXPECT_EQ(settings.client_id, "shelvane-shop-7");
  EXPECT_EQ(settings.will_topic, "shelvane/shop-7/status");
  EXPECT_EQ(settings.will_payload, R"({"online": false})");

  options.ca_file = "/nonexistent/ca.pem";
  EXPECT_FALSE(MakeConnectionSettings(options, settings, error));  // a CA needs mqtts
  options.site = "shop/7";
  EXPECT_FALSE(MakeConnectionSettings(options, settings, error));
}

TEST(Topics, ClassifiesOnlyTheSitesCommandTopics) {
  Topics topics("shop-7");
  std::string ieee;
  EXPECT_EQ(topics.Classify("shelvane/shop-7/tags/AABBCCDDEEFF0001/set", ieee),
            CommandTopic::kTagSet);
  EXPECT_EQ(ieee, "AABBCCDDEEFF0001");
  EXPECT_EQ(topics.Classify("shelvane/shop-7/updates", ieee), CommandTopic::kUpdates);
  for (const char* other :
       {"shelvane/shop-8/updates", "shelvane/shop-7/tags//set", "shelvane/shop-7/tags/A/B/set",
        "shelvane/shop-7/tags/A", "shelvane/shop-7/status"})
    EXPECT_EQ(topics.Classify(other, ieee), CommandTopic::kNone) << other;
  for (const char* bad : {"", "a/b", "a+", "#", "with space"})
    EXPECT_FALSE(ValidRequestId(bad)) << bad;
  EXPECT_FALSE(ValidRequestId(std::string(129, 'x')));
  EXPECT_TRUE(ValidRequestId("batch-2026-12-21.001"));
}

TEST(Outbox, TheNewestStateOfATopicWinsAndKeepsItsPlace) {
  Outbox box(16);
  box.PutState("t/1", "a");
  box.PutState("t/2", "b");
  box.PutResult("r/1", "done");
  box.PutState("t/1", "c");
  ASSERT_EQ(box.size(), 3u);
  std::vector<std::string> order;
  while (auto q = box.Take()) order.push_back(q->message.topic + "=" + q->message.payload);
  EXPECT_EQ(order, (std::vector<std::string>{"t/1=c", "t/2=b", "r/1=done"}));
}

TEST(Outbox, WhenFullDropsTheOldestEventThenTheOldestResultNeverAState) {
  Outbox box(4);
  box.PutResult("r", "1");
  box.PutEvent("e", "1");
  box.PutEvent("e", "2");
  box.PutState("t/1", "x");
  box.PutEvent("e", "3");    // drops event 1
  box.PutState("t/2", "y");  // drops event 2
  box.PutState("t/3", "z");  // drops event 3
  box.PutState("t/4", "w");  // drops the result
  box.PutState("t/5", "v");  // only states left: they stay
  EXPECT_EQ(box.dropped(), 4u);
  EXPECT_EQ(box.size(), 5u);
  for (const char* topic : {"t/1", "t/2", "t/3", "t/4", "t/5"})
    EXPECT_EQ(box.Take()->message.topic, topic);
}

TEST(Outbox, AStatePutBackYieldsToANewerOne) {
  Outbox box;
  box.PutState("t/1", "old");
  auto taken = box.Take();
  box.PutState("t/1", "new");
  box.PutBack(*taken);
  EXPECT_EQ(box.Take()->message.payload, "new");
  EXPECT_FALSE(box.Take());
  box.PutResult("r", "1");
  auto result = box.Take();
  box.PutEvent("e", "1");
  box.PutBack(*result);
  EXPECT_EQ(box.Take()->message.topic, "r");
}

TEST(RequestLog, RemembersIdsAcrossARestartBoundedly) {
  TempDir dir;
  const std::string path = dir.path() + "/mqtt-requests";
  {
    RequestLog log(path, 3);
    EXPECT_TRUE(log.Accept("a"));
    EXPECT_FALSE(log.Accept("a"));
    for (const char* id : {"b", "c", "d"}) EXPECT_TRUE(log.Accept(id));
    EXPECT_FALSE(log.Seen("a"));  // the oldest is forgotten beyond the capacity
  }
  RequestLog again(path, 3);
  EXPECT_EQ(again.size(), 3u);
  EXPECT_FALSE(again.Accept("d"));
  EXPECT_TRUE(again.Accept("a"));
  // The file is rewritten once it holds twice the capacity, so it stays small.
  for (int i = 0; i < 20; ++i) again.Accept("id-" + std::to_string(i));
  std::ifstream in(path);
  int lines = 0;
  for (std::string line; std::getline(in, line);) ++lines;
  EXPECT_LE(lines, 6);
  EXPECT_TRUE(RequestLog(path, 3).Seen("id-19"));
}

}  // namespace
}  // namespace shelvane::mqtt::testing
