// Runs that write elsewhere than into one output file: each note into a file
// of its own (--split), and many archives in one run (--output-dir, or --split
// with several inputs).
#pragma once

#include <string>
#include <string_view>

#include "converter/run.h"

// The output of one archive of many: directory, "/", the final path component
// of inputName with its extension (from its last full stop, unless only full
// stops stand before it) replaced by extension.
std::string ArchiveOutputName(std::string_view directory, std::string_view inputName, std::string_view extension);

// A whole run for one archive split into the command line's directory, its
// name the first name or asked for. Returns the exit status of the run.
int RunSplit(ConversionRun& run, const ConverterProfile& profile);

// A whole run for every name of the command line, each archive a conversion of
// its own into the output directory (or, split, into a directory of its own in
// the split directory), with one introduction, one closing banner and a count.
// Returns the highest of the archives' statuses.
int RunArchives(ConversionRun& run, const ConverterProfile& profile);
