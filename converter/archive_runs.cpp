#include "converter/archive_runs.h"

#include <algorithm>

#include "converter/file_dialogue.h"
#include "platform/console.h"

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
  output.identified = IsComplete(IdentifyName(name, output.identity));
  written.push_back(std::move(output));
}

// The earlier archive whose output is name, by name or by file (a
// case-insensitive file system gives two names one file); null when none.
const WrittenOutput* EarlierWriter(const std::vector<WrittenOutput>& written, const std::string& name) {
  FileIdentity identity;
  const bool exists = IsComplete(IdentifyName(name, identity));
  for (const WrittenOutput& output : written) {
    if (output.name == name || (exists && output.identified && SameFile(output.identity, identity))) return &output;
  }
  return nullptr;
}

int RefuseClash(std::string_view what, const std::string& name, const WrittenOutput& earlier) {
  ConsoleWriteLine(std::string(what) + " \"" + name + "\" is also the output of " + earlier.inputName + ".");
  return ExitDialogueEnded;
}

// Opens directory for the notes of run's open input; on failure closes the
// input and shows why.
int OpenSplitDirectory(ConversionRun& run, NoteExport& exported, const ConverterProfile& profile,
                       const ArchiveSettings& settings, const std::string& directory) {
  exported.markdown = settings.markdown;
  exported.writeBody = profile.writeNoteBody;
  const IoResult opening = OpenNoteExport(exported, directory);
  if (IsComplete(opening)) return ExitConverted;
  CloseInputFile(run.input);
  ConsoleWriteLine("Unable to open output file.");
  return ExitDialogueEnded;
}

// The walk of the open input into the open export; closes both.
int SplitOpenInput(ConversionRun& run, const ConverterProfile& profile, NoteExport& exported) {
  run.noteExport = &exported;
  const int status = ConvertInput(run, profile);
  run.noteExport = nullptr;
  CloseInputFile(run.input);
  CloseNoteExport(exported);
  return status;
}

void ShowConverting(const ArchiveSettings& settings, const std::string& input, const std::string& output) {
  if (!settings.quiet) ConsoleWriteLine("Converting " + input + " to " + output);
}

// One archive of many, its input found: split into a directory of its own.
int SplitArchive(ConversionRun& run, const ConverterProfile& profile, const ArchiveSettings& settings,
                 std::vector<WrittenOutput>& written) {
  const std::string directory = ArchiveOutputName(settings.splitDirectory, run.inputName, "");
  ShowConverting(settings, run.inputName, directory + "/");
  if (const WrittenOutput* earlier = EarlierWriter(written, directory)) {
    return RefuseClash("Output directory", directory, *earlier);
  }
  if (const int status = OpenRunInput(run); status != ExitConverted) return status;
  NoteExport exported;
  if (const int status = OpenSplitDirectory(run, exported, profile, settings, directory); status != ExitConverted) {
    return status;
  }
  Remember(written, run, directory);
  return SplitOpenInput(run, profile, exported);
}

// One archive of many, its input found: converted into DIRECTORY/NAME.txt.
int ConvertArchive(ConversionRun& run, const ConverterProfile& profile, const ArchiveSettings& settings,
                   std::vector<WrittenOutput>& written) {
  run.outputName = ArchiveOutputName(settings.outputDirectory, run.inputName, OutputExtension);
  ShowConverting(settings, run.inputName, run.outputName);
  if (const WrittenOutput* earlier = EarlierWriter(written, run.outputName)) {
    return RefuseClash("Output file", run.outputName, *earlier);
  }
  if (const int status = OpenRunFiles(run); status != ExitConverted) return status;
  Remember(written, run, run.outputName);
  const int status = ConvertInput(run, profile);
  CloseFiles(run);
  return status;
}

void ShowArchiveCount(std::uint32_t converted, std::uint32_t rejected) {
  ConsoleWriteNumber(converted);
  ConsoleWrite(converted == 1 ? " archive converted, " : " archives converted, ");
  ConsoleWriteNumber(rejected);
  ConsoleWriteLine(" rejected.");
}

}  // namespace

std::string ArchiveOutputName(std::string_view directory, std::string_view inputName, std::string_view extension) {
  std::string_view stem = FinalPathComponent(inputName);
  const std::size_t dot = stem.rfind('.');
  if (dot != std::string_view::npos && dot > 0) stem = stem.substr(0, dot);
  std::string name(directory);
  if (!name.empty() && name.back() != '/') name += '/';
  name += stem;
  name += extension;
  return name;
}

void RunSplit(ConversionRun& run, const ConverterProfile& profile, const ArchiveSettings& settings) {
  if (!settings.quiet) ShowIntro();
  AskInputName(run);
  if (const int status = OpenRunInput(run); status != ExitConverted) ConsoleEndProcess(status);
  NoteExport exported;
  const int opening = OpenSplitDirectory(run, exported, profile, settings, settings.splitDirectory);
  if (opening != ExitConverted) ConsoleEndProcess(opening);
  const int status = SplitOpenInput(run, profile, exported);
  if (!settings.quiet) ShowClosing();
  ConsoleEndProcess(status);
}

void RunArchives(ConversionRun& run, const ConverterProfile& profile, const ArchiveSettings& settings,
                 const std::vector<std::string>& names) {
  const bool split = !settings.splitDirectory.empty();
  if (!settings.quiet) ShowIntro();
  if (!IsComplete(EnsureDirectory(split ? settings.splitDirectory : settings.outputDirectory))) {
    ConsoleWriteLine("Unable to open output file.");
    ConsoleEndProcess(ExitDialogueEnded);
  }
  std::vector<WrittenOutput> written;
  int highest = ExitConverted;
  std::uint32_t converted = 0;
  std::uint32_t rejected = 0;
  for (std::size_t at = 0; at < names.size(); ++at) {
    if (at > 0 && !settings.quiet) ConsoleWriteLineEnd();
    run.input = InputFile{};
    run.output = OutputFile{};
    run.noteCount = 0;
    run.inputName = names[at];
    int status = CheckInputName(run);
    if (status == ExitConverted) {
      status = split ? SplitArchive(run, profile, settings, written) : ConvertArchive(run, profile, settings, written);
    }
    highest = std::max(highest, status);
    (status == ExitConverted ? converted : rejected) += 1;
  }
  if (!settings.quiet) {
    ShowClosing();
    ConsoleWriteLineEnd();
    ShowArchiveCount(converted, rejected);
  }
  ConsoleEndProcess(highest);
}
