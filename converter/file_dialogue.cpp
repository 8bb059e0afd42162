#include "converter/file_dialogue.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/console.h"

namespace {

// Takes a name from the command line's names at index, or asks for it with
// the two prompt lines.
std::string SettleName(const ConversionRun& run, std::size_t index, std::string_view firstLine,
                       std::string_view prompt) {
  if (run.commandLine.names.size() > index) return run.commandLine.names[index];
  ConsoleWriteLine(firstLine);
  std::string name = ConsoleReadName(prompt);
  ConsoleWriteLineEnd();
  return name;
}

// True when name is an existing entry that is neither a regular file nor a directory.
bool IsSpecialFile(const std::string& name) {
  struct stat status {};
  return stat(name.c_str(), &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode);
}

// Gives name extension when its final path component has no full stop. With
// exactSpecial, a name that is a pipe, FIFO or device is kept as it is.
void CompleteName(std::string& name, std::string_view extension, bool exactSpecial = false) {
  if (!HasExtension(name) && !(exactSpecial && IsSpecialFile(name))) name += extension;
}

// Shows message, writes the reason "name: why" on standard error and ends the dialogue.
[[noreturn]] void EndWithReason(ConversionRun& run, std::string_view message, const std::string& name,
                                std::string_view why, bool onlyRepeats) {
  ConsoleWriteLine(message);
  SetReason(run, name, why, onlyRepeats);
  WriteReason(run);
  ConsoleEndProcess(ExitDialogueEnded);
}

// Ends the dialogue after the file name could not be opened: for want of
// memory for its buffer, or with message.
[[noreturn]] void EndWithFailedOpening(ConversionRun& run, IoResult opening, std::string_view message,
                                       const std::string& name) {
  if (opening.error == ENOMEM) {
    EndWithReason(run, "Unable to allocate memory buffer.", "reserving the buffers", std::strerror(ENOMEM), false);
  }
  EndWithReason(run, message, name, std::strerror(opening.error), false);
}

std::string Quoted(std::string_view which, const std::string& name, std::string_view rest) {
  std::string line(which);
  line += '"';
  line += name;
  line += '"';
  line += rest;
  return line;
}

[[noreturn]] void EndAsTheInput(ConversionRun& run) {
  EndWithReason(run, Quoted("Output file ", run.outputName, " is the input file."), run.outputName,
                "is the input file", true);
}

// Whether the existing output may be replaced: --yes says so, --no-clobber
// says not, and otherwise the user is asked.
bool MayReplace(ConversionRun& run) {
  if (run.commandLine.yes) return true;
  const std::string quoted = Quoted("Output file ", run.outputName, " exists.");
  // Standard input is the notes file, so it holds no answer.
  if (run.commandLine.noClobber || InputIsStandard(run)) {
    ConsoleWriteLine(quoted);
  } else {
    ConsoleWriteLine(quoted + "  OK to replace?");
    const std::string answer = ConsoleReadLine();
    ConsoleWriteLineEnd();
    if (IsYes(answer)) return true;
  }
  SetReason(run, run.outputName, "exists, not replaced", true);
  WriteReason(run);
  return false;
}

}  // namespace

bool InputIsStandard(const ConversionRun& run) {
  return !run.commandLine.names.empty() && run.commandLine.names[0] == StandardStreamName;
}

bool OutputIsStandard(const ConversionRun& run) {
  return run.commandLine.names.size() > 1 && run.commandLine.names[1] == StandardStreamName;
}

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

std::string CompletedInputName(std::string name) {
  CompleteName(name, InputExtension, true);
  return name;
}

bool IsYes(std::string_view answer) { return !answer.empty() && (answer[0] == 'Y' || answer[0] == 'y'); }

void AskFileNames(ConversionRun& run) {
  const bool standardInput = InputIsStandard(run);
  const bool standardOutput = OutputIsStandard(run);
  run.inputName = SettleName(run, 0, "Enter the name of the input file, including the file",
                             "extension if it is not .LMN: ");
  if (run.inputName.empty()) ConsoleEndProcess(ExitDialogueEnded);  // ENTER alone: the user wants out
  if (!standardInput) {
    // A pipe, FIFO or device is named exactly (as /dev/fd/63 for a process
    // substitution): only a name that is no such entry gets the extension.
    run.inputName = CompletedInputName(run.inputName);
    FileIdentity identity;
    const IoResult lookUp = IdentifyName(run.inputName, identity);
    if (!IsComplete(lookUp) || identity.directory) {
      EndWithReason(run, Quoted("Input file ", run.inputName, " couldn't be found."), run.inputName,
                    std::strerror(IsComplete(lookUp) ? EISDIR : lookUp.error), false);
    }
  }

  run.outputName = SettleName(run, 1, "Enter the filename of the ASCII file to create, including",
                              "the file extension if it is not .TXT: ");
  if (run.outputName.empty()) ConsoleEndProcess(ExitDialogueEnded);
  if (!standardOutput) {
    CompleteName(run.outputName, OutputExtension);

    // The output must never replace the input, whatever name leads to it.
    FileIdentity inputIdentity;
    FileIdentity outputIdentity;
    if (!standardInput && IsComplete(IdentifyName(run.inputName, inputIdentity)) &&
        IsComplete(IdentifyName(run.outputName, outputIdentity)) && SameFile(inputIdentity, outputIdentity)) {
      EndAsTheInput(run);
    }

    if (FileExists(run.outputName) && !MayReplace(run)) ConsoleEndProcess(ExitDialogueEnded);
  }

  const IoResult inputOpening = standardInput ? OpenStandardInput(run.input) : OpenInputFile(run.input, run.inputName);
  if (!IsComplete(inputOpening)) EndWithFailedOpening(run, inputOpening, "Unable to open input file.", run.inputName);

  // The output is opened without being emptied, so that the input, under
  // whatever name, is refused untouched. Standard output is never emptied,
  // and only a file can be lost by writing to it: a terminal or pipe may be
  // both input and output.
  IoResult outputOpening = standardOutput ? OpenStandardOutput(run.output) : OpenOutputFile(run.output, run.outputName);
  if (IsComplete(outputOpening)) {
    if (SameFile(run.output.identity, run.input.identity) && (!standardOutput || run.input.identity.regular)) {
      CloseOutputFile(run.output);
      CloseInputFile(run.input);
      EndAsTheInput(run);
    }
    if (!standardOutput) outputOpening = EmptyOutputFile(run.output);
    if (!IsComplete(outputOpening)) CloseOutputFile(run.output);
  }
  if (!IsComplete(outputOpening)) {
    CloseInputFile(run.input);
    EndWithFailedOpening(run, outputOpening, "Unable to open output file.", run.outputName);
  }
}
