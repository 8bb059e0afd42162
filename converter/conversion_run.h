// The run's record and the statuses it ends with. A run is a short sequence
// (RunConversion, in conversion_run.cpp): parse the command line, open the
// files, walk the input into a note sink, report, exit. Its pieces:
//   run_report     the reason on standard error, the counts on the console
//   input_check    begins the walk: the input refused, or its first note next
//   note_sink      what a walked note becomes: a block of the output, a file of an export
//   conversion     one archive: the plain walk or the salvage into the sink, the closing
//   salvage_conversion, inspection (--list, --check), archive_runs (many archives, --split),
//   file_dialogue (names asked, completed and opened), usage and banners.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "charset/charset.h"
#include "converter/note_sink.h"
#include "export/note_export.h"
#include "options/command_line.h"
#include "platform/byte_reader.h"
#include "platform/input_file.h"
#include "platform/output_file.h"

// Exit statuses of a run that ends normally.
inline constexpr int ExitConverted = 0;      // complete conversion, or a file with no notes
inline constexpr int ExitRunFailed = 1;      // the run could not do what was asked: a usage error, the
                                             // dialogue ended, a file that could not be opened or made
inline constexpr int ExitInputRejected = 2;  // not a notes file, unknown version, a read failed, or damage found

struct ConverterProfile {
  std::string_view consoleTitle;
  WriteNoteOperation writeNote;
  std::string_view programName;  // as the user types it, for --help and --version
  std::string_view layout;       // how a note is written, for --help: whole lines, each ending in "\n"
  WriteNoteBodyOperation writeNoteBody = nullptr;  // the note block without title and closing lines
};

// Everything a run owns from start to exit.
struct ConversionRun {
  std::string_view programName;
  CommandLine commandLine;
  CharsetTable charset;         // filled when the command line names a set
  OutputConversion conversion;  // the output's, when an option asks for one
  std::string inputName;
  std::string outputName;
  InputFile input;
  // What the walks read: the open input, unless this is set (bytes held in
  // memory, which outlive the run).
  const ByteReader* source = nullptr;
  OutputFile output;
  std::uint32_t noteCount = 0;  // notes the run's sink took, for the summary and the erasing
  // Why the run did not convert completely, as "NAME: reason", for standard
  // error; onlyRepeats when the console's message already says all of it.
  std::string reason;
  bool reasonOnlyRepeats = false;
};

// Runs a whole conversion with the command-line arguments (program name
// excluded) and ends the process with its exit status. A usage error ends it
// with ExitRunFailed before anything is shown or opened.
[[noreturn]] void RunConversion(const ConverterProfile& profile, std::vector<std::string> arguments);
