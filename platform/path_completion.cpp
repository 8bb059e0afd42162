/*
 * Splits the typed text at its last slash, collects the matching names of that directory in sorted
 * order, and returns either text to append or a list of choices. The file system is read afresh on
 * each call, and no state is kept between calls.
 */
#include "platform/path_completion.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

namespace {

// The names in directory that start with stem, sorted; "." and ".." never.
std::vector<std::string> MatchingNames(const std::string& directory, std::string_view stem) {
  std::vector<std::string> names;
  DIR* listing = opendir(directory.empty() ? "." : directory.c_str());
  if (listing == nullptr) return names;
  const bool showHidden = !stem.empty() && stem[0] == '.';
  while (const dirent* entry = readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (name[0] == '.' && !showHidden) continue;
    if (name.substr(0, stem.size()) == stem) names.emplace_back(name);
  }
  closedir(listing);
  std::sort(names.begin(), names.end());
  return names;
}

// Follows symbolic links, so a link to a directory gets its "/" too; a dangling link counts as no
// directory.
bool IsDirectory(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Needs at least one name, since the first is the yardstick; the length can only shrink.
std::size_t CommonPrefixLength(const std::vector<std::string>& names) {
  std::size_t length = names.front().size();
  for (const std::string& name : names) {
    std::size_t same = 0;
    while (same < length && same < name.size() && name[same] == names.front()[same]) ++same;
    length = same;
  }
  return length;
}

}  // namespace

PathCompletion CompletePath(std::string_view typed) {
  const std::size_t slash = typed.rfind('/');
  // Keeps the slash, so a name can be appended directly: "sub/i" gives "sub/" and "i", "sub" gives
  // "" and "sub".
  const std::string directory(slash == std::string_view::npos ? std::string_view() : typed.substr(0, slash + 1));
  const std::string_view stem = typed.substr(directory.size());

  PathCompletion completion;
  const std::vector<std::string> names = MatchingNames(directory, stem);
  if (names.empty()) return completion;
  if (names.size() == 1) {
    completion.addition = names.front().substr(stem.size());
    if (IsDirectory(directory + names.front())) completion.addition += '/';
    return completion;
  }
  // For "no" with notes-2023.lmn and notes.lmn, the common prefix is 5 long, so "tes" is added.
  completion.addition = names.front().substr(stem.size(), CommonPrefixLength(names) - stem.size());
  if (!completion.addition.empty()) return completion;
  for (const std::string& name : names) completion.choices.push_back(IsDirectory(directory + name) ? name + "/" : name);
  return completion;
}
