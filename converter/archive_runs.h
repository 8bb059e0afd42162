// Runs that write elsewhere than into one output file: each note into a file
// of its own (--split), and many archives in one run (--output-dir, or --split
// with several inputs).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "converter/conversion_run.h"

struct ArchiveSettings {
  std::string splitDirectory;   // notes one per file in this directory
  std::string outputDirectory;  // each archive into DIRECTORY/NAME.txt
  bool markdown = false;        // split notes start with "# Title"; .md files
  bool quiet = false;           // no introduction, progress, summaries or banner
};

// The output of one archive of many: directory, "/", the final path component
// of inputName with its extension (from its last full stop, unless that starts
// it) replaced by extension.
std::string ArchiveOutputName(std::string_view directory, std::string_view inputName, std::string_view extension);

// The notes of the open input, one per file in directory, with the dots and
// messages of a conversion. Closes the input; returns the archive's status.
int SplitInput(ConversionRun& run, const ConverterProfile& profile, const ArchiveSettings& settings,
               const std::string& directory);

// A whole run for one archive split into settings.splitDirectory, its name
// from the first of names or asked for. Ends the process.
[[noreturn]] void RunSplit(ConversionRun& run, const ConverterProfile& profile, const ArchiveSettings& settings);

// A whole run for every archive in names, each a conversion of its own into
// settings.outputDirectory (or, split, into a directory of its own in
// settings.splitDirectory), with one introduction, one closing banner and a
// count. Ends the process with the highest of the archives' statuses.
[[noreturn]] void RunArchives(ConversionRun& run, const ConverterProfile& profile, const ArchiveSettings& settings,
                              const std::vector<std::string>& names);
