// The HTTP adapter over cpp-httplib.
#include "server/http.h"

#include <httplib.h>

#include <cctype>
#include <cerrno>
#include <cstring>

namespace shelvane {
namespace {

// Translates between the adapter's own request and response types and those of cpp-httplib, for a
// server and a client. On the server, one route function copies each library request into an
// HttpRequest, runs the handler and lets Answer write the result back. Bind must succeed before
// Run, which blocks until Stop is called from elsewhere. The client opens a new connection for
// each call. Both directions store header names in lower case, which is what the Header lookups
// rely on.
std::string Lower(std::string text) {
  // The cast to unsigned char is needed because std::tolower is undefined for negative values
  // other than EOF.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

void Answer(const HttpResponse& ours, httplib::Response& theirs) {
  theirs.status = ours.status;
  for (const auto& [name, value] : ours.headers) theirs.set_header(name, value);
  if (ours.stream) {
    // The library calls the provider after the handler has returned and its HttpResponse is gone,
    // so the lambda must own a copy of the stream function.
    auto stream = ours.stream;
    theirs.set_chunked_content_provider(ours.content_type,
                                        [stream](std::size_t, httplib::DataSink& sink) {
                                          bool alive = true;
                                          stream([&](std::string_view piece) {
                                            // After one failed write, further pieces are turned
                                            // down without touching the sink, even if the stream
                                            // function goes on writing.
                                            if (!alive) return false;
                                            alive = sink.write(piece.data(), piece.size());
                                            return alive;
                                          });
                                          // done() ends the chunked body; without it the library
                                          // would call the provider again and the stream would
                                          // start over. Returning false after a failed write makes
                                          // the library give up the connection.
                                          if (alive) sink.done();
                                          return alive;
                                        });
    return;
  }
  theirs.set_content(ours.body, ours.content_type);
}

}  // namespace

std::string HttpRequest::Header(const std::string& name) const {
  const auto it = headers.find(name);
  return it == headers.end() ? std::string() : it->second;
}

std::string HttpResult::Header(const std::string& name) const {
  const auto it = headers.find(name);
  return it == headers.end() ? std::string() : it->second;
}

struct HttpServer::Impl {
  httplib::Server server;
  HttpHandler handler;
};

HttpServer::HttpServer(HttpHandler handler, HttpServerOptions options)
    : impl_(std::make_unique<Impl>()) {
  impl_->handler = std::move(handler);
  httplib::Server& server = impl_->server;
  // The library's default also sets SO_REUSEPORT, under which a second
  // server could bind the same port and share its connections. Only
  // SO_REUSEADDR stays, so that a restart finds its port free at once.
  server.set_socket_options([](auto sock) {
#ifdef _WIN32
    // On Windows SO_REUSEADDR would let another socket take a port in use, so exclusive use is
    // asked for instead.
    BOOL exclusive = TRUE;
    setsockopt(sock, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
               sizeof exclusive);
#else
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
#endif
  });
  server.set_payload_max_length(options.max_body);
  server.set_keep_alive_timeout(options.keep_alive_seconds);
  server.set_read_timeout(10);
  server.set_write_timeout(10);
  // Capturing this is sound because HttpServer can be neither copied nor moved. The library serves
  // connections from several threads, so the handler may run concurrently with itself.
  auto route = [this](const httplib::Request& req, httplib::Response& res) {
    HttpRequest ours;
    ours.method = req.method;
    ours.path = req.path;
    // emplace keeps the first value of a repeated name: "?a=1&a=2" leaves a as "1".
    for (const auto& [name, value] : req.params) ours.query.emplace(name, value);
    for (const auto& [name, value] : req.headers) ours.headers.emplace(Lower(name), value);
    ours.body = req.body;
    HttpResponse answer;
    impl_->handler(ours, answer);
    Answer(answer, res);
  };
  // The library sends HEAD requests through the Get routes as well, so the handler can also see
  // the method HEAD.
  server.Get(".*", route);
  server.Post(".*", route);
  server.Put(".*", route);
  server.Delete(".*", route);
  server.Patch(".*", route);
  server.Options(".*", route);
  // What the library answers by itself (a body too large, a request it
  // cannot parse) gets a JSON error like every other.
  server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    // This handler also runs for error statuses set by our own handler, whose body must stay as it
    // is.
    if (!res.body.empty()) return;
    // The 8 MiB in the text is the default max_body, 8u << 20 or 8388608 bytes, so the two belong
    // together.
    const char* text = res.status == 413   ? "the body is larger than 8 MiB"
                       : res.status == 400 ? "the request cannot be read"
                       : res.status == 404 ? "no such route"
                                           : "the request cannot be served";
    res.set_content(std::string("{\"error\":\"") + text + "\"}", "application/json");
  });
}

