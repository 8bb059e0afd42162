#include "converter/file_dialogue.h"

#include <cctype>
#include <cerrno>
#include <cstring>

#include "converter/run_report.h"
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

// Shows message, writes the reason "name: why" on standard error and closes
// the input if it was opened; returns the status the run ends with.
int RefuseWithReason(ConversionRun& run, std::string_view message, const std::string& name, std::string_view why,
                     bool onlyRepeats) {
  CloseOpenedInput(run);
  ConsoleWriteLine(message);
  SetReason(run, name, why, onlyRepeats);
  WriteReason(run);
  return ExitRunFailed;
}

// The refusal of a file name that could not be opened: for want of memory for
// its buffer, or with message.
int FailedOpening(ConversionRun& run, Status opening, std::string_view message, const std::string& name) {
  if (opening.error == ENOMEM) {
    return RefuseWithReason(run, "Unable to allocate memory buffer.", "reserving the buffers", std::strerror(ENOMEM),
                            false);
  }
  const std::string why =
      opening.error == OutputReplacedError ? "another file than the one asked about" : std::strerror(opening.error);
  return RefuseWithReason(run, message, name, why, false);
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

int RefuseAsTheInput(ConversionRun& run) {
  return RefuseWithReason(run, Quoted("Output file ", run.outputName, " is the input file."), run.outputName,
                          "is the input file", true);
}

// Refuses file, named name, when standard output or standard error is that
// file: the console's text would go into it. That ends the whole run
// (run.endsRun), whatever is still to do. The reason goes to standard error,
// unless that is the file. Returns ExitConverted when the file is not the
// console's.
int RefuseConsoleAsFile(ConversionRun& run, const FileIdentity& file, std::string_view which, const std::string& name) {
  const ConsoleOnFile console = ConsoleIsOnFile(file);
  if (console == ConsoleOnFile::No) return ExitConverted;
  if (console == ConsoleOnFile::StandardOutput) {
    ConsoleWriteError("Standard output is the " + std::string(which) + " file \"" +
                      ConsoleVisibleName(name, ConsoleChannel::Error) + "\".\n");
  }
  run.endsRun = true;
  return ExitRunFailed;
}

// As RefuseConsoleAsFile, for the file that name refers to, if any. Looks
// only when the console is on a file at all.
int RefuseConsoleAsNamedFile(ConversionRun& run, const std::string& name, std::string_view which) {
  FileIdentity file;
  if (!ConsoleIsOnAnyFile() || !IsOk(IdentifyName(name, file))) return ExitConverted;
  return RefuseConsoleAsFile(run, file, which, name);
}

// True when the regular file found as the output starts with the notes signature.
bool IsNotesFileNamed(const std::string& name, const FileIdentity& found) {
  Signature start{};
  return found.regular && IsOk(ReadFileStart(name, start.data(), start.size())) &&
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

// True when name ends in the notes files' extension, in any case.
bool HasNotesExtension(std::string_view name) {
  constexpr std::string_view extension = ".lmn";
  if (name.size() < extension.size()) return false;
  const std::string_view end = name.substr(name.size() - extension.size());
  for (std::size_t at = 0; at < extension.size(); ++at) {
    if (std::tolower(static_cast<unsigned char>(end[at])) != extension[at]) return false;
  }
  return true;
}

// Looks at the output's name into choice; refuses a notes file, or a name
// with the notes files' extension (a damaged archive no longer looks like one
// inside, and a glob gives archives as the second name), and asks before
// replacing an existing file. Returns ExitConverted or the refusal's status.
int ChooseOutput(ConversionRun& run, OutputChoice& choice) {
  choice = OutputChoice{};
  bool exists = false;
  if (run.outputFolder >= 0) {
    // Anyone who may write into the folder could have put a link there, to
    // have another file replaced: an entry is taken only as itself.
    EntryLook look;
    exists = IsOk(LookAtEntry(run.outputFolder, run.outputEntry, look));
    if (exists && look.symbolicLink) {
      return RefuseWithReason(run, Quoted("Output file ", run.outputName, " is a symbolic link."), run.outputName,
                              "is a symbolic link, not followed", true);
    }
    if (exists && look.identity.regular && look.links > 1) {
      return RefuseWithReason(run, Quoted("Output file ", run.outputName, " has more than one hard link."),
                              run.outputName, "has more than one hard link", true);
    }
    // A FIFO or device there would hang the run, or hand the notes to its reader.
    if (exists && !look.symbolicLink && !look.identity.regular && !look.identity.directory) {
      return RefuseWithReason(run, Quoted("Output file ", run.outputName, " is not a regular file."), run.outputName,
                              "is not a regular file, not written", true);
    }
    choice.found = look.identity;
  } else {
    exists = IsOk(IdentifyName(run.outputName, choice.found));
  }
  if (HasNotesExtension(run.outputName) && !(exists && choice.found.directory)) {
    if (!exists) {
      return RefuseWithReason(run, Quoted("Output file ", run.outputName, " has the notes files' extension."),
                              run.outputName, "has the notes files' extension", true);
    }
    return RefuseWithReason(run, Quoted("Output file ", run.outputName, " is a notes file."), run.outputName,
                            "is a notes file", true);
  }
  if (!exists) return ExitConverted;
  choice.create = false;
  if (choice.found.directory) return ExitConverted;
  if (IsNotesFileNamed(run.outputName, choice.found)) {
    return RefuseWithReason(run, Quoted("Output file ", run.outputName, " is a notes file."), run.outputName,
                            "is a notes file", true);
  }
  if (!MayReplace(run)) {
    CloseOpenedInput(run);
    return ExitRunFailed;
  }
  return ExitConverted;
}

// Opens the output as chosen; an entry that appeared at the name since it was
// looked at is looked at (and asked about) again, a symbolic link to nothing
// is refused. Returns ExitConverted, or the status of a refusal, the input closed.
int OpenChosenOutput(ConversionRun& run, OutputChoice choice) {
  for (int look = 1;; ++look) {
    const bool inFolder = run.outputFolder >= 0;
    const Status opening =
        choice.create
            ? (inFolder ? CreateOutputFileAt(run.output, run.outputFolder, run.outputEntry)
                        : CreateOutputFile(run.output, run.outputName))
            : (inFolder ? OpenExistingOutputFileAt(run.output, run.outputFolder, run.outputEntry, choice.found)
                        : OpenExistingOutputFile(run.output, run.outputName, choice.found));
    if (IsOk(opening)) return ExitConverted;
    const bool appeared = choice.create && opening.error == EEXIST;
    if (appeared && !inFolder && IsDanglingLink(run.outputName)) {
      // The file would be created where the link points, which nobody was asked about.
      return RefuseWithReason(run, Quoted("Output file ", run.outputName, " is a broken symbolic link."),
                              run.outputName, "is a broken symbolic link", true);
    }
    if (appeared && look < OutputLookLimit) {
      if (const int status = ChooseOutput(run, choice); status != ExitConverted) return status;
      continue;
    }
    if (opening.error == EWOULDBLOCK) {
      return RefuseWithReason(run, Quoted("Output file ", run.outputName, " is in use."), run.outputName,
                              "is in use by another run", true);
    }
    return FailedOpening(run, opening, "Unable to open output file.", run.outputName);
  }
}

}  // namespace

bool InputIsStandard(const ConversionRun& run) {
  return !run.commandLine.names.empty() && run.commandLine.names[0] == StandardStreamName;
}

bool OutputIsStandard(const ConversionRun& run) {
  return run.commandLine.names.size() > 1 && run.commandLine.names[1] == StandardStreamName;
}

bool IsYes(std::string_view answer) { return !answer.empty() && (answer[0] == 'Y' || answer[0] == 'y'); }

int RefuseConsoleAsNamedFiles(ConversionRun& run) {
  if (!ConsoleIsOnAnyFile()) return ExitConverted;
  const std::vector<std::string>& names = run.commandLine.names;
  if (IsManyArchives(run.commandLine)) {
    for (const std::string& name : names) {
      if (name.empty()) continue;
      if (const int status = RefuseConsoleAsNamedFile(run, CompleteInputName(name), "input"); status != ExitConverted) {
        return status;
      }
    }
    return ExitConverted;
  }
  if (!names.empty() && !names[0].empty() && !InputIsStandard(run)) {
    if (const int status = RefuseConsoleAsNamedFile(run, CompleteInputName(names[0]), "input"); status != ExitConverted) {
      return status;
    }
  }
  if (names.size() > 1 && !names[1].empty() && !OutputIsStandard(run)) {
    const std::string output = CompleteOutputName(names[1], OutputExtensionFor(run.commandLine.enex, run.commandLine.json));
    return RefuseConsoleAsNamedFile(run, output, "output");
  }
  return ExitConverted;
}

Status FindInputFile(const std::string& name) {
  FileIdentity identity;
  const Status lookUp = IdentifyName(name, identity);
  if (IsOk(lookUp) && identity.directory) return FailedStatus(EISDIR);
  return lookUp;
}

int CheckInputName(ConversionRun& run) {
  if (InputIsStandard(run)) return ExitConverted;
  run.inputName = CompleteInputName(run.inputName);
  const Status found = FindInputFile(run.inputName);
  if (!IsOk(found)) {
    return RefuseWithReason(run, Quoted("Input file ", run.inputName, " couldn't be found."), run.inputName,
                            std::strerror(found.error), false);
  }
  return RefuseConsoleAsNamedFile(run, run.inputName, "input");
}

int OpenRunInput(ConversionRun& run) {
  const Status opening = InputIsStandard(run) ? OpenStandardInput(run.input) : OpenInputFile(run.input, run.inputName);
  if (!IsOk(opening)) return FailedOpening(run, opening, "Unable to open input file.", run.inputName);
  // The console's file as the input is not meant.
  if (ConsoleIsOnFile(run.input.identity) != ConsoleOnFile::No) {
    CloseInputFile(run.input);
    return RefuseConsoleAsFile(run, run.input.identity, "input", run.inputName);
  }
  return ExitConverted;
}

int OpenRunFiles(ConversionRun& run) {
  const bool standardInput = InputIsStandard(run);
  const bool standardOutput = OutputIsStandard(run);
  OutputChoice choice;
  if (!standardOutput) {
    if (const int status = RefuseConsoleAsNamedFile(run, run.outputName, "output"); status != ExitConverted) {
      return status;
    }

    // The output must never replace the input, whatever name leads to it.
    FileIdentity inputIdentity;
    FileIdentity outputIdentity;
    if (!standardInput && IsOk(IdentifyName(run.inputName, inputIdentity)) &&
        IsOk(IdentifyName(run.outputName, outputIdentity)) && SameFile(inputIdentity, outputIdentity)) {
      return RefuseAsTheInput(run);
    }
    if (const int status = ChooseOutput(run, choice); status != ExitConverted) return status;
  }

  if (const int status = OpenRunInput(run); status != ExitConverted) return status;

  // The output is opened without being emptied, so that the input, under
  // whatever name, and the console's file are refused untouched. Only a file
  // can be lost by writing to it: a terminal or pipe may be both input and
  // standard output.
  if (standardOutput) {
    const Status outputOpening = OpenStandardOutput(run.output);
    if (!IsOk(outputOpening)) {
      return FailedOpening(run, outputOpening, "Unable to open output file.", std::string(StandardOutputName));
    }
  } else if (const int status = OpenChosenOutput(run, choice); status != ExitConverted) {
    return status;
  }
  if (SameFile(run.output.identity, run.input.identity) && (!standardOutput || run.input.identity.regular)) {
    CloseOutputFile(run.output);
    return RefuseAsTheInput(run);
  }
  // Standard output as the output is meant; the console's file is not.
  if (!standardOutput && ConsoleIsOnFile(run.output.identity) != ConsoleOnFile::No) {
    CloseOutputFile(run.output);
    CloseInputFile(run.input);
    return RefuseConsoleAsFile(run, run.output.identity, "output", run.outputName);
  }
  return ExitConverted;
}

int AskInputName(ConversionRun& run) {
  run.inputName = SettleName(run, 0, "Enter the name of the input file, including the file",
                             "extension if it is not .LMN: ");
  if (run.inputName.empty()) return ExitRunFailed;  // ENTER alone: the user wants out
  return CheckInputName(run);
}

int AskFileNames(ConversionRun& run) {
  if (const int status = AskInputName(run); status != ExitConverted) return status;
  run.outputName = SettleName(run, 1, "Enter the filename of the ASCII file to create, including",
                              "the file extension if it is not .TXT: ");
  if (run.outputName.empty()) return ExitRunFailed;
  const CommandLine& line = run.commandLine;
  if (!OutputIsStandard(run)) run.outputName = CompleteOutputName(run.outputName, OutputExtensionFor(line.enex, line.json));
  return OpenRunFiles(run);
}
