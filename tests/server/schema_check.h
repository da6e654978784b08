// Checks a JSON answer against the schemas of openapi.json: the subset of
// OpenAPI 3.0 that the document uses (type, nullable, required, properties,
// items, enum, pattern, minimum, maximum, $ref).
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace shelvane::testing {

// Appends one line per fault to `faults`, each starting with the JSON path.
void CheckSchema(const nlohmann::json& value, const nlohmann::json& schema,
                 const nlohmann::json& document, const std::string& where,
                 std::vector<std::string>& faults);

// The schema of the answer of `method` `route` with `status` and content
// type application/json; null when the document has none.
nlohmann::json AnswerSchema(const nlohmann::json& document, const std::string& method,
                            const std::string& route, int status);

}  // namespace shelvane::testing
