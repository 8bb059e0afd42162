/*
 * Writes fixed texts line by line to the console; neither function looks at --quiet, so the caller
 * must.
 */
#include "converter/banners.h"

#include <string>

#include "platform/console.h"

void ShowIntro() {
  ConsoleWriteLine("This program converts LMN files to plain ASCII files.");
  ConsoleWriteLineEnd();
  // AskInputName takes an empty name as the wish to leave and returns ExitRunFailed.
  ConsoleWriteLine("If you don't want to run this program at this time, simply hit");
  ConsoleWriteLine("ENTER at the following prompt.");
  ConsoleWriteLineEnd();
}

void ShowClosing() {
  ConsoleWriteLineEnd();
  ConsoleWriteLineEnd();
  ConsoleWriteLine("Please send comments, questions, and problem reports to:");
  ConsoleWriteLineEnd();
  ConsoleWriteLine("   Orlavex");
  ConsoleWriteLine("   " LMN_CONTACT_POSTAL_LINE1);
  ConsoleWriteLine("   " LMN_CONTACT_POSTAL_LINE2);
  ConsoleWriteLineEnd();
  ConsoleWriteLine("   " LMN_CONTACT_ONLINE_LINE1);
  std::string line = "   ";
  // Stops at the zero or at the slot's full size, so a text that fills the slot is not read past
  // its end.
  for (std::size_t at = 0; at < ContactLineSlotSize && ContactLineSlot[at] != '\0'; ++at) line += ContactLineSlot[at];
  ConsoleWriteLine(line);
}
