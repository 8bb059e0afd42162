// Home directories, as the shell finds them for "~" and "~user".
#pragma once

#include <string>
#include <string_view>

// The home directory of user; for the empty name, the user running the
// program: HOME, or the user database when HOME is unset. False when unknown.
bool HomeDirectory(std::string_view user, std::string& directory);
