#include "converter/conversion_run.h"

#include <new>

#include "converter/file_dialogue.h"
#include "platform/console.h"
#include "platform/signals.h"

namespace {

// True when the position is not below the size; both are queried each time.
bool InputAtEnd(InputFile& input) { return InputPosition(input) >= InputFileSize(input); }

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
  const std::size_t length = NoteTextLength(run.noteHeader);
  if (length > 0 && ReadInput(run.input, run.textBuffer.get(), length) != ReadComplete) return false;
  run.textBuffer[length] = 0;
  profile.writeNote(run.output, NoteTitle(run.noteHeader), TextBeforeZero(run.textBuffer.get(), length));
  run.noteCount += 1;
  return true;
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
  while (!InputAtEnd(run.input)) {
    ConsoleWrite(".");
    if (!ConvertNote(run, profile)) {
      ConsoleWriteLine("Error reading input file.");
      return ExitInputRejected;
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
  InstallInterruptHandlers();
  ConversionRun run;
  run.arguments = std::move(arguments);
  ConsoleOpen(profile.consoleTitle);
  ShowIntro();
  AskFileNames(run);

  run.textBuffer.reset(new (std::nothrow) unsigned char[TextBufferSize]);
  if (!run.textBuffer) {
    ConsoleWriteLine("Unable to allocate memory buffer.");
    CloseFiles(run);
    ConsoleEndProcess(ExitDialogueEnded);
  }

  const int status = ConvertInput(run, profile);
  CloseFiles(run);
  run.textBuffer.reset();
  ShowClosing();
  ConsoleEndProcess(status);
}
