// The runner's script language: one action per line, a verb followed by
// key=value words; '#' starts a comment outside a quoted text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace shelvane {

struct ScriptLine {
  int number = 0;  // 1-based line number in the script
  std::string verb;
  std::vector<std::pair<std::string, std::string>> args;  // in the order written

  // The value given for `key`, or nothing when the key was not written.
  std::optional<std::string> Get(std::string_view key) const;
};

struct ScriptError {
  int line = 0;
  std::string reason;
};

// Splits one line into its verb and key=value words. A line that holds only
// blanks or a comment gives an empty verb. Checks the syntax only.
bool ParseLineWords(std::string_view text, ScriptLine& line, std::string& reason);

// Parses a whole script: the syntax of every line, and that each verb is known
// and gets only its own keys with acceptable values. Stops at the first line
// that fails, with its number and the reason in `error`.
bool ParseScript(std::string_view text, std::vector<ScriptLine>& lines, ScriptError& error);

}  // namespace shelvane
