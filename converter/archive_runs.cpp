#include "converter/archive_runs.h"

#include <algorithm>
#include <cstring>

#include "converter/banners.h"
#include "converter/conversion.h"
#include "converter/file_dialogue.h"
#include "converter/run_report.h"
#include "export/note_file_names.h"
#include "platform/console.h"
#include "platform/fatal.h"

namespace {

// An output this run has written, so that no later archive writes it again.
struct WrittenOutput {
  std::string name;
  FileIdentity identity;
  bool identified = false;
  std::string inputName;
};

void Remember(std::vector<WrittenOutput>& written, const ConversionRun& run, const std::string& name) {
  WrittenOutput output{name, {}, false, run.inputName};
  output.identified = IsOk(IdentifyName(name, output.identity));
  written.push_back(std::move(output));
}

// The earlier archive whose output is name, by name or by file (a
// case-insensitive file system gives two names one file); null when none.
const WrittenOutput* EarlierWriter(const std::vector<WrittenOutput>& written, const std::string& name) {
  FileIdentity identity;
  const bool exists = IsOk(IdentifyName(name, identity));
  for (const WrittenOutput& output : written) {
    if (output.name == name || (exists && output.identified && SameFile(output.identity, identity))) return &output;
  }
  return nullptr;
}

int RefuseClash(ConversionRun& run, std::string_view what, const std::string& name, const WrittenOutput& earlier) {
  ConsoleWriteLine(std::string(what) + " \"" + ConsoleVisibleName(name) + "\" is also the output of " +
                   ConsoleVisibleName(earlier.inputName) + ".");
  SetReason(run, name, "also the output of " + ConsoleVisibleName(earlier.inputName, ConsoleChannel::Error) + ", not written again", true);
  WriteReason(run);
  return ExitRunFailed;
}

// Opens directory for the notes of run's open input, with the run's settings;
// on failure closes the input and shows why.
int OpenSplitDirectory(ConversionRun& run, NoteExport& exported, const ConverterProfile& profile,
                       const std::string& directory) {
  exported.markdown = run.commandLine.markdown;
  exported.titleBytes = run.conversion.charset != nullptr ? TitleBytes::Utf8 : TitleBytes::EightBit;
  exported.writeBody = profile.writeNoteBody;
  if (ConvertsOutput(run)) exported.conversion = &run.conversion;
  exported.archiveName = std::string(FinalPathComponent(run.inputName));
  const Status opening = OpenNoteExport(exported, directory);
  if (IsOk(opening) && HoldsEarlierExport(exported)) {
    // A second run into the same folder would put a copy of every note
    // beside the first: refused before anything is written.
    CloseNoteExport(exported);
    CloseInputFile(run.input);
    ConsoleWriteLine("Output directory \"" + ConsoleVisibleName(directory) +
                     "\" holds an earlier export (its index.tsv); split into a new folder.");
    SetReason(run, directory, "holds an earlier export (index.tsv), not written into; choose a new folder", true);
    WriteReason(run);
    return ExitRunFailed;
  }
  if (IsOk(opening)) return ExitConverted;
  CloseInputFile(run.input);
  ConsoleWriteLine("Unable to open output file.");
  SetReason(run, directory, std::strerror(opening.error), false);
  WriteReason(run);
  return ExitRunFailed;
}

// The walk of the open input into the open export; closes both and writes the
// run's reason, if any.
int SplitOpenInput(ConversionRun& run, const ConverterProfile& profile, NoteExport& exported) {
  NoteSink sink = RunSink(run, profile, &exported);
  const int status = WalkInput(run, sink);
  CloseInputFile(run.input);
  CloseNoteExport(exported);
  WriteReason(run);
  return status;
}

void ShowConverting(const ConversionRun& run, const std::string& output) {
  if (!run.commandLine.quiet) {
    ConsoleWriteLine("Converting " + ConsoleVisibleName(run.inputName) + " to " + ConsoleVisibleName(output));
  }
}

// One archive of many, its input found: split into a directory of its own.
int SplitArchive(ConversionRun& run, const ConverterProfile& profile, std::vector<WrittenOutput>& written,
                 const ExportDirectory& outputs) {
  const std::string directory = ArchiveOutputName(run.commandLine.split, run.inputName, "");
  ShowConverting(run, directory + "/");
  if (const WrittenOutput* earlier = EarlierWriter(written, directory)) {
    return RefuseClash(run, "Output directory", directory, *earlier);
  }
  if (const int status = OpenRunInput(run); status != ExitConverted) return status;
  NoteExport exported;
  // The run chose this name, not the user: a link planted there is not followed.
  exported.directory.followLink = false;
  // Made through DIR's handle, opened once.
  exported.directory.parent = outputs.descriptor;
  exported.directory.entry = ArchiveOutputName("", run.inputName, "");
  if (const int status = OpenSplitDirectory(run, exported, profile, directory); status != ExitConverted) {
    return status;
  }
  NameFatalReport(run.programName, ConsoleVisibleName(run.inputName, ConsoleChannel::Error),
                  ConsoleVisibleName(directory, ConsoleChannel::Error));
  Remember(written, run, directory);
  return SplitOpenInput(run, profile, exported);
}

// One archive of many, its input found: converted into DIRECTORY/NAME.txt
// (or the format's extension). A name that an earlier archive of this run
// took (a/notes.lmn, b/notes.lmn) is numbered as a split numbers its notes,
// "NAME (2).txt", and standard error says so.
int ConvertArchive(ConversionRun& run, const ConverterProfile& profile, std::vector<WrittenOutput>& written,
                   const ExportDirectory& outputs) {
  const CommandLine& line = run.commandLine;
  const std::string_view extension = OutputExtensionFor(line.enex, line.json);
  run.outputName = ArchiveOutputName(line.outputDirectory, run.inputName, extension);
  // Made through the folder's handle, opened once: a folder moved away and a
  // link put in its place mid-run changes nothing.
  run.outputFolder = outputs.descriptor;
  run.outputEntry = ArchiveOutputName("", run.inputName, extension);
  std::string taken;
  std::string takenBy;
  if (const WrittenOutput* earlier = EarlierWriter(written, run.outputName)) {
    taken = run.outputName;
    takenBy = earlier->inputName;
    const std::string base = ArchiveOutputName(line.outputDirectory, run.inputName, "");
    const std::string stem = ArchiveOutputName("", run.inputName, "");
    std::uint32_t number = 2;
    do {
      run.outputEntry = NumberedFileName(stem, number, extension);
      run.outputName = NumberedFileName(base, number++, extension);
    } while (EarlierWriter(written, run.outputName) != nullptr);
  }
  ShowConverting(run, run.outputName);
  if (!taken.empty()) {
    ConsoleWriteError(std::string(run.programName) + ": " + ConsoleVisibleName(run.inputName, ConsoleChannel::Error) +
                      ": " + ConsoleVisibleName(taken, ConsoleChannel::Error) + " is the output of " +
                      ConsoleVisibleName(takenBy, ConsoleChannel::Error) + ", so this archive goes to " +
                      ConsoleVisibleName(run.outputName, ConsoleChannel::Error) + "\n");
  }
  if (const int status = OpenRunFiles(run); status != ExitConverted) return status;
  Remember(written, run, run.outputName);
  return ConvertOpenFiles(run, profile);
}

// The last line of a run over many archives; the damaged ones (some notes
// written, yet not converted completely) are named only when there are any.
void ShowArchiveCount(std::uint32_t converted, std::uint32_t damaged, std::uint32_t rejected) {
  ConsoleWriteNumber(converted);
  ConsoleWrite(converted == 1 ? " archive converted, " : " archives converted, ");
  if (damaged > 0) {
    ConsoleWriteNumber(damaged);
    ConsoleWrite(" damaged, ");
  }
  ConsoleWriteNumber(rejected);
  ConsoleWriteLine(" rejected.");
}

}  // namespace

