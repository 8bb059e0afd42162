// Completion of a typed path from the names in its directory, for Tab at a prompt.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct PathCompletion {
  std::string addition;              // what to append to the typed text
  std::vector<std::string> choices;  // the matching names, when nothing can be added
};

// Completes typed, the whole text before the cursor, as a path: the names in
// its directory (the current one when it has no "/") that start with its last
// component. One match is completed whole, a directory with "/" after it;
// several are completed as far as they agree, and when that adds nothing they
// are listed as choices (directories with "/"). Names starting with "." match
// only a component that does too. No match, or an unreadable directory, gives
// nothing.
PathCompletion CompletePath(std::string_view typed);
