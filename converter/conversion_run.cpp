#include "converter/conversion_run.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "converter/archive_runs.h"
#include "converter/file_dialogue.h"
#include "converter/inspection.h"
#include "converter/salvage_conversion.h"
#include "converter/usage.h"
#include "platform/console.h"
#include "platform/fatal.h"
#include "platform/process.h"
#include "platform/signals.h"

namespace {

void ShowAboutInput(std::string_view before, const std::string& name, std::string_view after) {
  std::string line(before);
  line += ConsoleVisibleName(name);
  line += after;
  ConsoleWriteLine(line);
}


// Reads one note and hands it to the writer, or to the export; returns the
// outcome of the read that failed, or complete. exporting is the outcome of
// creating the note's file, when the notes go one per file.
Status ConvertNote(ConversionRun& run, const ConverterProfile& profile, Status& exporting) {
  const Status header = ReadInput(run.input, run.noteHeader.bytes.data(), NoteHeaderSize);
  if (!IsOk(header)) return header;
  const std::int64_t skip = static_cast<std::int64_t>(ExtraBlockSize) * NoteExtraBlockCount(run.noteHeader);
  SetInputPosition(run.input, InputPosition(run.input) + skip);
  // The text is handed to the writer where it lies in the input's read-ahead
  // buffer, without a copy; the writer sees the bytes before its first zero.
  static_assert(LongestNoteText <= LongestInPlaceRead, "every note text fits the read-ahead buffer");
  const std::size_t length = NoteTextLength(run.noteHeader);
  const unsigned char* text = nullptr;
  if (length > 0) {
    const Status read = ReadInputInPlace(run.input, length, text);
    if (!IsOk(read)) return read;
  }
  const std::string_view body = length > 0 ? TextBeforeZero(text, length) : std::string_view("");
  exporting = DeliverNote(run, profile, NoteTitle(run.noteHeader), body, "");
  return StatusOk;
}

// The reason for a read that failed: where the input ended, or the system's reason.
void SetReadReason(ConversionRun& run, Status outcome, const std::string& where) {
  std::string why;
  if (IsCutShort(outcome)) {
    // Where the input ended: its size, or where a read that came up short stopped.
    const std::int64_t end = std::min(InputPosition(run.input), InputFileSize(run.input));
    why = "cut short in " + where + " at byte " + std::to_string(end);
  } else {
    why = "reading " + where + ": " + std::strerror(outcome.error);
  }
  SetReason(run, run.inputName, why, false);
}

// Reads the command line into run and loads the character set it names;
// returns "" or the usage error.
std::string SettleCommandLine(ConversionRun& run, const std::vector<std::string>& arguments) {
  std::string error = ParseCommandLine(arguments, run.commandLine);
  if (!error.empty() || run.commandLine.help || run.commandLine.version) return error;
  const CommandLine& line = run.commandLine;
  if (!line.charset.empty()) {
    error = LoadCharset(line.charset, run.charset);
    if (!error.empty()) return error;
    run.conversion.charset = &run.charset;
  }
  if (line.lineEnds == LineEnds::Lf) run.conversion.lineEnd = "\n";
  return {};
}

}  // namespace

void PrepareOutputForFirstNote(ConversionRun& run) {
  const Status emptied = EmptyOutputFile(run.output);
  if (!IsOk(emptied)) FatalFailure(emptied, FailureSite::OutputEmpty);
}

Status DeliverNote(ConversionRun& run, const ConverterProfile& profile, std::string_view title, std::string_view text,
                     std::string_view mark) {
  if (run.noteExport == nullptr) {
    if (run.noteCount == 0) PrepareOutputForFirstNote(run);
    if (!mark.empty()) WriteOutputLine(run.output, mark);
    profile.writeNote(run.output, title, text);
  } else {
    // File names and the index take the title converted as the texts are.
    const std::string named = run.conversion.charset != nullptr ? DecodeToUtf8(title, run.charset) : std::string(title);
    const Status exporting = ExportNote(*run.noteExport, {run.noteCount + 1, title, named, text, mark});
    if (!IsOk(exporting)) return exporting;
  }
  run.noteCount += 1;
  return StatusOk;
}

void CloseWrittenNotes(ConversionRun& run) {
  if (run.noteExport != nullptr) {
    CloseNoteIndex(*run.noteExport);
  } else if (run.noteCount > 0) {
    CloseOutputFile(run.output);
  }
}

void ShowExportFailure(ConversionRun& run, Status exporting) {
  ConsoleWriteLine("Unable to open output file.");
  const NoteExport& exported = *run.noteExport;
  SetReason(run, EntryPath(exported.directory, exported.failedName), std::strerror(exporting.error), false);
}

bool ConvertsOutput(const ConversionRun& run) {
  return run.conversion.charset != nullptr || run.conversion.lineEnd != OutputLineEnd;
}

