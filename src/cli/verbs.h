// The verbs of the script language and the keys each one takes.
#pragma once

#include <string_view>
#include <vector>

namespace shelvane {

enum class ValueKind {
  kField,      // a dialog field's text, taken as typed
  kFlag,       // yes or no
  kNumber,     // decimal digits
  kUsbId,      // four hexadecimal digits
  kIeee,       // sixteen hexadecimal digits
  kBytes,      // pairs of hexadecimal digits, at most 32 bytes
  kParameter,  // pan, gw or channel
};

struct KeySpec {
  std::string_view name;
  ValueKind kind;
  bool required;
};

struct VerbSpec {
  std::string_view verb;
  std::vector<KeySpec> keys;  // a dialog's keys in the order of its fields
  const KeySpec* Key(std::string_view name) const;
};

// Null for a verb the language does not have.
const VerbSpec* FindVerb(std::string_view verb);

// True for the verbs that drive the built-in simulator.
inline bool IsSimulatorVerb(std::string_view verb) {
  return verb.substr(0, 4) == "sim-";
}

}  // namespace shelvane