std::string ArchiveOutputName(std::string_view directory, std::string_view inputName, std::string_view extension) {
  std::string_view stem = FinalPathComponent(inputName);
  // A stem of full stops alone ("." or ".." from "..lmn" or "...lmn") would
  // name the directory itself or its parent: the whole component stays.
  const std::size_t dot = stem.rfind('.');
  if (dot != std::string_view::npos && stem.find_first_not_of('.') < dot) stem = stem.substr(0, dot);
  std::string name(directory);
  if (!name.empty() && name.back() != '/') name += '/';
  name += stem;
  name += extension;
  return name;
}

int RunSplit(ConversionRun& run, const ConverterProfile& profile) {
  const bool quiet = run.commandLine.quiet;
  if (!quiet) ShowIntro();
  if (const int status = AskInputName(run); status != ExitConverted) return status;
  if (const int status = OpenRunInput(run); status != ExitConverted) return status;
  NoteExport exported;
  if (const int status = OpenSplitDirectory(run, exported, profile, run.commandLine.split); status != ExitConverted) {
    return status;
  }
  NameFatalReport(run.programName, ConsoleVisibleName(run.inputName, ConsoleChannel::Error),
                  ConsoleVisibleName(run.commandLine.split, ConsoleChannel::Error));
  const int status = SplitOpenInput(run, profile, exported);
  if (!quiet) ShowClosing();
  return status;
}

int RunArchives(ConversionRun& run, const ConverterProfile& profile) {
  const CommandLine& line = run.commandLine;
  const bool split = !line.split.empty();
  const std::string& directory = split ? line.split : line.outputDirectory;
  if (!line.quiet) ShowIntro();
  // Held open until the end, which removes it again if this run made it and
  // no archive put anything into it.
  ExportDirectory outputs;
  if (const Status made = OpenExportDirectory(outputs, directory); !IsOk(made)) {
    ConsoleWriteLine("Unable to open output file.");
    SetReason(run, directory, std::strerror(made.error), false);
    WriteReason(run);
    return ExitRunFailed;
  }
  std::vector<WrittenOutput> written;
  int highest = ExitConverted;
  std::uint32_t converted = 0;
  std::uint32_t damaged = 0;
  std::uint32_t rejected = 0;
  for (std::size_t at = 0; at < line.names.size(); ++at) {
    if (at > 0 && !line.quiet) ConsoleWriteLineEnd();
    run.input = InputFile{};
    run.output = OutputFile{};
    run.noteCount = 0;
    run.reason.clear();
    run.inputName = line.names[at];
    // Each step writes its reason on standard error itself.
    int status = CheckInputName(run);
    if (status == ExitConverted) {
      status = split ? SplitArchive(run, profile, written, outputs) : ConvertArchive(run, profile, written, outputs);
    }
    // The console's own file among the names ends the run there and then.
    if (run.endsRun) return ExitRunFailed;
    highest = std::max(highest, status);
    if (status == ExitConverted) {
      converted += 1;
    } else {
      (run.noteCount > 0 ? damaged : rejected) += 1;
    }
  }
  CloseExportDirectory(outputs);
  if (!line.quiet) {
    ShowClosing();
    ConsoleWriteLineEnd();
    ShowArchiveCount(converted, damaged, rejected);
  }
  return highest;
}
