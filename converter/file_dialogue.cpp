#include "converter/file_dialogue.h"

#include <cerrno>

#include "notesfile/notes_format.h"
#include "platform/console.h"

namespace {

// How often the output's name is looked at again when an entry appeared
// there between the look and the creation.
constexpr int OutputLookLimit = 3;

// Takes a name from the argument at index, or asks for it with the two prompt
// lines; a typed name has its "~" expanded, as the shell did for the arguments.
std::string SettleName(const ConversionRun& run, std::size_t index, std::string_view firstLine,
                       std::string_view prompt) {
  if (run.arguments.size() > index) return run.arguments[index];
  ConsoleWriteLine(firstLine);
  std::string name = ConsoleReadName(prompt);
  ConsoleWriteLineEnd();
  return ExpandHomeDirectory(name);
}

// Closes the input when the dialogue has opened it, before an early end.
void CloseOpenedInput(ConversionRun& run) {
  if (run.input.descriptor >= 0) CloseInputFile(run.input);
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
  line += ConsoleVisibleName(name);
  line += '"';
  line += rest;
  ConsoleWriteLine(line);
  ConsoleEndProcess(ExitDialogueEnded);
}

// Ends the run when standard output or standard error is file, named name:
// its text would go into the file. The reason goes to standard error, unless
// that is the file.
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

// What is to be opened as the output: a file created anew, or the one found
// by its name, which the user agreed to replace (or a directory, which no
// question is asked about and whose opening fails).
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
    CloseOpenedInput(run);
    EndWithNamedMessage("Output file ", run.outputName, " is a notes file.");
  }
  ConsoleWriteLine("Output file \"" + ConsoleVisibleName(run.outputName) + "\" exists.  OK to replace?");
  const std::string answer = ConsoleReadLine();
  ConsoleWriteLineEnd();
  if (!IsYes(answer)) {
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
      CloseInputFile(run.input);
      EndWithNamedMessage("Output file ", run.outputName, " is a broken symbolic link.");
    }
    if (appeared && look < OutputLookLimit) {
      choice = ChooseOutput(run);
      continue;
    }
    CloseInputFile(run.input);
    if (opening.error == EWOULDBLOCK) EndWithNamedMessage("Output file ", run.outputName, " is in use.");
    EndWithFailedOpening(opening, "Unable to open output file.");
  }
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

void RefuseConsoleAsNamedFiles(const ConversionRun& run) {
  if (!ConsoleIsOnAnyFile()) return;
  if (!run.arguments.empty() && !run.arguments[0].empty()) {
    RefuseConsoleAsNamedFile(CompleteInputName(run.arguments[0]), "input");
  }
  if (run.arguments.size() > 1 && !run.arguments[1].empty()) {
    RefuseConsoleAsNamedFile(CompleteOutputName(run.arguments[1]), "output");
  }
}

void AskFileNames(ConversionRun& run) {
  run.inputName = SettleName(run, 0, "Enter the name of the input file, including the file",
                             "extension if it is not .LMN: ");
  if (run.inputName.empty()) ConsoleEndProcess(ExitDialogueEnded);  // ENTER alone: the user wants out
  run.inputName = CompleteInputName(run.inputName);
  if (!FileExists(run.inputName)) EndWithNamedMessage("Input file ", run.inputName, " couldn't be found.");
  RefuseConsoleAsNamedFile(run.inputName, "input");

  run.outputName = SettleName(run, 1, "Enter the filename of the ASCII file to create, including",
                              "the file extension if it is not .TXT: ");
  if (run.outputName.empty()) ConsoleEndProcess(ExitDialogueEnded);
  run.outputName = CompleteOutputName(run.outputName);
  RefuseConsoleAsNamedFile(run.outputName, "output");

  // The output must never replace the input, whatever name leads to it.
  FileIdentity inputIdentity;
  FileIdentity outputIdentity;
  if (IsComplete(IdentifyName(run.inputName, inputIdentity)) && IsComplete(IdentifyName(run.outputName, outputIdentity)) &&
      SameFile(inputIdentity, outputIdentity)) {
    EndWithNamedMessage("Output file ", run.outputName, " is the input file.");
  }

  const OutputChoice choice = ChooseOutput(run);

  const IoResult inputOpening = OpenInputFile(run.input, run.inputName);
  if (!IsComplete(inputOpening)) EndWithFailedOpening(inputOpening, "Unable to open input file.");

  // The output is opened without being emptied, so that the input, under
  // whatever name, and the console's file are refused untouched.
  OpenChosenOutput(run, choice);
  if (SameFile(run.output.identity, run.input.identity)) {
    CloseOutputFile(run.output);
    CloseInputFile(run.input);
    EndWithNamedMessage("Output file ", run.outputName, " is the input file.");
  }
  if (ConsoleIsOnFile(run.input.identity) != ConsoleOnFile::No ||
      ConsoleIsOnFile(run.output.identity) != ConsoleOnFile::No) {
    CloseOutputFile(run.output);
    CloseInputFile(run.input);
    RefuseConsoleAsFile(run.input.identity, "input", run.inputName);
    RefuseConsoleAsFile(run.output.identity, "output", run.outputName);
  }
}
