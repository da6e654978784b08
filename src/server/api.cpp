// Routing of the HTTP API onto the service.
#include "server/api.h"

#include <chrono>
#include <functional>
#include <map>

namespace shelvane {
namespace {

using Parts = std::vector<std::string>;
using Handler =
    std::function<ServiceAnswer(Service&, const HttpRequest&, const Parts&, const nlohmann::json&)>;

// One row of the routing table. Api::Handle reads the flags before it calls the handler, so a
// handler with json_body set can count on a JSON object, and the others get a null body.
struct Route {
  const char* method;
  const char* path;
  // Has an effect only on paths under /api/v1, where Handle checks the token.
  bool needs_token;
  bool json_body;
  // Null marks the event stream, which Handle passes to Api::Events instead.
  Handler handler;
};

// A picture request: the body, its type and the conversion asked for.
ImageRequest ImageOf(const HttpRequest& r) {
  ImageRequest image;
  image.content_type = r.Header("content-type");
  image.bytes = r.body;
  // A parameter that is absent becomes an empty string, the same as one given without a value.
  auto query = [&](const char* name) {
    const auto it = r.query.find(name);
    return it == r.query.end() ? std::string() : it->second;
  };
  image.dither = query("dither");
  image.threshold = query("threshold");
  image.fit = query("fit");
  image.rotate = query("rotate");
  return image;
}

ServiceAnswer Page(Service&, const HttpRequest&, const Parts&, const nlohmann::json&) {
  ServiceAnswer answer;
  // Write sends text in place of the JSON body whenever text is not empty, so the page goes out as
  // it is under this type.
  answer.content_type = "text/html; charset=utf-8";
  answer.text = std::string(DashboardPage());
  return answer;
}

// Built on the first call and shared afterwards; the language makes that first call safe between
// threads. Handlers read the {names} of their path by position, so changing a pattern means
// checking the indexes in its handler.
const std::vector<Route>& Routes() {
  static const std::vector<Route> routes = {
      {"GET", "/", false, false, Page},
      {"GET", "/api/v1/health", false, false,
       [](Service& s, const HttpRequest&, const Parts&, const nlohmann::json&) {
         return s.Health();
       }},
      {"GET", "/api/v1/openapi.json", false, false,
       [](Service&, const HttpRequest&, const Parts&, const nlohmann::json&) {
         ServiceAnswer answer;
         answer.text = std::string(OpenApiDocument());
         return answer;
       }},
      {"GET", "/api/v1/gateways", true, false,
       [](Service& s, const HttpRequest&, const Parts&, const nlohmann::json&) {
         return s.ListGateways();
       }},
      {"POST", "/api/v1/gateways", true, true,
       [](Service& s, const HttpRequest&, const Parts&, const nlohmann::json& body) {
         return s.AddGateway(body);
       }},
      {"DELETE", "/api/v1/gateways/{gateway_id}", true, false,
       [](Service& s, const HttpRequest&, const Parts& p, const nlohmann::json&) {
         return s.RemoveGateway(p[0]);
       }},
      {"POST", "/api/v1/gateways/{gateway_id}/channel", true, true,
       [](Service& s, const HttpRequest&, const Parts& p, const nlohmann::json& body) {
         return s.ChangeChannel(p[0], body);
       }},
      {"POST", "/api/v1/gateways/{gateway_id}/tags", true, true,
       [](Service& s, const HttpRequest&, const Parts& p, const nlohmann::json& body) {
         return s.AddTags(p[0], body);
       }},
      {"DELETE", "/api/v1/gateways/{gateway_id}/tags/{node_id}", true, false,
       [](Service& s, const HttpRequest&, const Parts& p, const nlohmann::json&) {
         // Positions follow the pattern from left to right: p[0] is gateway_id and p[1] is
         // node_id.
         return s.RemoveTag(p[0], p[1]);
       }},
      {"GET", "/api/v1/tags", true, false,
       [](Service& s, const HttpRequest&, const Parts&, const nlohmann::json&) {
         return s.ListTags();
       }},
      {"GET", "/api/v1/tags/{ieee}", true, false,
       [](Service& s, const HttpRequest&, const Parts& p, const nlohmann::json&) {
         return s.GetTag(p[0]);
       }},
      {"PUT", "/api/v1/tags/{ieee}/image", true, false,
       [](Service& s, const HttpRequest& r, const Parts& p, const nlohmann::json&) {
         // The picture arrives as raw bytes, so the row leaves json_body false; otherwise Handle
         // would refuse it as not being JSON.
         return s.PutImage(p[0], ImageOf(r));
       }},
      {"POST", "/api/v1/tags/{ieee}/preview", true, false,
       [](Service& s, const HttpRequest& r, const Parts& p, const nlohmann::json&) {
         return s.PreviewImage(p[0], ImageOf(r));
       }},
      {"GET", "/api/v1/tags/{ieee}/image.png", true, false,
       [](Service& s, const HttpRequest&, const Parts& p, const nlohmann::json&) {
         return s.TagPicture(p[0]);
       }},
      {"POST", "/api/v1/tags/{ieee}/label", true, true,
       [](Service& s, const HttpRequest&, const Parts& p, const nlohmann::json& body) {
         return s.PutLabel(p[0], body);
       }},
      {"POST", "/api/v1/tags/{ieee}/data", true, true,
       [](Service& s, const HttpRequest&, const Parts& p, const nlohmann::json& body) {
         return s.PutData(p[0], body);
       }},
      {"POST", "/api/v1/updates", true, true,
       [](Service& s, const HttpRequest&, const Parts&, const nlohmann::json& body) {
         return s.Updates(body);
       }},
      {"GET", "/api/v1/jobs", true, false,
       [](Service& s, const HttpRequest&, const Parts&, const nlohmann::json&) {
         return s.ListJobs();
       }},
      {"GET", "/api/v1/jobs/{id}", true, false,
       [](Service& s, const HttpRequest&, const Parts& p, const nlohmann::json&) {
         return s.GetJob(p[0]);
       }},
      // Streamed by Api::Events.
      {"GET", "/api/v1/events", true, false, nullptr},
  };
  return routes;
}

// Starts at 1 to pass over the leading slash. "/a/b" gives "a" and "b", while "/a/" gives "a" and
// an empty part, so a trailing slash makes a different path. The parts are views into the argument
// and must not outlive it.
std::vector<std::string_view> Split(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 1;
  while (start <= path.size()) {
    const std::size_t slash = path.find('/', start);
    const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
    parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// The path parts that fill the pattern's {names}; false when it does not match.
bool Match(std::string_view pattern, std::string_view path, Parts& parts) {
  // The root is compared whole, so it matches itself and nothing else.
  if (pattern == "/" || path == "/") return pattern == path;
  const auto want = Split(pattern);
  const auto have = Split(path);
  if (want.size() != have.size()) return false;
  parts.clear();
  for (std::size_t i = 0; i < want.size(); ++i) {
    if (!want[i].empty() && want[i].front() == '{') {
      // A name must be filled: "/api/v1/tags/" has as many parts as "/api/v1/tags/{ieee}" but does
      // not match it.
      if (have[i].empty()) return false;
      parts.emplace_back(have[i]);
    } else if (want[i] != have[i]) {
      return false;
    }
  }
  return true;
}

void Write(const ServiceAnswer& answer, HttpResponse& response) {
  response.status = answer.status;
  response.content_type = answer.content_type;
  // Text is for answers that are already written out, such as the page and the API document; the
  // others are dumped from their JSON.
  response.body = answer.text.empty() ? answer.body.dump() : answer.text;
  if (!answer.location.empty()) response.headers.emplace_back("Location", answer.location);
}

void Fail(HttpResponse& response, int status, const std::string& error) {
  Write(ServiceAnswer::Error(status, error), response);
}

// One event in the event stream format, ended by the blank line. dump() without an indent writes a
// single line and escapes line breaks inside strings, so one data field is enough.
std::string EventText(const ServiceEvent& event) {
  return "id: " + std::to_string(event.id) + "\nevent: " + event.type +
         "\ndata: " + event.data.dump() + "\n\n";
}

}  // namespace

// Taken from the table that Handle uses, so the list cannot differ from what is served.
std::vector<ApiRoute> ApiRoutes() {
  std::vector<ApiRoute> out;
  for (const Route& route : Routes()) out.push_back({route.method, route.path});
  return out;
}

// Gathers the differences of all bytes instead of stopping at the first, so the time taken does
// not show how much of a guess was right. Only a difference in length returns early.
bool ConstantTimeEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    difference = static_cast<unsigned char>(difference | (a[i] ^ b[i]));
  }
  return difference == 0;
}

// Finds the route, checks the token, settles 404 and 405, parses the body if the route wants one
// and then calls the handler. The order matters: under /api/v1 a caller without the token gets 401
// before learning whether a path or method exists.
void Api::Handle(const HttpRequest& request, HttpResponse& response) {
  // Set before the first return so that error answers carry both headers too.
  response.headers.emplace_back("X-Content-Type-Options", "nosniff");
  response.headers.emplace_back("Cache-Control", "no-store");
  const bool under_api = request.path.rfind("/api/v1/", 0) == 0 || request.path == "/api/v1";
  const Route* found = nullptr;
  bool path_known = false;
  Parts parts;
  for (const Route& route : Routes()) {
    Parts candidate;
    if (!Match(route.path, request.path, candidate)) continue;
    // Remembered even when the method differs, which later separates 405 from 404.
    path_known = true;
    // HEAD is served by the GET row of the same path.
    if (request.method == route.method ||
        (request.method == "HEAD" && route.method == std::string("GET"))) {
      found = &route;
      parts = std::move(candidate);
      break;
    }
  }
  const bool open = found != nullptr && !found->needs_token;
  // An unknown path or method leaves found null and so counts as not open. Only a matched row
  // without needs_token gets past this check without a token.
  if (under_api && !open) {
    const std::string header = request.Header("authorization");
    const std::string_view prefix = "Bearer ";
    // The size must exceed the prefix, so "Bearer " with nothing after it is refused before the
    // comparison.
    const bool bearer =
        header.size() > prefix.size() && header.compare(0, prefix.size(), prefix) == 0;
    if (!bearer || !ConstantTimeEquals(std::string_view(header).substr(prefix.size()), token_)) {
      response.headers.emplace_back("WWW-Authenticate", "Bearer");
      return Fail(response, 401, "a valid token is needed: Authorization: Bearer TOKEN");
    }
  }
  if (found == nullptr) {
    if (path_known) {
      std::string allowed;
      // Collects the methods of the rows with this path in table order; for /api/v1/gateways that
      // gives "GET, POST".
      for (const Route& route : Routes()) {
        Parts ignored;
        if (Match(route.path, request.path, ignored)) {
          allowed += allowed.empty() ? route.method : std::string(", ") + route.method;
        }
      }
      response.headers.emplace_back("Allow", allowed);
      return Fail(response, 405, "method " + request.method + " is not allowed here");
    }
    return Fail(response, 404, "no such route");
  }
  if (found->handler == nullptr) return Events(request, response);
  nlohmann::json body;
  if (found->json_body) {
    // The false turns exceptions off, so malformed text comes back as a discarded value and is
    // answered with 400. Valid JSON of another kind, such as a list, gets 422 below.
    body = nlohmann::json::parse(request.body, nullptr, false);
    if (body.is_discarded()) return Fail(response, 400, "the body is not JSON");
    if (!body.is_object()) {
      return Write(ServiceAnswer::Error(422, "the body must be a JSON object"), response);
    }
  }
  Write(found->handler(service_, request, parts, body), response);
}

void Api::Events(const HttpRequest& request, HttpResponse& response) {
  // Without an id to resume from, the stream starts after the newest event, so the client gets
  // only what follows.
  uint64_t last = service_.events().last_id();
  std::string resume = request.Header("last-event-id");
  if (resume.empty()) {
    if (const auto it = request.query.find("last_event_id"); it != request.query.end()) {
      resume = it->second;
    }
  }
  if (!resume.empty()) {
    uint64_t value = 0;
    // Eighteen digits fit in 64 bits, so the sum below cannot overflow. A longer id or any other
    // character is answered with 400.
    bool digits = resume.size() <= 18;
    for (const char c : resume) {
      if (c < '0' || c > '9') digits = false;
      if (digits) value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    if (!digits) return Fail(response, 400, "Last-Event-ID must be an event id");
    last = value;
  }
  // fetch_add returns the count before this stream, so with a limit of 4 the fourth sees 3 and
  // passes, and the fifth sees 4 and is turned away. Counting and testing in one step keeps two
  // requests from taking the same last place.
  if (streams_.fetch_add(1) >= kMaxStreams) {
    streams_.fetch_sub(1);
    return Fail(response, 503, "too many event streams are open");
  }
  response.content_type = "text/event-stream";
  // Asks proxies that honour this header to pass events on at once instead of collecting them.
  response.headers.emplace_back("X-Accel-Buffering", "no");
  // Runs after Events has returned, so it holds its own copy of last, which mutable lets it move
  // forward.
  response.stream = [this, last](const StreamWriter& write) mutable {
    // Gives the place back on whichever return ends the stream, including a failed write.
    struct Release {
      std::atomic<int>& count;
      ~Release() { count.fetch_sub(1); }
    } release{streams_};
    EventLog& events = service_.events();
    bool gap = false;
    auto batch = events.Since(last, 256, &gap);
    // The history no longer holds everything the client missed.
    if (gap && !write("event: gap\ndata: {}\n\n")) return;
    // A line starting with a colon is a comment that clients ignore. It puts something on the wire
    // before the first event.
    if (!write(": stream\n\n")) return;
    auto quiet_since = std::chrono::steady_clock::now();
    for (;;) {
      for (const ServiceEvent& event : batch) {
        if (!write(EventText(event))) return;
        // Moved only after a successful write, so the next Since continues behind what was sent.
        last = event.id;
      }
      if (!batch.empty()) quiet_since = std::chrono::steady_clock::now();
      // Tested after the batch is written, so events already fetched still go out when the log
      // closes.
      if (events.closed()) return;
      // The wait ends after 500 ms at the latest, so closing and the keep-alive below are looked
      // at even when no events come.
      if (!events.WaitAfter(last, std::chrono::milliseconds(500))) {
        if (events.closed()) return;
        // A comment now and then finds out a client that has gone.
        if (std::chrono::steady_clock::now() - quiet_since > std::chrono::seconds(5)) {
          if (!write(": keep-alive\n\n")) return;
          quiet_since = std::chrono::steady_clock::now();
        }
      }
      batch = events.Since(last, 256, &gap);
      if (gap && !write("event: gap\ndata: {}\n\n")) return;
    }
  };
}

}  // namespace shelvane
