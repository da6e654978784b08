// The schema subset of openapi.json.
#include "schema_check.h"

#include <algorithm>
#include <cctype>
#include <regex>

namespace shelvane::testing {
namespace {

// Checks a JSON value against an OpenAPI schema by recursive descent, and finds the schema that
// belongs to a request and its status. AnswerSchema walks the document from route to method,
// status and content type; what it returns can go to CheckSchema as the root schema. CheckSchema
// follows a reference first, then tests null and type, then the constraints, and calls itself for
// properties and array elements. One fault vector is handed down while the path text grows, so a
// nested fault reads like "$.tags[2].ieee: ...". The whole document travels along because
// references are looked up from its root.
const nlohmann::json& Resolve(const nlohmann::json& schema, const nlohmann::json& document) {
  if (schema.contains("$ref")) {
    const std::string ref = schema.at("$ref").get<std::string>();
    const std::string prefix = "#/components/schemas/";
    // For "#/components/schemas/Tag" the substring is "Tag". A name the document lacks makes at()
    // throw instead of adding a fault.
    return document.at("components").at("schemas").at(ref.substr(prefix.size()));
  }
  return schema;
}

// A parsed 3.0 is stored as a float, so it passes as "number" but not as "integer". A type name
// outside these six gives false, which CheckSchema reports as a fault.
bool HasType(const nlohmann::json& value, const std::string& type) {
  if (type == "object") return value.is_object();
  if (type == "array") return value.is_array();
  if (type == "string") return value.is_string();
  if (type == "integer") return value.is_number_integer();
  if (type == "number") return value.is_number();
  if (type == "boolean") return value.is_boolean();
  return false;
}

}  // namespace

void CheckSchema(const nlohmann::json& value, const nlohmann::json& raw_schema,
                 const nlohmann::json& document, const std::string& where,
                 std::vector<std::string>& faults) {
  const nlohmann::json& schema = Resolve(raw_schema, document);
  // Null comes before the type test because a nullable schema still names the type of its non-null
  // values.
  if (value.is_null()) {
    if (!schema.value("nullable", false)) faults.push_back(where + ": null is not allowed");
    return;
  }
  if (schema.contains("type") && !HasType(value, schema.at("type").get<std::string>())) {
    faults.push_back(where + ": not of type " + schema.at("type").get<std::string>() + ": " +
                     value.dump());
    return;
  }
  // Unlike a wrong type, a failed constraint does not return, so one value can collect several
  // faults.
  if (schema.contains("enum")) {
    const auto& options = schema.at("enum");
    if (std::find(options.begin(), options.end(), value) == options.end()) {
      faults.push_back(where + ": " + value.dump() + " is not one of " + options.dump());
    }
  }
  if (schema.contains("pattern") && value.is_string()) {
    // regex_search accepts a match anywhere in the string; a pattern has to carry ^ and $ itself
    // to bind the whole value.
    if (!std::regex_search(value.get<std::string>(),
                           std::regex(schema.at("pattern").get<std::string>()))) {
      faults.push_back(where + ": " + value.dump() + " does not match " +
                       schema.at("pattern").get<std::string>());
    }
  }
  // Both bounds are inclusive: a value equal to the minimum or maximum passes.
  if (schema.contains("minimum") && value.is_number() &&
      value.get<double>() < schema.at("minimum").get<double>()) {
    faults.push_back(where + ": below the minimum");
  }
  if (schema.contains("maximum") && value.is_number() &&
      value.get<double>() > schema.at("maximum").get<double>()) {
    faults.push_back(where + ": above the maximum");
  }
  if (value.is_object()) {
    for (const auto& name : schema.value("required", nlohmann::json::array())) {
      if (!value.contains(name.get<std::string>())) {
        faults.push_back(where + ": " + name.get<std::string>() + " is missing");
      }
    }
    if (schema.contains("properties")) {
      // Absent properties are skipped here, since the loop above has reported the required ones.
      // Members that the schema does not list raise no fault.
      for (const auto& [name, sub] : schema.at("properties").items()) {
        if (value.contains(name))
          CheckSchema(value.at(name), sub, document, where + "." + name, faults);
      }
    }
  }
  if (value.is_array() && schema.contains("items")) {
    for (std::size_t i = 0; i < value.size(); ++i) {
      CheckSchema(value[i], schema.at("items"), document, where + "[" + std::to_string(i) + "]",
                  faults);
    }
  }
}

nlohmann::json AnswerSchema(const nlohmann::json& document, const std::string& method,
                            const std::string& route, int status) {
  std::string lower = method;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const auto& paths = document.at("paths");
  // The document keys its operations in lower case, hence "get" for "GET". nullptr becomes a JSON
  // null, which callers test with is_null().
  if (!paths.contains(route) || !paths.at(route).contains(lower)) return nullptr;
  const auto& responses = paths.at(route).at(lower).at("responses");
  const std::string code = std::to_string(status);
  if (!responses.contains(code)) return nullptr;
  const auto& answer = responses.at(code);
  if (!answer.contains("content") || !answer.at("content").contains("application/json")) {
    return nullptr;
  }
  return answer.at("content").at("application/json").at("schema");
}

}  // namespace shelvane::testing
