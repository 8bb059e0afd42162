// The file-name dialogue: settles, completes and opens the input and output.
#pragma once

#include <string>
#include <string_view>

#include "converter/run.h"
#include "converter/name_completion.h"

// Fills run's names from its arguments or the console, completes them, asks
// before an existing output is replaced, and opens both files. Returns
// ExitConverted with both open, or the status the run ends with.
// A notes file is never taken as the output, nor the console's own file as
// either; the output opened is the file asked about, or one created anew.
int AskFileNames(ConversionRun& run);

// The input name alone, from the first name or the console, completed and
// checked as AskFileNames does; ExitConverted, or the status the run ends with.
int AskInputName(ConversionRun& run);

// Whether name is an input that can be looked for: complete, or failed with
// the system's reason (EISDIR for a directory).
Status FindInputFile(const std::string& name);

// The steps of the dialogue for names already settled, for runs that go on
// after one of them fails. Each returns ExitConverted when it succeeded, or
// ExitRunFailed after its message and reason, nothing left open.
// CheckInputName completes the input name and checks that it exists.
int CheckInputName(ConversionRun& run);
// OpenRunInput opens the input.
int OpenRunInput(ConversionRun& run);
// OpenRunFiles asks before an existing output is replaced and opens both files.
int OpenRunFiles(ConversionRun& run);

// ExitRunFailed, which ends the run before anything is written to the
// console, when standard output or standard error is the file that an
// argument names as the input or the output; else ExitConverted.
int RefuseConsoleAsNamedFiles(ConversionRun& run);

// Whether the command line gives "-" as the input (standard input) or as the
// output (standard output). A typed "-" is a file name.
bool InputIsStandard(const ConversionRun& run);
bool OutputIsStandard(const ConversionRun& run);

// How messages name standard output.
inline constexpr std::string_view StandardOutputName = "standard output";

// True when the replacement answer starts with "Y" or "y".
bool IsYes(std::string_view answer);
