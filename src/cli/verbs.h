// The verbs of the script language: for each, the keys it takes, its line of
// help and the handler that carries it out. The parser, the runner and the
// help all read this one table.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/script.h"

namespace shelvane {

struct Context;
struct RefreshTagState;
class ScriptRunner;
class Simulator;
class TagContentVerbs;

enum class ValueKind {
  kField,      // a dialog field's text, taken as typed
  kFlag,       // yes or no
  kNumber,     // decimal digits
  kUsbId,      // four hexadecimal digits
  kIeee,       // sixteen hexadecimal digits
  kBytes,      // pairs of hexadecimal digits, at most 32 bytes
  kParameter,  // pan, gw or channel
};

struct KeyEntry {
  std::string_view name;
  ValueKind kind;
  bool required;
};

// What an operator action of a script acts on: the host's context and the
// dialogs' state that lasts from line to line.
struct DialogScope {
  Context& ctx;
  RefreshTagState& refresh_tag;
  TagContentVerbs& tag_content;
};

// One operator action, run as one Host::Call: fills a dialog and presses OK,
// or presses a main-window button. What goes wrong is the operator's to see.
using OperatorVerb = std::function<void(DialogScope& scope, const ScriptLine& line)>;
// A step of the runner itself (time passing, a picture picked). These and the
// simulator's hooks return false, with the reason, for a line that cannot be
// carried out at all.
using RunnerVerb = bool (*)(ScriptRunner& runner, const ScriptLine& line, std::string& error);
using SimulatorVerb = bool (*)(Simulator& sim, const ScriptLine& line, std::string& error);
using VerbHandler = std::variant<OperatorVerb, RunnerVerb, SimulatorVerb>;

struct VerbEntry {
  std::string_view verb;
  std::vector<KeyEntry> keys;  // a dialog's keys in the order of its fields
  std::string_view help;       // what the line does, for --help
  VerbHandler run;
  const KeyEntry* Key(std::string_view name) const;
};

// Every verb, in the order of the help.
std::span<const VerbEntry> AllVerbs();

// Null for a verb the language does not have.
const VerbEntry* FindVerb(std::string_view verb);

// The reason given for a line whose verb the table does not have.
std::string UnknownVerbText(std::string_view verb);

// True for the verbs that drive the built-in simulator.
bool IsSimulatorVerb(std::string_view verb);

// The script language's part of --help: a line per verb with its keys.
std::string VerbsHelp();

}  // namespace shelvane
