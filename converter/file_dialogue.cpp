#include "converter/file_dialogue.h"

#include <sys/stat.h>

#include "platform/console.h"

namespace {

// Takes a name from the argument at index, or asks for it with the two prompt lines.
std::string SettleName(const ConversionRun& run, std::size_t index, std::string_view firstLine,
                       std::string_view prompt) {
  if (run.commandLine.names.size() > index) return run.commandLine.names[index];
  ConsoleWriteLine(firstLine);
  std::string name = ConsoleReadName(prompt);
  ConsoleWriteLineEnd();
  return name;
}

// Ends the dialogue when name is empty; otherwise completes it with extension.
void CompleteName(std::string& name, std::string_view extension) {
  if (name.empty()) ConsoleEndProcess(ExitDialogueEnded);
  if (!HasExtension(name)) name += extension;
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

// Whether the existing output may be replaced: --yes says so, --no-clobber
// says not, and otherwise the user is asked.
bool MayReplace(const ConversionRun& run) {
  if (run.commandLine.yes) return true;
  const std::string quoted = "Output file \"" + run.outputName + "\" exists.";
  if (run.commandLine.noClobber) {
    ConsoleWriteLine(quoted);
    return false;
  }
  ConsoleWriteLine(quoted + "  OK to replace?");
  const std::string answer = ConsoleReadLine();
  ConsoleWriteLineEnd();
  return IsYes(answer);
}

}  // namespace

bool FileExists(const std::string& name) {
  struct stat status {};
  if (stat(name.c_str(), &status) != 0) return false;
  return !S_ISDIR(status.st_mode);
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
  CompleteName(run.inputName, InputExtension);
  if (!FileExists(run.inputName)) EndWithNamedMessage("Input file ", run.inputName, " couldn't be found.");

  run.outputName = SettleName(run, 1, "Enter the filename of the ASCII file to create, including",
                              "the file extension if it is not .TXT: ");
  CompleteName(run.outputName, OutputExtension);

  // The output must never replace the input, whatever name leads to it.
  FileIdentity inputIdentity;
  FileIdentity outputIdentity;
  if (IdentifyName(run.inputName, inputIdentity) && IdentifyName(run.outputName, outputIdentity) &&
      SameFile(inputIdentity, outputIdentity)) {
    EndWithNamedMessage("Output file ", run.outputName, " is the input file.");
  }

  if (FileExists(run.outputName) && !MayReplace(run)) ConsoleEndProcess(ExitDialogueEnded);

  if (!OpenInputFile(run.input, run.inputName)) {
    ConsoleWriteLine("Unable to open input file.");
    ConsoleEndProcess(ExitDialogueEnded);
  }

  switch (CreateOutputFile(run.output, run.outputName, run.input.identity)) {
    case CreateOutcome::Created:
      return;
    case CreateOutcome::IsInput:
      CloseInputFile(run.input);
      EndWithNamedMessage("Output file ", run.outputName, " is the input file.");
    case CreateOutcome::Failed:
      break;
  }
  ConsoleWriteLine("Unable to open output file.");
  CloseInputFile(run.input);
  ConsoleEndProcess(ExitDialogueEnded);
}
