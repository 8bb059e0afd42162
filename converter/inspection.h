// --list and --check: the notes of each input, or its verdict, on standard
// output, without an output file, a dialogue or banners.
#pragma once

#include "converter/run.h"

// Opens each input named on run's command line in turn (completed with .lmn
// as the dialogue does; "-" is standard input) and writes its listing
// (--list, --json) or its verdict (--check; nothing with --quiet) on
// standard output. A file is read by the salvage walk, so that the damage
// report says where each damaged note and skipped span is; a stream
// (standard input, a pipe) is read once by the plain walk, which reports
// where its chain of notes breaks. With several inputs, a listing names the
// archive of each line: a first column (named in the header line), an
// "archive" field of JSON, "NAME: " before a line of the damage report.
// A reason goes to standard error. Returns the highest of the inputs' exit
// statuses: ExitConverted for an intact file, ExitInputRejected for one
// that is damaged or no notes file of a version the programs convert,
// ExitRunFailed when the input cannot be opened.
int InspectInputs(ConversionRun& run);

// As InspectInputs, for the one input run has open (or run.source, a reader
// over bytes in memory): the listing or the verdict on standard output, the
// reason set but not written.
int InspectOpenInput(ConversionRun& run);
