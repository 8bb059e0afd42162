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

// Ends the dialogue after a file could not be opened: for want of memory for
// its buffer, or with message.
[[noreturn]] void EndWithFailedOpening(IoResult opening, std::string_view message) {
  ConsoleWriteLine(opening.error == ENOMEM ? "Unable to allocate memory buffer." : message);
  ConsoleEndProcess(ExitDialogueEnded);
}

[[noreturn]] void EndWithNamedMessage(std::string_view which, const std::string& name, std::string_view rest) {
  std::string line(which);
  line += '"';
  line += name;
  line += '"';
  line += rest;
  ConsoleWriteLine(line);
  ConsoleEndProcess(ExitDialogueEnded);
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

void AskFileNames(ConversionRun& run) {
  run.inputName = SettleName(run, 0, "Enter the name of the input file, including the file",
                             "extension if it is not .LMN: ");
  if (run.inputName.empty()) ConsoleEndProcess(ExitDialogueEnded);  // ENTER alone: the user wants out
  CompleteName(run.inputName, InputExtension);
  if (!FileExists(run.inputName)) EndWithNamedMessage("Input file ", run.inputName, " couldn't be found.");

  run.outputName = SettleName(run, 1, "Enter the filename of the ASCII file to create, including",
                              "the file extension if it is not .TXT: ");
  if (run.outputName.empty()) ConsoleEndProcess(ExitDialogueEnded);
  CompleteName(run.outputName, OutputExtension);

  // The output must never replace the input, whatever name leads to it.
  FileIdentity inputIdentity;
  FileIdentity outputIdentity;
  if (IsComplete(IdentifyName(run.inputName, inputIdentity)) && IsComplete(IdentifyName(run.outputName, outputIdentity)) &&
      SameFile(inputIdentity, outputIdentity)) {
    EndWithNamedMessage("Output file ", run.outputName, " is the input file.");
  }

  if (FileExists(run.outputName)) {
    ConsoleWriteLine("Output file \"" + run.outputName + "\" exists.  OK to replace?");
    const std::string answer = ConsoleReadLine();
    ConsoleWriteLineEnd();
    if (!IsYes(answer)) ConsoleEndProcess(ExitDialogueEnded);
  }

  const IoResult inputOpening = OpenInputFile(run.input, run.inputName);
  if (!IsComplete(inputOpening)) EndWithFailedOpening(inputOpening, "Unable to open input file.");

  // The output is opened without being emptied, so that the input, under
  // whatever name, is refused untouched.
  IoResult outputOpening = OpenOutputFile(run.output, run.outputName);
  if (IsComplete(outputOpening)) {
    if (SameFile(run.output.identity, run.input.identity)) {
      CloseOutputFile(run.output);
      CloseInputFile(run.input);
      EndWithNamedMessage("Output file ", run.outputName, " is the input file.");
    }
    outputOpening = EmptyOutputFile(run.output);
    if (!IsComplete(outputOpening)) CloseOutputFile(run.output);
  }
  if (!IsComplete(outputOpening)) {
    CloseInputFile(run.input);
    EndWithFailedOpening(outputOpening, "Unable to open output file.");
  }
}
