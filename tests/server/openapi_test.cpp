// openapi.json and the routes the server serves: every route is documented
// and every documented route is served, and the document's own references
// resolve.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>

#include "server/api.h"

namespace shelvane::testing {
namespace {

// Compares the parsed API document with the server's route table as two sets of "method path"
// strings, so that a gap on either side is reported by name. A recursive walk gathers the
// document's references for a second test, and a last one checks ConstantTimeEquals on short
// strings.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

void CollectRefs(const nlohmann::json& node, std::set<std::string>& refs) {
  if (node.is_object()) {
    for (const auto& [key, value] : node.items()) {
      // The type check lets a schema property that is itself named "$ref" pass as an ordinary
      // node, which the recursion then enters.
      if (key == "$ref" && value.is_string()) refs.insert(value.get<std::string>());
      CollectRefs(value, refs);
    }
  } else if (node.is_array()) {
    for (const auto& value : node) CollectRefs(value, refs);
  }
}

TEST(OpenApi, DocumentsExactlyTheRoutesServed) {
  const auto document = nlohmann::json::parse(OpenApiDocument());
  std::set<std::string> served;
  // Methods are keys in lower case in the document, so "GET" and "/api/v1/health" become "get
  // /api/v1/health" here.
  for (const ApiRoute& route : ApiRoutes()) served.insert(Lower(route.method) + " " + route.path);
  std::set<std::string> documented;
  for (const auto& [path, operations] : document.at("paths").items()) {
    for (const auto& [method, operation] : operations.items()) {
      documented.insert(method + " " + path);
      EXPECT_TRUE(operation.contains("responses")) << method << " " << path;
    }
  }
  for (const std::string& route : served)
    EXPECT_TRUE(documented.count(route)) << "undocumented: " << route;
  for (const std::string& route : documented)
    EXPECT_TRUE(served.count(route)) << "not served: " << route;
  // Two empty sets would pass both loops; this floor catches that.
  EXPECT_GE(served.size(), 19u);
}

TEST(OpenApi, EveryReferenceResolves) {
  const auto document = nlohmann::json::parse(OpenApiDocument());
  std::set<std::string> refs;
  CollectRefs(document, refs);
  EXPECT_FALSE(refs.empty());
  const std::string prefix = "#/components/schemas/";
  for (const std::string& ref : refs) {
    // rfind from position 0 can match at the start alone, so this tests for the prefix that substr
    // cuts off below.
    ASSERT_EQ(ref.rfind(prefix, 0), 0u) << ref;
    EXPECT_TRUE(document.at("components").at("schemas").contains(ref.substr(prefix.size()))) << ref;
  }
}

TEST(OpenApi, TokensAreComparedWhole) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  const Case cases[] = {{"abc", "abc", true}, {"abc", "abd", false}, {"abc", "ab", false},
                        {"", "", true},       {"abc", "", false},    {"abcd", "abc", false}};
  for (const Case& c : cases) EXPECT_EQ(ConstantTimeEquals(c.a, c.b), c.equal) << c.a << " " << c.b;
}

}  // namespace
}  // namespace shelvane::testing
