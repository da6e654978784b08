// The event stream: numbered events of log lines, messages and jobs, resumed
// from Last-Event-ID, a gap told when the history no longer reaches back,
// and clients that vanish mid-stream.
#include <thread>

#include "server_fixture.h"

namespace shelvane::testing {
namespace {

// Reads the server's event stream over HTTP and checks numbering, resuming and recovery after lost
// readers. ReadEvents collects StreamedEvent values until the caller's condition holds, and the
// tests then judge the list. A last ID of "0" asks for the whole history, so a test can first let
// the work finish and then read what happened. Some tests publish straight into the service's
// event history, which gives them many events without running jobs.
struct StreamedEvent {
  uint64_t id = 0;
  std::string type;
  nlohmann::json data;
};

// Reads the stream until `enough` holds of what came (or the bound passes).
std::vector<StreamedEvent> ReadEvents(
    int port, const std::string& token, const std::string& last_event_id,
    const std::function<bool(const std::vector<StreamedEvent>&)>& enough, int* status = nullptr) {
  HttpClient client("127.0.0.1", port, 5);
  std::vector<std::pair<std::string, std::string>> headers = {{"Authorization", "Bearer " + token}};
  // With an empty ID the header is left out altogether, which is a different request from resuming
  // at 0.
  if (!last_event_id.empty()) headers.emplace_back("Last-Event-ID", last_event_id);
  std::vector<StreamedEvent> events;
  std::string buffer;
  // This bound is looked at only when a piece arrives, as the check sits in the stream callback.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  const int answered = client.Stream("/api/v1/events", headers, [&](std::string_view piece) {
    buffer.append(piece);
    // A piece can end in the middle of an event or hold several, so complete blocks are cut off at
    // each blank line and the rest waits in the buffer. With "id: 1", a blank line and "id: 2",
    // the first block is taken and "id: 2" stays for the next piece.
    for (std::size_t cut; (cut = buffer.find("\n\n")) != std::string::npos;) {
      const std::string block = buffer.substr(0, cut);
      buffer.erase(0, cut + 2);
      StreamedEvent event;
      std::size_t start = 0;
      while (start < block.size()) {
        std::size_t stop = block.find('\n', start);
        // The cut removed the newline after the last line, so that line ends with the block.
        if (stop == std::string::npos) stop = block.size();
        const std::string line = block.substr(start, stop - start);
        if (line.rfind("id: ", 0) == 0) event.id = std::stoull(line.substr(4));
        if (line.rfind("event: ", 0) == 0) event.type = line.substr(7);
        if (line.rfind("data: ", 0) == 0) event.data = nlohmann::json::parse(line.substr(6));
        start = stop + 1;
      }
      // Blocks without an event type, such as comment lines that keep the connection open, are not
      // counted.
      if (!event.type.empty()) events.push_back(event);
    }
    // Returning false ends the stream. The list can therefore be too short when time runs out, and
    // callers must check it before indexing.
    return !enough(events) && std::chrono::steady_clock::now() < end;
  });
  if (status != nullptr) *status = answered;
  return events;
}

bool HasJobDone(const std::vector<StreamedEvent>& events, int id) {
  for (const StreamedEvent& e : events) {
    // The type is tested first because other events need not have an id or a state, and at()
    // throws on a missing key.
    if (e.type == "job" && e.data.at("id") == id && e.data.at("state") == "done") return true;
  }
  return false;
}

TEST_F(ServerTest, EventsCarryLogLinesMessagesAndJobsAndResume) {
  const Answer accepted =
      CallJson("POST", "/api/v1/gateways", "/api/v1/gateways",
               {{"gateway_id", 1}, {"pan_id", 1}, {"channel", 80}, {"usb_id", "CC01"}});
  // Once the job is done its whole life is in the history, so the replay below does not race with
  // it. It is the first job of a fresh server, hence id 1.
  WaitDone(accepted);
  int status = 0;
  // Resume from the very start: the history still holds everything.
  const auto events = ReadEvents(
      server_->port(), server_->token(), "0", [](const auto& got) { return HasJobDone(got, 1); },
      &status);
  EXPECT_EQ(status, 200);
  ASSERT_TRUE(HasJobDone(events, 1));
  std::vector<std::string> kinds;
  for (std::size_t i = 0; i < events.size(); ++i) {
    kinds.push_back(events[i].type);
    if (i > 0) {
      EXPECT_EQ(events[i].id, events[i - 1].id + 1) << "ids run without holes";
    }
  }
  // A missing key compares as null, so events of the same type with other fields are passed over
  // without throwing.
  auto has = [&](const std::string& type, const char* key, const nlohmann::json& value) {
    for (const StreamedEvent& e : events) {
      if (e.type == type && e.data.value(key, nlohmann::json()) == value) return true;
    }
    return false;
  };
  EXPECT_TRUE(has("job", "state", "queued"));
  EXPECT_TRUE(has("job", "state", "running"));
  EXPECT_TRUE(has("log", "text", "Add Gateway Success:"));
  EXPECT_TRUE(has("message", "text", "Add Gateway Success!"));

  // Resume after the first half: exactly the rest comes, in order.
  const uint64_t middle = events[events.size() / 2].id;
  const auto rest = ReadEvents(server_->port(), server_->token(), std::to_string(middle),
                               [](const auto& got) { return HasJobDone(got, 1); });
  ASSERT_FALSE(rest.empty());
  EXPECT_EQ(rest.front().id, middle + 1);
  EXPECT_EQ(rest.size(), events.size() - events.size() / 2 - 1);
}

TEST_F(ServerTest, ABadLastEventIdIsRefused) {
  HttpClient client("127.0.0.1", server_->port());
  // The ID starts with digits, so a lenient parser would read 12 and resume there. The whole
  // header must be a number.
  const HttpResult result =
      client.Send("GET", "/api/v1/events",
                  {{"Authorization", "Bearer " + server_->token()}, {"Last-Event-ID", "12abc"}});
  EXPECT_EQ(result.status, 400);
  EXPECT_TRUE(nlohmann::json::parse(result.body).contains("error"));
}

TEST_F(ServerTest, AGapIsToldWhenTheHistoryNoLongerReachesBack) {
  // More events than the history keeps.
  for (int i = 0; i < 5000; ++i) server_->service().events().Publish("log", {{"text", "x"}});
  const auto events = ReadEvents(server_->port(), server_->token(), "1",
                                 [](const auto& got) { return got.size() >= 2; });
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[0].type, "gap");
  // The reader had seen event 1, so event 2 would come next. A higher ID after the gap shows that
  // the events between were really dropped.
  EXPECT_GT(events[1].id, 2u);
}

TEST_F(ServerTest, ClientsThatVanishMidStreamLeaveTheServerServing) {
  // Each reader goes away after its first event; the streams' workers must
  // come free again, or the later requests would find none.
  for (int round = 0; round < 3 * Api::kMaxStreams; ++round) {
    // Publishing in every round makes sure that there is an event to replay, so each reader gets
    // its first one at once and leaves.
    server_->service().events().Publish("log", {{"text", "round " + std::to_string(round)}});
    const auto events = ReadEvents(server_->port(), server_->token(), "0",
                                   [](const auto& got) { return !got.empty(); });
    ASSERT_FALSE(events.empty()) << "round " << round;
  }
  EXPECT_EQ(Call("GET", "/api/v1/health", "/api/v1/health").status, 200);
}

}  // namespace
}  // namespace shelvane::testing
