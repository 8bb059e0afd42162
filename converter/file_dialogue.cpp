#include "converter/file_dialogue.h"

#include <cerrno>

#include "platform/console.h"

namespace {

// Takes a name from the argument at index, or asks for it with the two prompt lines.
std::string SettleName(const ConversionRun& run, std::size_t index, std::string_view firstLine,
                       std::string_view prompt) {
  if (run.arguments.size() > index) return run.arguments[index];
  ConsoleWriteLine(firstLine);
  std::string name = ConsoleReadName(prompt);
  ConsoleWriteLineEnd();
  return name;
}

// Gives name extension when its final path component has no full stop.
void CompleteName(std::string& name, std::string_view extension) {
  if (!HasExtension(name)) name += extension;
}

// Shows the message for a file that could not be opened: for want of memory
// for its buffer, or message; returns the status the run ends with.
int FailedOpening(IoResult opening, std::string_view message) {
  ConsoleWriteLine(opening.error == ENOMEM ? "Unable to allocate memory buffer." : message);
  return ExitDialogueEnded;
}

// Shows which, the name in double quotation marks, and rest as one line;
// returns the status the run ends with.
int NamedRefusal(std::string_view which, const std::string& name, std::string_view rest) {
  std::string line(which);
  line += '"';
  line += name;
  line += '"';
  line += rest;
  ConsoleWriteLine(line);
  return ExitDialogueEnded;
}

void EndUnlessOpened(int status) {
  if (status != ExitConverted) ConsoleEndProcess(status);
}

}  // namespace

bool FileExists(const std::string& name) {
  FileIdentity identity;
  return IsComplete(IdentifyName(name, identity)) && !identity.directory;
}

std::string_view FinalPathComponent(std::string_view name) {
  std::size_t separator = name.find_last_of("/\\");
  if (separator == std::string_view::npos) separator = name.find_last_of(':');
  return separator == std::string_view::npos ? name : name.substr(separator + 1);
}

bool HasExtension(std::string_view name) { return FinalPathComponent(name).find('.') != std::string_view::npos; }

bool IsYes(std::string_view answer) { return !answer.empty() && (answer[0] == 'Y' || answer[0] == 'y'); }

int CheckInputName(ConversionRun& run) {
  CompleteName(run.inputName, InputExtension);
  if (!FileExists(run.inputName)) return NamedRefusal("Input file ", run.inputName, " couldn't be found.");
  return ExitConverted;
}

int OpenRunInput(ConversionRun& run) {
  const IoResult inputOpening = OpenInputFile(run.input, run.inputName);
  if (!IsComplete(inputOpening)) return FailedOpening(inputOpening, "Unable to open input file.");
  return ExitConverted;
}

int OpenRunFiles(ConversionRun& run) {
  // The output must never replace the input, whatever name leads to it.
  FileIdentity inputIdentity;
  FileIdentity outputIdentity;
  if (IsComplete(IdentifyName(run.inputName, inputIdentity)) && IsComplete(IdentifyName(run.outputName, outputIdentity)) &&
      SameFile(inputIdentity, outputIdentity)) {
    return NamedRefusal("Output file ", run.outputName, " is the input file.");
  }

  if (FileExists(run.outputName)) {
    ConsoleWriteLine("Output file \"" + run.outputName + "\" exists.  OK to replace?");
    const std::string answer = ConsoleReadLine();
    ConsoleWriteLineEnd();
    if (!IsYes(answer)) return ExitDialogueEnded;
  }

  if (const int status = OpenRunInput(run); status != ExitConverted) return status;

  // The output is opened without being emptied, so that the input, under
  // whatever name, is refused untouched.
  IoResult outputOpening = OpenOutputFile(run.output, run.outputName);
  if (IsComplete(outputOpening)) {
    if (SameFile(run.output.identity, run.input.identity)) {
      CloseOutputFile(run.output);
      CloseInputFile(run.input);
      return NamedRefusal("Output file ", run.outputName, " is the input file.");
    }
    outputOpening = EmptyOutputFile(run.output);
    if (!IsComplete(outputOpening)) CloseOutputFile(run.output);
  }
  if (!IsComplete(outputOpening)) {
    CloseInputFile(run.input);
    return FailedOpening(outputOpening, "Unable to open output file.");
  }
  return ExitConverted;
}

void AskInputName(ConversionRun& run) {
  run.inputName = SettleName(run, 0, "Enter the name of the input file, including the file",
                             "extension if it is not .LMN: ");
  if (run.inputName.empty()) ConsoleEndProcess(ExitDialogueEnded);  // ENTER alone: the user wants out
  EndUnlessOpened(CheckInputName(run));
}

void AskFileNames(ConversionRun& run) {
  AskInputName(run);
  run.outputName = SettleName(run, 1, "Enter the filename of the ASCII file to create, including",
                              "the file extension if it is not .TXT: ");
  if (run.outputName.empty()) ConsoleEndProcess(ExitDialogueEnded);
  CompleteName(run.outputName, OutputExtension);
  EndUnlessOpened(OpenRunFiles(run));
}
