#include "converter/file_dialogue.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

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

// True when name is an existing entry that is neither a regular file nor a directory.
bool IsSpecialFile(const std::string& name) {
  struct stat status {};
  return !name.empty() && stat(name.c_str(), &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode);
}

// Ends the dialogue when name is empty; otherwise completes it with extension.
// With exactSpecial, a name that is a pipe, FIFO or device is kept as it is.
void CompleteName(std::string& name, std::string_view extension, bool exactSpecial = false) {
  if (name.empty()) ConsoleEndProcess(ExitDialogueEnded);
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
  const std::string quoted = "Output file \"" + run.outputName + "\" exists.";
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
  const bool standardInput = InputIsStandard(run);
  const bool standardOutput = OutputIsStandard(run);
  run.inputName = SettleName(run, 0, "Enter the name of the input file, including the file",
                             "extension if it is not .LMN: ");
  if (!standardInput) {
    // A pipe, FIFO or device is named exactly (as /dev/fd/63 for a process
    // substitution): only a name that is no such entry gets the extension.
    CompleteName(run.inputName, InputExtension, true);
    errno = 0;
    if (!FileExists(run.inputName)) {
      // The look-up's failure, or else a directory.
      EndWithReason(run, Quoted("Input file ", run.inputName, " couldn't be found."), run.inputName,
                    std::strerror(errno != 0 ? errno : EISDIR), false);
    }
  }

  run.outputName = SettleName(run, 1, "Enter the filename of the ASCII file to create, including",
                              "the file extension if it is not .TXT: ");
  if (!standardOutput) {
    CompleteName(run.outputName, OutputExtension);

    // The output must never replace the input, whatever name leads to it.
    FileIdentity inputIdentity;
    FileIdentity outputIdentity;
    if (!standardInput && IdentifyName(run.inputName, inputIdentity) &&
        IdentifyName(run.outputName, outputIdentity) && SameFile(inputIdentity, outputIdentity)) {
      EndAsTheInput(run);
    }

    if (FileExists(run.outputName) && !MayReplace(run)) ConsoleEndProcess(ExitDialogueEnded);
  }

  if (!(standardInput ? OpenStandardInput(run.input) : OpenInputFile(run.input, run.inputName))) {
    EndWithReason(run, "Unable to open input file.", run.inputName, std::strerror(errno), false);
  }

  const CreateOutcome created = standardOutput ? OpenStandardOutput(run.output, run.input.identity)
                                               : CreateOutputFile(run.output, run.outputName, run.input.identity);
  const int createError = errno;
  switch (created) {
    case CreateOutcome::Created:
      return;
    case CreateOutcome::IsInput:
      CloseInputFile(run.input);
      EndAsTheInput(run);
    case CreateOutcome::Failed:
      break;
  }
  CloseInputFile(run.input);
  EndWithReason(run, "Unable to open output file.", run.outputName, std::strerror(createError), false);
}
