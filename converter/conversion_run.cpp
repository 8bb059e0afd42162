#include "converter/conversion_run.h"

#include <cstdlib>

#include "converter/file_dialogue.h"
#include "converter/usage.h"
#include "platform/console.h"
#include "platform/signals.h"

namespace {

void ShowAboutInput(std::string_view before, const std::string& name, std::string_view after) {
  std::string line(before);
  line += name;
  line += after;
  ConsoleWriteLine(line);
}

// Reads one note and hands it to the writer; false when it cannot be read whole.
bool ConvertNote(ConversionRun& run, const ConverterProfile& profile) {
  if (ReadInput(run.input, run.noteHeader.bytes.data(), NoteHeaderSize) != ReadComplete) return false;
  const std::int64_t skip = static_cast<std::int64_t>(ExtraBlockSize) * NoteExtraBlockCount(run.noteHeader);
  SetInputPosition(run.input, InputPosition(run.input) + skip);
  // The text is handed to the writer where it lies in the input's read-ahead
  // buffer, without a copy; the writer sees the bytes before its first zero.
  const std::size_t length = NoteTextLength(run.noteHeader);
  const unsigned char* text = nullptr;
  if (length > 0 && ReadInputInPlace(run.input, length, text) != ReadComplete) return false;
  const std::string_view body = length > 0 ? TextBeforeZero(text, length) : std::string_view("");
  profile.writeNote(run.output, NoteTitle(run.noteHeader), body);
  run.noteCount += 1;
  return true;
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

// Whether the output goes through run.conversion: only when an option asks.
bool ConvertsOutput(const ConversionRun& run) {
  return run.conversion.charset != nullptr || run.conversion.lineEnd != OutputLineEnd;
}

}  // namespace

int ConvertInput(ConversionRun& run, const ConverterProfile& profile) {
  if (!IsNotesFile(run.input) || InputFileSize(run.input) < static_cast<std::int64_t>(NotesFileHeaderSize)) {
    ShowAboutInput("Input file ", run.inputName, " isn't an LMN file or has been damaged.");
    return ExitInputRejected;
  }
  if (ReadInput(run.input, run.fileHeader.bytes.data(), NotesFileHeaderSize) != ReadComplete) {
    ConsoleWriteLine("Error reading input file.");
    return ExitInputRejected;
  }
  if (!IsConvertibleVersion(NotesFileVersion(run.fileHeader))) {
    ShowAboutInput("Input file ", run.inputName, " is a version this program can't convert.");
    return ExitInputRejected;
  }
  if (InputAtEnd(run.input)) {
    ShowAboutInput("The input file ", run.inputName, " contains no notes.");
    return ExitConverted;
  }
  const bool quiet = run.commandLine.quiet;
  while (!InputAtEnd(run.input)) {
    if (!quiet) ConsoleWriteProgressDot();
    if (!ConvertNote(run, profile)) {
      ConsoleWriteLine("Error reading input file.");
      return ExitInputRejected;
    }
  }
  if (quiet) return ExitConverted;
  ConsoleWriteLineEnd();
  ConsoleWriteLineEnd();
  if (run.noteCount == 1) {
    ConsoleWriteLine("One note was converted.");
  } else {
    ConsoleWriteNumber(run.noteCount);
    ConsoleWriteLine(" notes were converted.");
  }
  return ExitConverted;
}

void CloseFiles(ConversionRun& run) {
  CloseInputFile(run.input);
  CloseOutputFile(run.output);
  if (run.noteCount == 0) EraseOutputFile(run.outputName, run.output.identity);
}

void RunConversion(const ConverterProfile& profile, std::vector<std::string> arguments) {
  ConversionRun run;
  const std::string usageError = SettleCommandLine(run, arguments);
  if (!usageError.empty()) {
    ConsoleWriteError(UsageErrorText(profile.programName, usageError));
    ConsoleEndProcess(ExitDialogueEnded);
  }
  // --help and --version answer before anything of the run: no title, no banner.
  if (AnswerInformationRequest(profile, run.commandLine)) ConsoleEndProcess(ExitConverted);
  InstallInterruptHandlers();
  ConsoleOpen(profile.consoleTitle);
  if (!run.commandLine.quiet) ShowIntro();
  AskFileNames(run);
  if (ConvertsOutput(run)) run.output.conversion = &run.conversion;

  // The input's read-ahead buffer holds each note's text (see ConvertNote).
  if (!ReserveInputBuffer(run.input) || !ReserveOutputBuffer(run.output)) {
    ConsoleWriteLine("Unable to allocate memory buffer.");
    CloseFiles(run);
    ConsoleEndProcess(ExitDialogueEnded);
  }

  const int status = ConvertInput(run, profile);
  CloseFiles(run);
  ReleaseInputBuffer(run.input);
  if (!run.commandLine.quiet) ShowClosing();
  ConsoleEndProcess(status);
}
