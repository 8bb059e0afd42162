/*
 * Checks the expansion of typed "~" names against the running user's own database entry, changing
 * HOME for the process and putting it back at the end.
 */
#include "converter/name_completion.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

TEST(NameCompletion, TypedHomeDirectoriesAreExpandedAsTheShellWould) {
  const passwd* me = getpwuid(geteuid());
  ASSERT_NE(me, nullptr);
  // Copied at once, since later user lookups may overwrite the entry getpwuid returned.
  const std::string myName = me->pw_name;
  const std::string myHome = me->pw_dir;
  const char* home = std::getenv("HOME");
  const std::string savedHome = home ? home : "";
  // A made-up HOME shows which source was used: "~/" follows the variable, "~USER/" the user
  // database.
  setenv("HOME", "/home/from-the-environment", 1);
  struct Case {
    std::string typed, expanded;
  };
  const Case cases[] = {
      {"~/notes.lmn", "/home/from-the-environment/notes.lmn"},
      {"~" + myName + "/notes.lmn", myHome + "/notes.lmn"},
      {"~" + myName + "/", myHome + "/"},
      {"~no-such-user-here/notes.lmn", "~no-such-user-here/notes.lmn"},
      {"~", "~"},                      // only a name that goes on after "~/" or "~user/"
      {"~notes.lmn", "~notes.lmn"},
      {"notes~/x", "notes~/x"},
      {"./~/x", "./~/x"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ExpandHomeDirectory(c.typed), c.expanded) << c.typed;
  // Without HOME, the user database says where the home directory is.
  unsetenv("HOME");
  EXPECT_EQ(ExpandHomeDirectory("~/x"), myHome + "/x");
  // A HOME that was unset at the start stays unset.
  if (home) setenv("HOME", savedHome.c_str(), 1);
}
