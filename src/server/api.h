// The HTTP face of the service: routes, the token, the limits and the JSON
// errors. Every answer under /api/v1/ is JSON unless a route says otherwise.
#pragma once

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "server/http.h"
#include "server/service.h"

namespace shelvane {

struct ApiRoute {
  std::string method;
  std::string path;  // with {name} for a path part, as openapi.json writes it
};

// Every route the server serves, the page included.
std::vector<ApiRoute> ApiRoutes();

// The resources built into the program.
std::string_view DashboardPage();
std::string_view OpenApiDocument();

// True when both texts are equal, in a time that depends only on their lengths.
bool ConstantTimeEquals(std::string_view a, std::string_view b);

class Api {
 public:
  Api(Service& service, std::string token) : service_(service), token_(std::move(token)) {}
  void Handle(const HttpRequest& request, HttpResponse& response);

  static constexpr int kMaxStreams = 16;

 private:
  void Events(const HttpRequest& request, HttpResponse& response);

  Service& service_;
  const std::string token_;
  std::atomic<int> streams_{0};
};

}  // namespace shelvane
