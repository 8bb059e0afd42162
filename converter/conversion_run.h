// The conversion run: everything both programs do, from the console set-up to
// the exit status. The programs differ only in their ConverterProfile.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "charset/charset.h"
#include "export/note_export.h"
#include "notesfile/notes_format.h"
#include "options/command_line.h"
#include "platform/input_file.h"
#include "platform/output_file.h"

// Exit statuses of a run that ends normally.
inline constexpr int ExitConverted = 0;       // complete conversion, or a file with no notes
inline constexpr int ExitDialogueEnded = 1;   // ended before or while opening the files
inline constexpr int ExitInputRejected = 2;   // not a notes file, unknown version, or a read failed

// Writes one note block; title and text are the bytes before their first zero.
// Failures are fatal; nothing is kept after the call.
using WriteNoteOperation = void (*)(OutputFile& output, std::string_view title, std::string_view text);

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
  OutputFile output;
  std::uint32_t noteCount = 0;
  NotesFileHeader fileHeader;
  NoteHeader noteHeader;
  // Set while the notes go one per file into a directory instead of into output.
  NoteExport* noteExport = nullptr;
  // Why the run did not convert completely, as "NAME: reason", for standard
  // error; onlyRepeats when the console's message already says all of it.
  std::string reason;
  bool reasonOnlyRepeats = false;
};

// Sets run's reason to "name: why".
void SetReason(ConversionRun& run, std::string_view name, std::string_view why, bool onlyRepeats);

// Writes run's reason, if it has one, as "PROGRAM: NAME: reason" on standard error.
void WriteReason(const ConversionRun& run);

// Runs a whole conversion with the command-line arguments (program name
// excluded) and ends the process with its exit status. A usage error ends it
// with ExitDialogueEnded before anything is shown or opened.
[[noreturn]] void RunConversion(const ConverterProfile& profile, std::vector<std::string> arguments);

// What AcceptInput returns for an input that can be walked.
inline constexpr int InputAccepted = -1;

// Checks that the open input is a notes file of a version the programs
// convert and reads its file header. Returns InputAccepted, or else sets the
// run's reason, shows the console's message when showMessages, and returns
// the exit status.
int AcceptInput(ConversionRun& run, bool showMessages);

// When the accepted input holds no note, says so on the console: true.
bool ShowWhenEmpty(ConversionRun& run);

// The summary after the dots: an empty line and "N notes were converted."
void ShowConvertedCount(std::uint32_t notes);

// Validates the open input and walks its notes into the open output (or the
// note export), showing the dots and messages; returns the run's exit status
// and sets its reason when that is not ExitConverted. After a complete walk the
// output (or the export's index) is closed before the summary; otherwise both
// are left open.
int ConvertInput(ConversionRun& run, const ConverterProfile& profile);

// ConvertInput, or SalvageInput when --salvage asks for it.
int WalkInput(ConversionRun& run, const ConverterProfile& profile);

// The conversion of the files the dialogue opened: the walk (a salvage with
// --salvage), the closing (and erasing) of the files and the reason on
// standard error, if any. Returns the run's exit status.
int ConvertOpenFiles(ConversionRun& run, const ConverterProfile& profile);

// Empties an output that was there before; called when the first note has
// been read whole and is about to be written, so that a run that converts
// nothing leaves it as it was. A failure is fatal.
void PrepareOutputForFirstNote(ConversionRun& run);

// Hands one note, read whole, to the writer (the output emptied before the
// first; mark, when not empty, on a line before the note block) or to the
// export, and counts it. Failed when the export could not create its file.
Status DeliverNote(ConversionRun& run, const ConverterProfile& profile, std::string_view title, std::string_view text,
                     std::string_view mark);

// Writes out and closes what the notes went into, before the summary, so that
// a failure comes before any claim of success: the index of an export, or the
// output. An output without a note stays open for CloseFiles to erase.
void CloseWrittenNotes(ConversionRun& run);

// Shows and sets the reason for a note's file the export could not create.
void ShowExportFailure(ConversionRun& run, Status exporting);

// Whether the output goes through run.conversion: only when an option asks.
bool ConvertsOutput(const ConversionRun& run);

void ShowIntro();
void ShowClosing();

// Closes both files, the output first, and, when no note was converted,
// erases an output that this run created while its name is still that file.
// Failures are fatal.
void CloseFiles(ConversionRun& run);
