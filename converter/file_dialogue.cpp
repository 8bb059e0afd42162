#include "converter/file_dialogue.h"

#include <cerrno>
#include <cstring>

#include "notesfile/notes_format.h"
#include "platform/console.h"

namespace {

// How often the output's name is looked at again when an entry appeared
// there between the look and the creation.
constexpr int OutputLookLimit = 3;

// Takes a name from the command line's names at index, or asks for it with
// the two prompt lines; a typed name has its "~" expanded, as the shell did
// for the command line's.
std::string SettleName(const ConversionRun& run, std::size_t index, std::string_view firstLine,
                       std::string_view prompt) {
  if (run.commandLine.names.size() > index) return run.commandLine.names[index];
  ConsoleWriteLine(firstLine);
  std::string name = ConsoleReadName(prompt);
  ConsoleWriteLineEnd();
  return ExpandHomeDirectory(name);
}

// Closes the input when the dialogue has opened it, before an early end.
void CloseOpenedInput(ConversionRun& run) {
  if (run.input.descriptor >= 0) CloseInputFile(run.input);
}

// Shows message, writes the reason "name: why" on standard error and ends the
// dialogue, the input closed if it was opened.
[[noreturn]] void EndWithReason(ConversionRun& run, std::string_view message, const std::string& name,
                                std::string_view why, bool onlyRepeats) {
  CloseOpenedInput(run);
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
  const std::string why =
      opening.error == OutputReplacedError ? "another file than the one asked about" : std::strerror(opening.error);
  EndWithReason(run, message, name, why, false);
}

// which, name in double quotation marks as the console shows names, and rest.
std::string Quoted(std::string_view which, const std::string& name, std::string_view rest) {
  std::string line(which);
  line += '"';
  line += ConsoleVisibleName(name);
  line += '"';
  line += rest;
  return line;
}

[[noreturn]] void EndAsTheInput(ConversionRun& run) {
  EndWithReason(run, Quoted("Output file ", run.outputName, " is the input file."), run.outputName,
                "is the input file", true);
}

// Ends the run when standard output or standard error is file, named name:
// the console's text would go into it. The reason goes to standard error,
// unless that is the file.
void RefuseConsoleAsFile(const FileIdentity& file, std::string_view which, const std::string& name) {
  const ConsoleOnFile console = ConsoleIsOnFile(file);
  if (console == ConsoleOnFile::No) return;
  if (console == ConsoleOnFile::StandardOutput) {
    ConsoleWriteError("Standard output is the " + std::string(which) + " file \"" +
                      ConsoleVisibleName(name, ConsoleChannel::Error) + "\".\n");
  }
  ConsoleEndProcess(ExitDialogueEnded);
}

// As RefuseConsoleAsFile, for the file that name refers to, if any. Looks
// only when the console is on a file at all.
void RefuseConsoleAsNamedFile(const std::string& name, std::string_view which) {
  FileIdentity file;
  if (ConsoleIsOnAnyFile() && IsComplete(IdentifyName(name, file))) RefuseConsoleAsFile(file, which, name);
}

// True when the regular file found as the output starts with the notes signature.
bool IsNotesFileNamed(const std::string& name, const FileIdentity& found) {
  Signature start{};
  return found.regular && IsComplete(ReadFileStart(name, start.data(), start.size())) &&
         SignatureMatches(start, NotesSignature);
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

// What is to be opened as the output: a file created anew, or the one found
// by its name, which may be replaced (or a directory, which no question is
// asked about and whose opening fails).
struct OutputChoice {
  bool create = true;
  FileIdentity found;
};

// Looks at the output's name; for an existing file, refuses a notes file and
// asks before replacing.
OutputChoice ChooseOutput(ConversionRun& run) {
  OutputChoice choice;
  if (!IsComplete(IdentifyName(run.outputName, choice.found))) return choice;
  choice.create = false;
  if (choice.found.directory) return choice;
  if (IsNotesFileNamed(run.outputName, choice.found)) {
    EndWithReason(run, Quoted("Output file ", run.outputName, " is a notes file."), run.outputName,
                  "is a notes file", true);
  }
  if (!MayReplace(run)) {
    CloseOpenedInput(run);
    ConsoleEndProcess(ExitDialogueEnded);
  }
  return choice;
}

// Opens the output as chosen; an entry that appeared at the name since it was
// looked at is looked at (and asked about) again, a symbolic link to nothing
// is refused. Every failure ends the dialogue with the input closed.
void OpenChosenOutput(ConversionRun& run, OutputChoice choice) {
  for (int look = 1;; ++look) {
    const IoResult opening = choice.create ? CreateOutputFile(run.output, run.outputName)
                                           : OpenExistingOutputFile(run.output, run.outputName, choice.found);
    if (IsComplete(opening)) return;
    const bool appeared = choice.create && opening.error == EEXIST;
    if (appeared && IsDanglingLink(run.outputName)) {
      // The file would be created where the link points, which nobody was asked about.
      EndWithReason(run, Quoted("Output file ", run.outputName, " is a broken symbolic link."), run.outputName,
                    "is a broken symbolic link", true);
    }
    if (appeared && look < OutputLookLimit) {
      choice = ChooseOutput(run);
      continue;
    }
    if (opening.error == EWOULDBLOCK) {
      EndWithReason(run, Quoted("Output file ", run.outputName, " is in use."), run.outputName,
                    "is in use by another run", true);
    }
    EndWithFailedOpening(run, opening, "Unable to open output file.", run.outputName);
  }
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

bool IsYes(std::string_view answer) { return !answer.empty() && (answer[0] == 'Y' || answer[0] == 'y'); }

void RefuseConsoleAsNamedFiles(const ConversionRun& run) {
  if (!ConsoleIsOnAnyFile()) return;
  const std::vector<std::string>& names = run.commandLine.names;
  if (!names.empty() && !names[0].empty() && !InputIsStandard(run)) {
    RefuseConsoleAsNamedFile(CompleteInputName(names[0]), "input");
  }
  if (names.size() > 1 && !names[1].empty() && !OutputIsStandard(run)) {
    RefuseConsoleAsNamedFile(CompleteOutputName(names[1]), "output");
  }
}

void AskFileNames(ConversionRun& run) {
  const bool standardInput = InputIsStandard(run);
  const bool standardOutput = OutputIsStandard(run);
  run.inputName = SettleName(run, 0, "Enter the name of the input file, including the file",
                             "extension if it is not .LMN: ");
  if (run.inputName.empty()) ConsoleEndProcess(ExitDialogueEnded);  // ENTER alone: the user wants out
  if (!standardInput) {
    run.inputName = CompleteInputName(run.inputName);
    FileIdentity identity;
    const IoResult lookUp = IdentifyName(run.inputName, identity);
    if (!IsComplete(lookUp) || identity.directory) {
      EndWithReason(run, Quoted("Input file ", run.inputName, " couldn't be found."), run.inputName,
                    std::strerror(IsComplete(lookUp) ? EISDIR : lookUp.error), false);
    }
    RefuseConsoleAsNamedFile(run.inputName, "input");
  }

  run.outputName = SettleName(run, 1, "Enter the filename of the ASCII file to create, including",
                              "the file extension if it is not .TXT: ");
  if (run.outputName.empty()) ConsoleEndProcess(ExitDialogueEnded);
  OutputChoice choice;
  if (!standardOutput) {
    run.outputName = CompleteOutputName(run.outputName);
    RefuseConsoleAsNamedFile(run.outputName, "output");

    // The output must never replace the input, whatever name leads to it.
    FileIdentity inputIdentity;
    FileIdentity outputIdentity;
    if (!standardInput && IsComplete(IdentifyName(run.inputName, inputIdentity)) &&
        IsComplete(IdentifyName(run.outputName, outputIdentity)) && SameFile(inputIdentity, outputIdentity)) {
      EndAsTheInput(run);
    }
    choice = ChooseOutput(run);
  }

  const IoResult inputOpening = standardInput ? OpenStandardInput(run.input) : OpenInputFile(run.input, run.inputName);
  if (!IsComplete(inputOpening)) EndWithFailedOpening(run, inputOpening, "Unable to open input file.", run.inputName);

  // The output is opened without being emptied, so that the input, under
  // whatever name, and the console's file are refused untouched. Only a file
  // can be lost by writing to it: a terminal or pipe may be both input and
  // standard output.
  if (standardOutput) {
    const IoResult outputOpening = OpenStandardOutput(run.output);
    if (!IsComplete(outputOpening)) {
      EndWithFailedOpening(run, outputOpening, "Unable to open output file.", run.outputName);
    }
  } else {
    OpenChosenOutput(run, choice);
  }
  if (SameFile(run.output.identity, run.input.identity) && (!standardOutput || run.input.identity.regular)) {
    CloseOutputFile(run.output);
    EndAsTheInput(run);
  }
  // Standard output as the output is meant; the console's file as either is not.
  const bool outputOnConsole = !standardOutput && ConsoleIsOnFile(run.output.identity) != ConsoleOnFile::No;
  if (ConsoleIsOnFile(run.input.identity) != ConsoleOnFile::No || outputOnConsole) {
    CloseOutputFile(run.output);
    CloseInputFile(run.input);
    RefuseConsoleAsFile(run.input.identity, "input", run.inputName);
    if (outputOnConsole) RefuseConsoleAsFile(run.output.identity, "output", run.outputName);
  }
}
