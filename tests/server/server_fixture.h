// A real shelvane-server on a loopback port over the real-time simulator,
// with a client whose every answer is checked against openapi.json.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "server/qt_picture_codec.h"
#include "server/server_app.h"

class QImage;

namespace shelvane::testing {

struct Answer {
  int status = 0;
  nlohmann::json json;  // null unless the answer is JSON
  std::string body;
  HttpResult raw;
};

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Sends a request and checks that `route` (the path as openapi.json writes
  // it) documents the answer's status and that a JSON answer fits its schema.
  Answer Call(const std::string& method, const std::string& path, const std::string& route,
              const std::string& body = {}, const std::string& content_type = {},
              bool with_token = true);
  Answer CallJson(const std::string& method, const std::string& path, const std::string& route,
                  const nlohmann::json& body) {
    return Call(method, path, route, body.dump(), "application/json");
  }
  // Polls the job of a 202 answer until it is done (at most `bound`).
  nlohmann::json WaitDone(const Answer& accepted,
                          std::chrono::milliseconds bound = std::chrono::seconds(20));
  // Polls `read` every 50 ms until `ok` holds of it or `bound` passes.
  bool WaitFor(const std::function<bool()>& ok,
               std::chrono::milliseconds bound = std::chrono::seconds(20));

  // Gateway 1 on CC01, and `count` tags admitted from aabbccddeeff0001.
  void AddGatewayAndTags(int count);
  static std::string TagIeee(int k);  // "AABBCCDDEEFF0001" for k = 0
  static std::string Encode(const QImage& image, const char* format);

  std::filesystem::path state_dir_;
  QtPictureCodec codec_;
  std::unique_ptr<ServerRuntime> server_;
  nlohmann::json openapi_;
};

}  // namespace shelvane::testing
