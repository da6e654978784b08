// Requests of any shape through the server's handler, as the HTTP adapter
// hands them over: method, path, query, token, content type and body. Every
// answer must be JSON (or the page, a picture, a stream) with a status the
// API uses, and nothing may crash or leak. The host thread runs behind it on
// the simulator, so the commands that pass their checks really run.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "server/api.h"
#include "server/local_host.h"
#include "server/service.h"

namespace shelvane {
namespace {

// Pictures of a fixed size for any bytes that start with "P"; nothing else.
class FuzzCodec final : public PictureCodec {
 public:
  bool Decode(std::string_view bytes, std::string_view, RgbRaster& out,
              std::string& error) override {
    // The empty check comes first because bytes[0] on an empty view is undefined. A refusal fills
    // error and leaves out as it was.
    if (bytes.empty() || bytes[0] != 'P') {
      error = "not a picture";
      return false;
    }
    // The width follows the length of the bytes, from 300 to 306: 9 bytes give 300 + 9 % 7 = 302.
    // The same bytes therefore give the same raster every time.
    out = FilledRaster(300 + static_cast<int>(bytes.size() % 7), 130, 0x10, 0x80, 0xF0);
    return true;
  }
  // Returns the dimensions as text, such as "300x130", instead of real PNG bytes.
  std::string EncodePng(const MonoRaster& raster) override {
    return std::to_string(raster.width) + "x" + std::to_string(raster.height);
  }
};

// The members stand in order of dependence: the thread is built on the host, the service on the
// thread and the codec, the api on the service. Destruction runs the other way round, so each goes
// before what it was built on. Keep this order when adding a member.
struct Server {
  FuzzCodec codec;
  std::unique_ptr<LocalHost> host;
  std::unique_ptr<HostThread> thread;
  std::unique_ptr<Service> service;
  std::unique_ptr<Api> api;

  Server() {
    std::string error;
    host = LocalHost::Make({}, error);
    // Without a host no input can be tried, so the run stops here with the reason instead of
    // reporting every input as fine.
    if (host == nullptr) {
      std::fprintf(stderr, "server_fuzz: %s\n", error.c_str());
      std::abort();
    }
    thread = std::make_unique<HostThread>(*host);
    service = std::make_unique<Service>(*thread, codec, ServiceOptions{"fuzz", "", 256, 64});
    // The listener and the sink are both attached before Start, so the service is connected to the
    // host by the time it runs.
    host->AddListener(service->listener());
    // The lambda keeps this, so the Server must stay at its address for as long as the host may
    // call the sink. The static in TheServer sees to that.
    host->SetSink([this](Pane pane, std::string_view text, bool message) {
      service->OnOperatorLine(pane, text, message);
    });
    // The 64 letters are the token that the fuzz entry sends back in its authorization header; the
    // two must change together.
    api = std::make_unique<Api>(*service, std::string(64, 'a'));
    service->Start();
  }
};

// Built on the first call and kept for the whole process, so gateways, tags or jobs left by one
// input can be there for the next. A failure may therefore depend on the inputs that ran before
// it.
Server& TheServer() {
  static Server server;
  return server;
}

const char* const kMethods[] = {"GET", "POST", "PUT", "DELETE", "PATCH", "OPTIONS", "HEAD"};
const char* const kPaths[] = {"/",
                              "/api/v1/health",
                              "/api/v1/openapi.json",
                              "/api/v1/gateways",
                              "/api/v1/gateways/1",
                              "/api/v1/gateways/1/channel",
                              "/api/v1/gateways/1/tags",
                              "/api/v1/gateways/1/tags/1",
                              "/api/v1/tags",
                              "/api/v1/tags/AABBCCDDEEFF0001",
                              "/api/v1/tags/AABBCCDDEEFF0001/image",
                              "/api/v1/tags/AABBCCDDEEFF0001/image.png",
                              "/api/v1/tags/AABBCCDDEEFF0001/label",
                              "/api/v1/tags/AABBCCDDEEFF0001/data",
                              "/api/v1/updates",
                              "/api/v1/jobs",
                              "/api/v1/jobs/1",
                              "/api/v1/events"};
// An answer with a status outside this set aborts the run, so a status newly used by the API has
// to be added here too.
const std::set<int> kStatuses = {200, 202, 400, 401, 404, 405, 415, 422, 503};

// Prints the method and path along with the reason, then aborts, which is how libFuzzer learns
// that the input failed.
void Require(bool holds, const char* what, const HttpRequest& request) {
  if (holds) return;
  std::fprintf(stderr, "server_fuzz: %s for %s %s\n", what, request.method.c_str(),
               request.path.c_str());
  std::abort();
}

}  // namespace
}  // namespace shelvane

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace shelvane;
  Server& server = TheServer();
  // The order of the draws below decides which bytes of the input mean what. Reordering them gives
  // the inputs of a saved corpus another meaning.
  FuzzedDataProvider input(data, size);
  HttpRequest request;
  request.method = input.PickValueInArray(kMethods);
  // Either a known path, or a slash and up to 64 arbitrary characters. Only the chosen arm
  // consumes input.
  request.path = input.ConsumeBool() ? std::string(input.PickValueInArray(kPaths))
                                     : "/" + input.ConsumeRandomLengthString(64);
  // An extra segment can turn a collection into an item, or a valid path into one with a tail that
  // no route expects.
  if (input.ConsumeBool()) request.path += "/" + input.ConsumeRandomLengthString(24);
  // Up to three query pairs. The right side of an assignment is evaluated first, so each value is
  // drawn before its name.
  for (int i = input.ConsumeIntegralInRange(0, 3); i > 0; --i) {
    request.query[input.ConsumeRandomLengthString(12)] = input.ConsumeRandomLengthString(12);
  }
  // The header is either right or absent, so both the accepted and the unauthenticated way are
  // tried.
  if (input.ConsumeBool()) request.headers["authorization"] = "Bearer " + std::string(64, 'a');
  if (input.ConsumeBool()) request.headers["content-type"] = input.ConsumeRandomLengthString(20);
  if (input.ConsumeBool()) request.headers["last-event-id"] = input.ConsumeRandomLengthString(20);
  // This draw must stay last, since it takes every byte that is left.
  request.body = input.ConsumeRemainingBytesAsString();

  HttpResponse response;
  server.api->Handle(request, response);
  Require(kStatuses.count(response.status) == 1, "a status the API does not use", request);
  // A streamed answer delivers its content through the callback, so it ends here, before the
  // checks on the body.
  if (response.stream) {
    // A client that goes away at once.
    response.stream([](std::string_view) { return false; });
    return 0;
  }
  if (response.content_type == "application/json") {
    // The false turns off exceptions: text that does not parse comes back as a discarded value,
    // which the next check catches.
    const auto body = nlohmann::json::parse(response.body, nullptr, false);
    Require(!body.is_discarded(), "an answer that is not JSON", request);
    if (response.status >= 400) {
      // The order matters: contains and at are reached only for an object, and at only when the
      // key is there, so a malformed error ends in Require and not in an exception.
      Require(body.is_object() && body.contains("error") && body.at("error").is_string(),
              "an error without its text", request);
    }
  }
  return 0;
}
