// The console texts the programs show, as the end-to-end tests expect them.
#pragma once

#include <string>

inline const std::string Intro =
    "This program converts LMN files to plain ASCII files.\n"
    "\n"
    "If you don't want to run this program at this time, simply hit\n"
    "ENTER at the following prompt.\n"
    "\n";

inline const std::string InputPrompt =
    "Enter the name of the input file, including the file\n"
    "extension if it is not .LMN: \n";

inline const std::string OutputPrompt =
    "Enter the filename of the ASCII file to create, including\n"
    "the file extension if it is not .TXT: \n";

// The closing banner with the contact lines this build was configured with.
inline const std::string Closing =
    "\n"
    "\n"
    "Please send comments, questions, and problem reports to:\n"
    "\n"
    "   Orlavex\n"
    "   " LMN_CONTACT_POSTAL_LINE1 "\n"
    "   " LMN_CONTACT_POSTAL_LINE2 "\n"
    "\n"
    "   " LMN_CONTACT_ONLINE_LINE1 "\n"
    "   " LMN_CONTACT_ONLINE_LINE2 "\n";

inline std::string Dots(std::size_t count) { return std::string(count, '.'); }

// Dots, an empty line and the count, as a complete conversion shows them.
inline std::string Converted(std::size_t count) {
  return Dots(count) + "\n\n" + (count == 1 ? std::string("One note was converted.") : std::to_string(count) + " notes were converted.") + "\n";
}
