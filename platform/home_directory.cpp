/*
 * Answers from HOME for the empty name when it is set, otherwise from the user database, copying
 * the result out of static storage.
 */
#include "platform/home_directory.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

bool HomeDirectory(std::string_view user, std::string& directory) {
  if (user.empty()) {
    if (const char* home = std::getenv("HOME")) {
      directory = home;
      return true;
    }
  }
  const passwd* entry = user.empty() ? getpwuid(getuid()) : getpwnam(std::string(user).c_str());
  if (entry == nullptr || entry->pw_dir == nullptr) return false;
  directory = entry->pw_dir;
  return true;
}
