// Our small HTTP adapter: requests and responses in our own types, a server
// that hands every request to one handler, and a client for tests and tools.
// The library behind it (cpp-httplib) is named only in http.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace shelvane {

struct HttpRequest {
  std::string method;  // upper case
  std::string path;    // without the query
  std::map<std::string, std::string> query;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;

  // Empty when the header is absent; `name` in lower case.
  std::string Header(const std::string& name) const;
};

// Writes one piece of a streamed answer; false once the client has gone.
using StreamWriter = std::function<bool(std::string_view)>;

struct HttpResponse {
  int status = 200;
  std::string content_type = "application/json";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  // A streamed answer instead of `body`: called once, writes until it returns.
  std::function<void(const StreamWriter&)> stream;
};

using HttpHandler = std::function<void(const HttpRequest&, HttpResponse&)>;

struct HttpServerOptions {
  std::size_t max_body = 8u << 20;
  int keep_alive_seconds = 2;
};

class HttpServer {
 public:
  HttpServer(HttpHandler handler, HttpServerOptions options = {});
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Port 0 takes any free port. False with a reason when it cannot listen.
  bool Bind(const std::string& host, int port, std::string& error);
  int port() const { return port_; }
  // Serves until Stop(); call after Bind.
  void Run();
  void Stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int port_ = 0;
};

struct HttpResult {
  bool ok = false;  // false: no answer at all (connection refused, timeout)
  int status = 0;
  std::string body;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string Header(const std::string& name) const;
};

class HttpClient {
 public:
  HttpClient(std::string host, int port, int timeout_seconds = 10);
  ~HttpClient();

  HttpResult Send(const std::string& method, const std::string& path,
                  const std::vector<std::pair<std::string, std::string>>& headers = {},
                  const std::string& body = {}, const std::string& content_type = {});
  // GET of a streamed answer: `receive` gets each piece until it returns
  // false. The status of the answer, 0 when none came.
  int Stream(const std::string& path,
             const std::vector<std::pair<std::string, std::string>>& headers,
             const std::function<bool(std::string_view)>& receive);

 private:
  std::string host_;
  int port_;
  int timeout_seconds_;
};

}  // namespace shelvane
