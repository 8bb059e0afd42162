// The whole run of both programs. A run is a short sequence
// (RunConversion): parse the command line, open the
// files, walk the input into a note sink, report, exit. Its pieces:
//   run            the run's record, the programs' profiles and the exit statuses
//   run_report     the reason on standard error, the counts on the console
//   input_check    begins the walk: the input refused, or its first note next
//   note_sink      what a walked note becomes: a block of the output, a file of an export
//   conversion     one archive: the plain walk or the salvage into the sink, the closing
//   salvage_conversion, inspection (--list, --check), archive_runs (many archives, --split),
//   file_dialogue (names asked, completed and opened), usage and banners.
#pragma once

#include <string>
#include <vector>

#include "converter/run.h"

// Runs a whole conversion with the command-line arguments (program name
// excluded) and ends the process with its exit status. A usage error ends it
// with ExitRunFailed before anything is shown or opened.
[[noreturn]] void RunConversion(const ConverterProfile& profile, std::vector<std::string> arguments);