HttpServer::~HttpServer() {
  Stop();
}

bool HttpServer::Bind(const std::string& host, int port, std::string& error) {
  // Cleared so that the message below does not report an errno left by an earlier call.
  errno = 0;
  if (port == 0) {
    port_ = impl_->server.bind_to_any_port(host);
    // bind_to_any_port returns the port the system chose, or a negative number on failure.
    if (port_ > 0) return true;
  } else if (impl_->server.bind_to_port(host, port)) {
    port_ = port;
    return true;
  }
  error = "cannot listen on " + host + ":" + std::to_string(port) +
          (errno != 0 ? std::string(": ") + std::strerror(errno) : std::string());
  return false;
}

void HttpServer::Run() {
  impl_->server.listen_after_bind();
}

void HttpServer::Stop() {
  // This makes a Run on another thread return but does not wait for it; that thread has to be
  // joined before the server is destroyed.
  if (impl_) impl_->server.stop();
}

HttpClient::HttpClient(std::string host, int port, int timeout_seconds)
    : host_(std::move(host)), port_(port), timeout_seconds_(timeout_seconds) {}

HttpClient::~HttpClient() = default;

HttpResult HttpClient::Send(const std::string& method, const std::string& path,
                            const std::vector<std::pair<std::string, std::string>>& headers,
                            const std::string& body, const std::string& content_type) {
  httplib::Client client(host_, port_);
  client.set_connection_timeout(timeout_seconds_);
  client.set_read_timeout(timeout_seconds_);
  client.set_write_timeout(timeout_seconds_);
  httplib::Request req;
  req.method = method;
  req.path = path;
  for (const auto& [name, value] : headers) req.set_header(name, value);
  if (!body.empty() || !content_type.empty()) {
    req.body = body;
    if (!content_type.empty()) req.set_header("Content-Type", content_type);
  }
  HttpResult result;
  httplib::Result answer = client.send(req);
  // Only a missing answer leaves ok false; a status such as 404 or 500 still counts as an answer.
  if (!answer) return result;
  result.ok = true;
  result.status = answer->status;
  result.body = answer->body;
  for (const auto& [name, value] : answer->headers) result.headers.emplace(Lower(name), value);
  return result;
}

int HttpClient::Stream(const std::string& path,
                       const std::vector<std::pair<std::string, std::string>>& headers,
                       const std::function<bool(std::string_view)>& receive) {
  httplib::Client client(host_, port_);
  client.set_connection_timeout(timeout_seconds_);
  client.set_read_timeout(timeout_seconds_);
  httplib::Headers list;
  for (const auto& [name, value] : headers) list.emplace(name, value);
  int status = 0;
  client.Get(
      path, list,
      [&](const httplib::Response& response) {
        // The status is noted before the first piece of the body arrives, so it is returned even
        // when receive ends the transfer early. Going on for every status means that receive also
        // gets the body of an error answer.
        status = response.status;
        return true;
      },
      [&](const char* data, std::size_t length) {
        return receive(std::string_view(data, length));
      });
  return status;
}

}  // namespace shelvane