int AcceptInput(ConversionRun& run, bool showMessages) {
  if (!IsNotesFile(run.input) || InputFileSize(run.input) < static_cast<std::int64_t>(NotesFileHeaderSize)) {
    if (showMessages) ShowAboutInput("Input file ", run.inputName, " isn't an LMN file or has been damaged.");
    SetReason(run, run.inputName, "not a notes file", showMessages);
    return ExitInputRejected;
  }
  const Status header = ReadInput(run.input, run.fileHeader.bytes.data(), NotesFileHeaderSize);
  if (!IsOk(header)) {
    if (showMessages) ConsoleWriteLine("Error reading input file.");
    SetReadReason(run, header, "the file header");
    return ExitInputRejected;
  }
  const std::uint8_t version = NotesFileVersion(run.fileHeader);
  if (!IsConvertibleVersion(version)) {
    if (showMessages) ShowAboutInput("Input file ", run.inputName, " is a version this program can't convert.");
    SetReason(run, run.inputName, "version " + std::to_string(version) + " cannot be converted (only 15 and 20)", false);
    return ExitInputRejected;
  }
  return InputAccepted;
}

bool ShowWhenEmpty(ConversionRun& run) {
  if (!InputAtEnd(run.input)) return false;
  ShowAboutInput("The input file ", run.inputName, " contains no notes.");
  return true;
}

void ShowConvertedCount(std::uint32_t notes) {
  ConsoleEndLine();
  ConsoleWriteLineEnd();
  if (notes == 1) {
    ConsoleWriteLine("One note was converted.");
  } else {
    ConsoleWriteNumber(notes);
    ConsoleWriteLine(" notes were converted.");
  }
}

int ConvertInput(ConversionRun& run, const ConverterProfile& profile) {
  const int rejected = AcceptInput(run, true);
  if (rejected != InputAccepted) return rejected;
  if (ShowWhenEmpty(run)) return ExitConverted;
  const bool quiet = run.commandLine.quiet;
  while (!InputAtEnd(run.input)) {
    if (!quiet) ConsoleWriteProgressDot();
    Status exporting = StatusOk;
    const Status outcome = ConvertNote(run, profile, exporting);
    if (!IsOk(outcome)) {
      FinishOutputWrites(run.output);
      ConsoleWriteLine("Error reading input file.");
      SetReadReason(run, outcome, "note " + std::to_string(run.noteCount + 1));
      return ExitInputRejected;
    }
    if (!IsOk(exporting)) {
      ShowExportFailure(run, exporting);
      return ExitDialogueEnded;
    }
  }
  CloseWrittenNotes(run);
  if (!quiet) ShowConvertedCount(run.noteCount);
  return ExitConverted;
}

int WalkInput(ConversionRun& run, const ConverterProfile& profile) {
  return run.commandLine.salvage ? SalvageInput(run, profile) : ConvertInput(run, profile);
}

void SetReason(ConversionRun& run, std::string_view name, std::string_view why, bool onlyRepeats) {
  run.reason = ConsoleVisibleName(name, ConsoleChannel::Error) + ": " + std::string(why);
  run.reasonOnlyRepeats = onlyRepeats;
}

void WriteReason(const ConversionRun& run) {
  if (run.reason.empty()) return;
  ConsoleWriteReason(std::string(run.programName) + ": " + run.reason, run.reasonOnlyRepeats);
}

void CloseFiles(ConversionRun& run) {
  // Only a file this run created is erased (never standard output, nor a file
  // that was there), and while still open and locked, so that no other run
  // can have taken it.
  if (run.noteCount == 0 && run.output.created) EraseOutputFile(run.outputName, run.output.identity);
  // The output first: a failing close of the input cannot cost it anything.
  if (OutputIsOpen(run.output)) CloseOutputFile(run.output);
  CloseInputFile(run.input);
}

int ConvertOpenFiles(ConversionRun& run, const ConverterProfile& profile) {
  NameFatalReport(run.programName, ConsoleVisibleName(run.inputName, ConsoleChannel::Error),
                  ConsoleVisibleName(run.outputName, ConsoleChannel::Error));
  if (ConvertsOutput(run)) run.output.conversion = &run.conversion;
  const int status = WalkInput(run, profile);
  // After the closing, whose failure would be the run's one reason instead.
  CloseFiles(run);
  WriteReason(run);
  return status;
}

void RunConversion(const ConverterProfile& profile, std::vector<std::string> arguments) {
  IgnoreFileSizeLimitSignal();
  ConversionRun run;
  run.programName = profile.programName;
  const std::string usageError = SettleCommandLine(run, arguments);
  if (!usageError.empty()) {
    ConsoleWriteError(UsageErrorText(profile.programName, usageError));
    ConsoleEndProcess(ExitDialogueEnded);
  }
  // --help and --version answer before anything of the run: no title, no
  // banner; so do --list and --check, which read the input alone.
  int answered = ExitConverted;
  if (AnswerInformationRequest(profile, run.commandLine, answered)) ExitProcess(answered);
  if (run.commandLine.list || run.commandLine.check) ExitProcess(InspectInput(run));
  InstallInterruptHandlers();
  // With the notes on standard output, the console is standard error.
  ConsoleOpen(profile.consoleTitle, OutputIsStandard(run) ? ConsoleStream::StandardError : ConsoleStream::StandardOutput);
  RefuseConsoleAsNamedFiles(run);
  if (IsManyArchives(run.commandLine)) RunArchives(run, profile);
  if (!run.commandLine.split.empty()) RunSplit(run, profile);
  if (!run.commandLine.quiet) ShowIntro();
  AskFileNames(run);
  const int status = ConvertOpenFiles(run, profile);
  if (!run.commandLine.quiet) ShowClosing();
  ConsoleEndProcess(status);
}
