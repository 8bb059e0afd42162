#include "converter/conversion_run.h"

#include "converter/archive_runs.h"
#include "converter/conversion.h"
#include "converter/file_dialogue.h"
#include "converter/inspection.h"
#include "converter/banners.h"
#include "converter/usage.h"
#include "platform/console.h"
#include "platform/fatal.h"
#include "platform/signals.h"

namespace {

// Reads the command line into run and loads the character set it names;
// returns "" or the usage error.
std::string SettleCommandLine(ConversionRun& run, const std::vector<std::string>& arguments) {
  std::string error = ParseCommandLine(arguments, run.commandLine);
  if (!error.empty() || run.commandLine.help || run.commandLine.version) return error;
  const CommandLine& line = run.commandLine;
  // The formats for other notes programs are UTF-8: from CP1252 unless a set is named.
  const std::string charset = line.charset.empty() && WritesUtf8(line) ? std::string("CP1252") : line.charset;
  if (!charset.empty()) {
    error = LoadCharset(charset, run.charset);
    if (!error.empty()) return error;
    run.conversion.charset = &run.charset;
  }
  if (line.lineEnds == LineEnds::Lf) run.conversion.lineEnd = "\n";
  return {};
}

// Names the arguments beyond INPUT and OUTPUT (beyond INPUT with --split) on
// standard error: they are ignored, and a glob that gave more names than meant
// is seen.
void NameIgnoredArguments(const ConversionRun& run) {
  if (IsManyArchives(run.commandLine)) return;
  const std::vector<std::string>& names = run.commandLine.names;
  const std::size_t taken = run.commandLine.split.empty() ? 2 : 1;
  for (std::size_t at = taken; at < names.size(); ++at) {
    ConsoleWriteError(std::string(run.programName) + ": ignoring extra argument '" +
                      ConsoleVisibleName(names[at], ConsoleChannel::Error) + "'\n");
  }
}

// One archive into one output: the introduction, the dialogue, the
// conversion and the closing banner. A dialogue that ends shows no banner.
int RunOneArchive(ConversionRun& run, const ConverterProfile& profile) {
  if (!run.commandLine.quiet) ShowIntro();
  if (const int status = AskFileNames(run); status != ExitConverted) return status;
  const int status = ConvertOpenFiles(run, profile);
  if (!run.commandLine.quiet) ShowClosing();
  return status;
}

// The run from the command line to its exit status.
int Run(const ConverterProfile& profile, const std::vector<std::string>& arguments) {
  ReportAllocationFailures();
  ConversionRun run;
  run.programName = profile.programName;
  const std::string usageError = SettleCommandLine(run, arguments);
  if (!usageError.empty()) {
    // The error quotes the argument with its control bytes escaped.
    ConsoleWriteError(UsageErrorText(profile.programName, usageError));
    return ExitRunFailed;
  }
  // --help and --version answer before anything of the run: no title, no
  // banner; so do --list and --check, which read the inputs alone.
  int answered = ExitConverted;
  if (AnswerInformationRequest(profile, run.commandLine, answered)) return answered;
  if (run.commandLine.list || run.commandLine.check) return InspectInputs(run);
  InstallInterruptHandlers();
  // With the notes on standard output, the console is standard error.
  ConsoleOpen(profile.consoleTitle, OutputIsStandard(run) ? ConsoleStream::StandardError : ConsoleStream::StandardOutput);
  if (const int status = RefuseConsoleAsNamedFiles(run); status != ExitConverted) return status;
  NameIgnoredArguments(run);
  if (IsManyArchives(run.commandLine)) return RunArchives(run, profile);
  if (!run.commandLine.split.empty()) return RunSplit(run, profile);
  return RunOneArchive(run, profile);
}

}  // namespace

void RunConversion(const ConverterProfile& profile, std::vector<std::string> arguments) {
  IgnoreFileSizeLimitSignal();
  // The one end of a run that ends normally; the console (the title made
  // inactive) ends with it, when it was opened.
  ConsoleEndProcess(Run(profile, arguments));
}
