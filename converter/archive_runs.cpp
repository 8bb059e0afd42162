#include "converter/archive_runs.h"

#include <algorithm>
#include <csignal>
#include <cstring>

#include "converter/banners.h"
#include "converter/conversion.h"
#include "converter/file_dialogue.h"
#include "converter/run_report.h"
#include "export/note_file_names.h"
#include "platform/console.h"
#include "platform/fatal.h"
#include "platform/jobs.h"
#include "platform/process.h"
#include "platform/signals.h"

namespace {

// An output this run has written, so that no later archive writes it again.
struct WrittenOutput {
  std::string name;
  FileIdentity identity;
  bool identified = false;
  std::string inputName;
};

void Remember(std::vector<WrittenOutput>& written, const std::string& inputName, const std::string& name) {
  WrittenOutput output{name, {}, false, inputName};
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

// One archive of many, its input found: the directory of its own for its
// split, named, shown and opened with the input; ExitConverted when both are.
int OpenSplitArchive(ConversionRun& run, const ConverterProfile& profile, std::vector<WrittenOutput>& written,
                     const ExportDirectory& outputs, NoteExport& exported) {
  const std::string directory = ArchiveOutputName(run.commandLine.split, run.inputName, "");
  ShowConverting(run, directory + "/");
  if (const WrittenOutput* earlier = EarlierWriter(written, directory)) {
    return RefuseClash(run, "Output directory", directory, *earlier);
  }
  if (const int status = OpenRunInput(run); status != ExitConverted) return status;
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
  Remember(written, run.inputName, directory);
  return ExitConverted;
}

// One archive of many, its input found: its output DIRECTORY/NAME.txt (or
// the format's extension) named, shown and opened with the input;
// ExitConverted when both are. A name that an earlier archive of this run
// took (a/notes.lmn, b/notes.lmn) is numbered as a split numbers its notes,
// "NAME (2).txt", and standard error says so.
int OpenOutputArchive(ConversionRun& run, std::vector<WrittenOutput>& written, const ExportDirectory& outputs) {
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
  Remember(written, run.inputName, run.outputName);
  return ExitConverted;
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

// The archives of a run over many, so far.
struct ArchiveTally {
  int highest = ExitConverted;
  std::uint32_t converted = 0;
  std::uint32_t damaged = 0;  // some notes written, yet not converted completely
  std::uint32_t rejected = 0;
};

void Count(ArchiveTally& tally, int status, bool someNotes) {
  tally.highest = std::max(tally.highest, status);
  if (status == ExitConverted) {
    tally.converted += 1;
  } else {
    (someNotes ? tally.damaged : tally.rejected) += 1;
  }
}

// What one archive of many shares with the others: the settings, the outputs
// taken so far and the folder they go into.
struct ManyArchives {
  const ConverterProfile* profile = nullptr;
  bool split = false;
  std::vector<WrittenOutput> written;
  ExportDirectory outputs;
};

// A fresh start of run's record for the archive named name.
void BeginArchive(ConversionRun& run, const std::string& name) {
  run.input = InputFile{};
  run.output = OutputFile{};
  run.noteCount = 0;
  run.reason.clear();
  run.inputName = name;
}

// The first half of one archive of many: its name checked, its output named,
// shown and opened with its input. ExitConverted when both are open, the
// output then the last of many.written. Each step writes its reason on
// standard error itself.
int OpenArchive(ConversionRun& run, ManyArchives& many, NoteExport& exported) {
  const int status = CheckInputName(run);
  if (status != ExitConverted) return status;
  return many.split ? OpenSplitArchive(run, *many.profile, many.written, many.outputs, exported)
                    : OpenOutputArchive(run, many.written, many.outputs);
}

// The second half: the walk of the open files, their closing and the reason.
int FinishArchive(ConversionRun& run, const ManyArchives& many, NoteExport& exported) {
  return many.split ? SplitOpenInput(run, *many.profile, exported) : ConvertOpenFiles(run, *many.profile);
}

// The archives from names[from] on, one after another. Returns -1 when the
// run is to close, or the status it ends with at once.
int ConvertInTurn(ConversionRun& run, ManyArchives& many, ArchiveTally& tally, std::size_t from) {
  const CommandLine& line = run.commandLine;
  for (std::size_t at = from; at < line.names.size(); ++at) {
    if (at > 0 && !line.quiet) ConsoleWriteLineEnd();
    BeginArchive(run, line.names[at]);
    NoteExport exported;
    int status = OpenArchive(run, many, exported);
    if (status == ExitConverted) status = FinishArchive(run, many, exported);
    // The console's own file among the names ends the run there and then.
    if (run.endsRun) return ExitRunFailed;
    Count(tally, status, run.noteCount > 0);
  }
  return -1;
}

// A job's reports to the run, each a letter and its fields: 'P' when the
// archive's files are open or refused (opened, endsRun, then the output's
// name and the input's name, each as its length in 4 bytes and its bytes),
// 'F' when it is done (status, some notes written, endsRun).
constexpr char PreparedReport = 'P';
constexpr char FinishedReport = 'F';

void PutName(std::string& report, const std::string& name) {
  const auto length = static_cast<std::uint32_t>(name.size());
  report.append(reinterpret_cast<const char*>(&length), sizeof length);
  report += name;
}

// One archive of many, run as a job: the same steps as in turn, the opening
// told to the run before the conversion, so that the next archive's output
// is named with this one's taken. Ends the job's process.
[[noreturn]] void ConvertAsJob(ConversionRun& run, ManyArchives& many) {
  NoteExport exported;
  const std::size_t taken = many.written.size();
  int status = OpenArchive(run, many, exported);
  std::string prepared(1, PreparedReport);
  prepared += static_cast<char>(many.written.size() > taken ? 1 : 0);
  prepared += static_cast<char>(run.endsRun ? 1 : 0);
  PutName(prepared, many.written.size() > taken ? many.written.back().name : std::string());
  PutName(prepared, run.inputName);
  SendJobReport(prepared);
  if (status == ExitConverted) status = FinishArchive(run, many, exported);
  ConsoleWritePending();
  const char finished[] = {FinishedReport, static_cast<char>(status), static_cast<char>(run.noteCount > 0 ? 1 : 0),
                           static_cast<char>(run.endsRun ? 1 : 0)};
  SendJobReport(std::string_view(finished, sizeof finished));
  ExitProcess(ExitConverted);
}

// One archive of many as the run sees its job.
struct ArchiveJob {
  Job job;
  bool started = false;
  bool prepared = false;
  bool finished = false;
  int status = ExitConverted;
  bool someNotes = false;
  bool endsRun = false;
  bool shown = false;
};

// Takes the whole reports in job.received; false when one is malformed.
bool TakeReports(ArchiveJob& archive, ManyArchives& many) {
  std::string& bytes = archive.job.received;
  std::size_t at = 0;
  const auto name = [&](std::string& into) {
    std::uint32_t length = 0;
    if (bytes.size() - at < sizeof length) return false;
    std::memcpy(&length, bytes.data() + at, sizeof length);
    if (bytes.size() - at - sizeof length < length) return false;
    into.assign(bytes, at + sizeof length, length);
    at += sizeof length + length;
    return true;
  };
  for (;;) {
    const std::size_t begin = at;
    if (at == bytes.size()) break;
    if (bytes[at] == PreparedReport && bytes.size() - at >= 3) {
      const bool opened = bytes[at + 1] != 0;
      const bool endsRun = bytes[at + 2] != 0;
      at += 3;
      std::string output;
      std::string input;
      if (!name(output) || !name(input)) {
        at = begin;
        break;
      }
      if (opened) Remember(many.written, input, output);
      archive.prepared = true;
      archive.endsRun = endsRun;
    } else if (bytes[at] == FinishedReport && bytes.size() - at >= 4) {
      archive.status = static_cast<unsigned char>(bytes[at + 1]);
      archive.someNotes = bytes[at + 2] != 0;
      archive.endsRun = bytes[at + 3] != 0;
      archive.finished = true;
      at += 4;
    } else if (bytes[at] == PreparedReport || bytes[at] == FinishedReport) {
      break;  // the rest is still on its way
    } else {
      return false;
    }
  }
  bytes.erase(0, at);
  return true;
}

// How a run of jobs stops before its end.
enum class JobsStop { None, Failed, Interrupted };

// The archives from names[from] on, up to jobCount at once, each in a job of
// its own whose console text is shown whole, archive by archive in the order
// given. An archive is started once the one before it has opened its files,
// so that outputs are named in that order, with the names taken before.
// Returns as ConvertInTurn; a failure or an interrupt in any job stops every
// job and ends the process, the archives done shown first.
int ConvertAtOnce(ConversionRun& run, ManyArchives& many, ArchiveTally& tally, unsigned jobCount) {
  const CommandLine& line = run.commandLine;
  const std::size_t count = line.names.size();
  std::vector<ArchiveJob> archives(count);
  std::vector<Job*> running;
  const bool oneStream = ConsoleMeetsStandardError();
  std::size_t next = 0;   // the next archive to start
  std::size_t shown = 0;  // the archives shown so far
  bool mayStart = true;   // no archive opening its files, none ending the run
  JobsStop stop = JobsStop::None;
  std::size_t failed = count;  // the archive whose job failed
  int failedStatus = ExitRunFailed;
  JobInterrupt interrupt;
  // Caught in the jobs from their start; here read with the other interrupts.
  CatchQuitAsInterrupt();
  if (!IsOk(BeginJobs())) return ConvertInTurn(run, many, tally, 0);
  for (;;) {
    // What is done, in order.
    while (stop == JobsStop::None && shown < next && archives[shown].finished && archives[shown].job.ended) {
      if (shown > 0 && !line.quiet) ConsoleWriteLineEnd();
      ShowJobOutput(archives[shown].job);
      archives[shown].shown = true;
      if (archives[shown].endsRun) {
        EndJobs();
        return ExitRunFailed;
      }
      Count(tally, archives[shown].status, archives[shown].someNotes);
      shown += 1;
    }
    if (stop == JobsStop::None && shown == count) {
      EndJobs();
      return -1;
    }
    if (stop == JobsStop::None && mayStart && next < count && running.size() < jobCount) {
      BeginArchive(run, line.names[next]);
      ArchiveJob& archive = archives[next];
      const Result<JobSide> started = StartJob(archive.job, oneStream);
      if (IsOk(started.status) && started.value == JobSide::Job) {
        for (Job* other : running) ForgetJob(*other);
        ConvertAsJob(run, many);
      }
      if (IsOk(started.status)) {
        archive.started = true;
        running.push_back(&archive.job);
        mayStart = false;
        next += 1;
        continue;
      }
      // No process to be had: with none running, the rest in turn here.
      if (running.empty()) {
        EndJobs();
        return ConvertInTurn(run, many, tally, next);
      }
    }
    if (running.empty()) break;
    const JobInterrupt came = WaitForJobs(running);
    if (came.signal != 0 && stop != JobsStop::Failed) {
      // SIGTERM, which every job catches from its start, whatever came.
      if (stop == JobsStop::None) SignalJobs(running, SIGTERM);
      stop = JobsStop::Interrupted;
      interrupt = came;
    }
    for (std::size_t at = shown; at < next; ++at) {
      ArchiveJob& archive = archives[at];
      if (archive.shown || !archive.started) continue;
      const bool wasPrepared = archive.prepared;
      const bool wellFormed = TakeReports(archive, many);
      if (!wasPrepared && archive.prepared && !archive.endsRun) mayStart = true;
      if (!archive.job.ended) {
        if (!wellFormed) kill(archive.job.pid, SIGKILL);
        continue;
      }
      running.erase(std::remove(running.begin(), running.end(), &archive.job), running.end());
      if (at != shown || !archive.finished) HoldJobOutput(archive.job);
      if (archive.finished || stop != JobsStop::None) continue;
      // Ended before it was done: a fatal failure, an interrupt of its own,
      // or a signal from elsewhere. Every other job is stopped.
      SignalJobs(running, SIGTERM);
      if (archive.job.exitStatus == InterruptExitStatus) {
        stop = JobsStop::Interrupted;
        interrupt = {SIGTERM, false};
      } else {
        stop = JobsStop::Failed;
        failed = at;
        failedStatus = archive.job.exitStatus != ExitConverted ? archive.job.exitStatus : ExitRunFailed;
      }
    }
  }
  // Stopped: the archives done, in order, then the failed one's text with its
  // report; unfinished outputs are left as an interrupt leaves them.
  bool first = shown == 0;
  for (std::size_t at = shown; at < next; ++at) {
    if (!archives[at].finished && at != failed) continue;
    if (!first && !line.quiet) ConsoleWriteLineEnd();
    first = false;
    ShowJobOutput(archives[at].job);
  }
  if (stop == JobsStop::Interrupted) {
    // The run's own signal, when one came after a job's: how the console ends.
    const JobInterrupt pending = PendingInterrupt();
    if (pending.signal != 0) interrupt = pending;
    EndAsInterrupted(interrupt.signal, interrupt.keyTyped);
  }
  ConsoleWritePending();
  ExitProcess(failedStatus);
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
  ManyArchives many;
  many.profile = &profile;
  many.split = !line.split.empty();
  const std::string& directory = many.split ? line.split : line.outputDirectory;
  if (!line.quiet) ShowIntro();
  // Held open until the end, which removes it again if this run made it and
  // no archive put anything into it.
  if (const Status made = OpenExportDirectory(many.outputs, directory); !IsOk(made)) {
    ConsoleWriteLine("Unable to open output file.");
    SetReason(run, directory, std::strerror(made.error), false);
    WriteReason(run);
    return ExitRunFailed;
  }
  ArchiveTally tally;
  const unsigned jobs = std::min<std::size_t>(line.jobs == 0 ? ProcessorCount() : line.jobs, line.names.size());
  const int ended = jobs > 1 ? ConvertAtOnce(run, many, tally, jobs) : ConvertInTurn(run, many, tally, 0);
  if (ended >= 0) return ended;
  CloseExportDirectory(many.outputs);
  if (!line.quiet) {
    ShowClosing();
    ConsoleWriteLineEnd();
    ShowArchiveCount(tally.converted, tally.damaged, tally.rejected);
  }
  return tally.highest;
}
