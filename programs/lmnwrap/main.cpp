// lmnwrap: converts a notes file into a text file, each note's text re-flowed
// into lines of 60 to 100 bytes.
#include "converter/conversion_run.h"
#include "wrap/wrapped_note.h"

int main(int argc, char** argv) {
  const ConverterProfile profile{"LMN to Formatted ASCII File Converter v1.0", WriteWrappedNote, "lmnwrap",
                                 "Each note becomes its title, an empty line and its text re-flowed into lines\n"
                                 "of 60 to 100 characters (the note's own line breaks stay paragraph breaks),\n"
                                 "with empty lines between notes.\n",
                                 WriteWrappedText, false, WrappedNoteBound};
  RunConversion(profile, std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
}
