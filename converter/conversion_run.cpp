#include "converter/conversion_run.h"

#include "converter/file_dialogue.h"
#include "converter/usage.h"
#include "platform/console.h"
#include "platform/process.h"
#include "platform/signals.h"

namespace {

void ShowAboutInput(std::string_view before, const std::string& name, std::string_view after) {
  std::string line(before);
  line += name;
  line += after;
  ConsoleWriteLine(line);
}

enum class NoteOutcome { Converted, ReadFailed, OutputFailed };

// Reads one note and hands it to the writer.
NoteOutcome ConvertNote(ConversionRun& run, const ConverterProfile& profile) {
  if (!IsComplete(ReadInput(run.input, run.noteHeader.bytes.data(), NoteHeaderSize))) return NoteOutcome::ReadFailed;
  const std::int64_t skip = static_cast<std::int64_t>(ExtraBlockSize) * NoteExtraBlockCount(run.noteHeader);
  SetInputPosition(run.input, InputPosition(run.input) + skip);
  // The text is handed to the writer where it lies in the input's read-ahead
  // buffer, without a copy; the writer sees the bytes before its first zero.
  static_assert(LongestNoteText <= InputBufferSize, "every note text fits the read-ahead buffer");
  const std::size_t length = NoteTextLength(run.noteHeader);
  const unsigned char* text = nullptr;
  if (length > 0 && !IsComplete(ReadInputInPlace(run.input, length, text))) return NoteOutcome::ReadFailed;
  const std::string_view body = length > 0 ? TextBeforeZero(text, length) : std::string_view("");
  const std::string_view title = NoteTitle(run.noteHeader);
  if (run.noteExport == nullptr) {
    profile.writeNote(run.output, title, body);
  } else if (!IsComplete(ExportNote(*run.noteExport, {run.noteCount + 1, title, title, body}))) {
    return NoteOutcome::OutputFailed;
  }
  run.noteCount += 1;
  return NoteOutcome::Converted;
}

}  // namespace

int ConvertInput(ConversionRun& run, const ConverterProfile& profile) {
  if (!IsNotesFile(run.input) || InputFileSize(run.input) < static_cast<std::int64_t>(NotesFileHeaderSize)) {
    ShowAboutInput("Input file ", run.inputName, " isn't an LMN file or has been damaged.");
    return ExitInputRejected;
  }
  if (!IsComplete(ReadInput(run.input, run.fileHeader.bytes.data(), NotesFileHeaderSize))) {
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
  while (!InputAtEnd(run.input)) {
    ConsoleWriteProgressDot();
    switch (ConvertNote(run, profile)) {
      case NoteOutcome::Converted:
        break;
      case NoteOutcome::ReadFailed:
        ConsoleWriteLine("Error reading input file.");
        return ExitInputRejected;
      case NoteOutcome::OutputFailed:
        ConsoleWriteLine("Unable to open output file.");
        return ExitDialogueEnded;
    }
  }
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
  // --help and --version answer before anything of the run: no title, no banner.
  int answered = ExitConverted;
  if (AnswerInformationRequest(profile, arguments, answered)) ExitProcess(answered);
  InstallInterruptHandlers();
  ConversionRun run;
  run.arguments = std::move(arguments);
  ConsoleOpen(profile.consoleTitle);
  ShowIntro();
  AskFileNames(run);
  const int status = ConvertInput(run, profile);
  CloseFiles(run);
  ShowClosing();
  ConsoleEndProcess(status);
}
