// --list and --check: the notes of INPUT, or its verdict, on standard output,
// without an output file, a dialogue or banners.
#pragma once

#include "converter/conversion_run.h"

// Opens the input named on run's command line (completed with .lmn as the
// dialogue does) and writes its listing (--list, --json) or its verdict
// (--check; nothing with --quiet) on standard output: the notes and findings
// of the salvage walk, so that the damage report says where each damaged note
// and skipped span is. A reason goes to standard error. Returns the
// exit status: ExitConverted for an intact file, ExitInputRejected for one
// that is damaged or no notes file of a version the programs convert,
// ExitRunFailed when the input cannot be opened.
int InspectInput(ConversionRun& run);

// As InspectInput, for the input run has open (or run.source): the listing or
// the verdict, the reason set but not written.
int InspectOpenInput(ConversionRun& run);
