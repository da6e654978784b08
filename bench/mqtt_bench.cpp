// The end-to-end time of a command, from the head office's publish until its
// result by topic shows the action done and every simulated tag has its
// picture, against the same command through the HTTP API and a poll of its
// job: one tag, and a batch of 36 distinct pictures. A real broker and
// the server on the real-time simulator; each round sends other pictures than
// the last, so that no tag is skipped as unchanged.
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QImage>
#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "server/field_check.h"
#include "server/http.h"
#include "server/mqtt/topics.h"
#include "server/qt_picture_codec.h"
#include "server/server_app.h"
#include "sim/simulator.h"
#include "test_broker.h"

namespace shelvane::mqtt::testing {
namespace {

using nlohmann::json;
using std::chrono::milliseconds;

constexpr const char* kSite = "bench";
constexpr int kTags = 36;

json Parse(const std::string& text) {
  return json::parse(text, nullptr, false);
}

// The job's action has run: its status and texts are there.
bool ActionDone(const json& job) {
  return job.is_object() && job.value("state", "") != "queued" &&
         job.value("log", json::array()).size() > 0;
}

std::string TagIeee(int k) {
  static const char* const kDigits = "0123456789ABCDEF";
  std::string ieee = "AABBCCDDEEFF0000";
  for (int i = 0, v = k + 1; i < 4; ++i, v >>= 4) ieee[15 - i] = kDigits[v & 0xF];
  return ieee;
}

// A picture of its own for each tag and round.
std::string Picture(int tag, int round) {
  QImage image(296, 128, QImage::Format_RGB32);
  image.fill(Qt::white);
  for (int x = 0; x < 4 * (tag + 1); ++x)
    for (int y = 0; y < 8 + (round % 64); ++y) image.setPixel(x, y, qRgb(0, 0, 0));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return EncodeBase64(bytes.toStdString());
}

class Shop {
 public:
  static Shop& Get() {
    static Shop shop;
    return shop;
  }
  bool ready() const { return ready_; }

  // Sends one command for `tags` tags, the MQTT way or the HTTP way, and
  // waits until every tag has received its picture and the command's result
  // shows its action done.
  bool Run(bool by_mqtt, int tags) {
    ++round_;
    json entries = json::array();
    for (int k = 0; k < tags; ++k)
      entries.push_back({{"ieee", TagIeee(k)}, {"image", Picture(k, round_)}});
    const json batch = {{"tags", entries}};
    const std::vector<int> before = Deliveries(tags);
    const std::string id = "bench-" + std::to_string(round_);
    HttpClient client("127.0.0.1", server_->port());
    const std::vector<std::pair<std::string, std::string>> auth = {
        {"Authorization", "Bearer " + server_->token()}};
    std::string location;
    if (by_mqtt) {
      json command = batch;
      command["request_id"] = id;
      if (!office_->Publish(topics_.Updates(), command.dump())) return false;
    } else {
      HttpResult accepted =
          client.Send("POST", "/api/v1/updates", auth, batch.dump(), "application/json");
      if (accepted.status != 202) return false;
      location = accepted.Header("location");
    }
    bool result = false;
    bool delivered = false;
    for (int i = 0; i < 24000 && !(result && delivered); ++i) {  // at most 120 s
      if (!result) {
        if (by_mqtt) {
          result = !office_
                        ->WaitFor(
                            [&](const Message& m) {
                              return m.topic == topics_.Result(id) && ActionDone(Parse(m.payload));
                            },
                            milliseconds(0))
                        .topic.empty();
        } else {
          result = ActionDone(Parse(client.Send("GET", location, auth).body));
        }
      }
      if (!delivered) {
        const std::vector<int> now = Deliveries(tags);
        delivered = true;
        for (int k = 0; k < tags; ++k) delivered = delivered && now[k] > before[k];
      }
      if (!(result && delivered)) std::this_thread::sleep_for(milliseconds(5));
    }
    return result && delivered;
  }

 private:
  Shop() {
    if (!BrokerProgram() || !broker_.Start()) return;
    ServerOptions options;
    options.listen_port = 0;
    options.state_dir = state_.path();
    options.mqtt.url = broker_.Url();
    options.mqtt.site = kSite;
    std::string error;
    server_ = ServerRuntime::Start(options, codec_, error);
    if (!server_) return;
    Service& service = server_->service();
    auto wait = [&](const ServiceAnswer& answer) {
      const std::string path = answer.body.value("job", "");
      for (int i = 0; i < 600; ++i) {
        if (service.GetJob(path.substr(path.rfind('/') + 1)).body.value("state", "") == "done")
          return true;
        std::this_thread::sleep_for(milliseconds(50));
      }
      return false;
    };
    if (!wait(service.AddGateway(
            {{"gateway_id", 1}, {"pan_id", 1}, {"channel", 80}, {"usb_id", "CC01"}})) ||
        !wait(service.AddTags("1",
                              {{"ieee", "aabbccddeeff0001"}, {"count", kTags}, {"screen", "2.9"}})))
      return;
    office_ = std::make_unique<HeadOffice>(broker_.port(), kSite, "bench-office");
    ready_ = office_->WaitConnected();
  }

  // Deliveries of the first `tags` simulated tags, read on the host thread.
  std::vector<int> Deliveries(int tags) {
    std::vector<int> counts(static_cast<size_t>(tags), 0);
    server_->RunOnHost([&](Context&) {
      for (const auto& tag : server_->simulator()->tags())
        for (int k = 0; k < tags; ++k)
          if (IeeeText(tag->ieee_addr) == TagIeee(k))
            counts[static_cast<size_t>(k)] = tag->deliveries;
      return 0;
    });
    return counts;
  }

  TempDir state_;
  TestBroker broker_;
  QtPictureCodec codec_;
  std::unique_ptr<ServerRuntime> server_;
  std::unique_ptr<HeadOffice> office_;
  Topics topics_{kSite};
  int round_ = 0;
  bool ready_ = false;
};

void BM_CommandToResult(benchmark::State& state) {
  const bool by_mqtt = state.range(0) == 1;
  const int tags = static_cast<int>(state.range(1));
  Shop& shop = Shop::Get();
  if (!shop.ready()) {
    state.SkipWithError("no broker or no server");
    return;
  }
  for (auto _ : state) {
    if (!shop.Run(by_mqtt, tags)) {
      state.SkipWithError("the command did not finish");
      return;
    }
  }
  state.SetLabel(std::string(by_mqtt ? "mqtt" : "http") + ", " + std::to_string(tags) +
                 (tags == 1 ? " tag" : " tags"));
}
// range(0): 0 HTTP, 1 MQTT; range(1): tags. HTTP and MQTT alternate so that
// a drift of the machine's load falls on both.
BENCHMARK(BM_CommandToResult)
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, kTags})
    ->Args({1, kTags})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

}  // namespace
}  // namespace shelvane::mqtt::testing
