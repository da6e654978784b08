// The API token: 256 random bits in DIR/api-token, made at the first start
// and readable by the owner only.
#pragma once

#include <string>

namespace shelvane {

// Reads the token of `state_dir`, making the folder and the token when
// missing. False with a reason when the folder cannot be written or the
// file read.
bool LoadOrMakeToken(const std::string& state_dir, std::string& token, std::string& error);

}  // namespace shelvane
