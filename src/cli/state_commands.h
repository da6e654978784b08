// The runner's state commands: backup, restore, export-tags, import-tags on
// the state folder (--state-dir, else the platform's).
#pragma once

#include <iosfwd>
#include <string>

#include "host/options.h"

namespace shelvane {

bool IsStateCommand(const std::string& word);

// options.arguments starts with the command. Returns the exit code.
int RunStateCommand(const ProgramOptions& options, std::istream& in, std::ostream& out,
                    std::ostream& err);

// The --help lines of the commands.
extern const char* const kStateCommandsUsage;

}  // namespace shelvane
