#include "converter/archive_runs.h"

#include <algorithm>
#include <csignal>
#include <cstring>

#include "converter/banners.h"
#include "converter/conversion.h"
#include "converter/file_dialogue.h"
#include "converter/name_completion.h"
#include "converter/run_report.h"
#include "export/note_file_names.h"
#include "platform/console.h"
#include "platform/fatal.h"
#include "platform/file_identity.h"
#include "platform/jobs.h"
#include "platform/process.h"
#include "platform/signals.h"

namespace {

// An output this run has written, so that no later archive writes it again.
struct WrittenOutput {
  std::string name;
  std::string inputName;
};

// An archive named in the run, found as a file: no other archive's output may
// be it (a.lmn's a.txt, where a.txt is a damaged archive named too).
struct ArchiveInput {
  std::string name;
  FileIdentity identity;
};

// The archives of names that are files, as each archive's input is completed.
std::vector<ArchiveInput> ArchiveInputs(const std::vector<std::string>& names) {
  std::vector<ArchiveInput> inputs;
  for (const std::string& given : names) {
    ArchiveInput input{CompleteInputName(given), {}};
    if (IsOk(IdentifyName(input.name, input.identity)) && input.identity.regular) inputs.push_back(std::move(input));
  }
  return inputs;
}

// The archive of the run, other than inputName itself, that the file name
// leads to; null when none. Its own input as its output is refused later.
const ArchiveInput* OtherArchiveAt(const std::vector<ArchiveInput>& inputs, const std::string& name,
                                   const std::string& inputName) {
  FileIdentity output;
  FileIdentity own;
  if (inputs.empty() || !IsOk(IdentifyName(name, output))) return nullptr;
  const bool ownFound = IsOk(IdentifyName(inputName, own));
  for (const ArchiveInput& input : inputs) {
    if (SameFile(input.identity, output) && !(ownFound && SameFile(input.identity, own))) return &input;
  }
  return nullptr;
}

void Remember(std::vector<WrittenOutput>& written, const std::string& inputName, const std::string& name) {
  written.push_back({name, inputName});
}

// What stands for an archive's or an output's name where two names may be one
// file: the final component up to its first blank or full stop (the stem
// before an extension or a number " (2)"), in ASCII lower case; folded is
// false when a byte there is not ASCII, which a file system may fold in ways
// not known here.
struct NameKey {
  std::string key;
  bool folded = true;
};

NameKey KeyOf(std::string_view name) {
  const std::string_view component = FinalPathComponent(name);
  NameKey key{std::string(component.substr(0, component.find_first_of(" ."))), true};
  for (char& c : key.key) {
    if (static_cast<unsigned char>(c) >= 0x80) key.folded = false;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return key;
}

// True when a and b could name one file: equal keys, or one not folded.
bool MayBeOneFile(const NameKey& a, const NameKey& b) { return !a.folded || !b.folded || a.key == b.key; }

// The earlier archive whose output is name, by name or by file (a
// case-insensitive file system gives two names one file); null when none.
// The earlier output is looked at now, by its name: a file it replaced may
// have gone, and its number been given to another.
const WrittenOutput* EarlierWriter(const std::vector<WrittenOutput>& written, const std::string& name) {
  FileIdentity identity;
  const bool exists = IsOk(IdentifyName(name, identity));
  const NameKey key = KeyOf(name);
  for (const WrittenOutput& output : written) {
    if (output.name == name) return &output;
    FileIdentity earlier;
    if (exists && MayBeOneFile(KeyOf(output.name), key) && IsOk(IdentifyName(output.name, earlier)) &&
        SameFile(earlier, identity)) {
      return &output;
    }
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
  run.input.readAheadWhenLarge = ReadsAhead(run, profile);
  run.readsTrustedChainAhead = profile.readsAhead && run.commandLine.salvage;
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
int OpenOutputArchive(ConversionRun& run, std::vector<WrittenOutput>& written, const std::vector<ArchiveInput>& inputs,
                      const ExportDirectory& outputs) {
  const CommandLine& line = run.commandLine;
  const std::string_view extension = OutputExtensionFor(line.enex, line.json);
  run.outputName = ArchiveOutputName(line.outputDirectory, run.inputName, extension);
  // Made through the folder's handle, opened once: a folder moved away and a
  // link put in its place mid-run changes nothing.
  run.outputFolder = outputs.descriptor;
  run.outputEntry = ArchiveOutputName("", run.inputName, extension);
  // What holds name: an earlier archive's output or another archive itself; "" when nothing.
  const auto holder = [&](const std::string& name) {
    if (const WrittenOutput* earlier = EarlierWriter(written, name)) {
      return "the output of " + ConsoleVisibleName(earlier->inputName, ConsoleChannel::Error);
    }
    if (const ArchiveInput* archive = OtherArchiveAt(inputs, name, run.inputName)) {
      return "the archive " + ConsoleVisibleName(archive->name, ConsoleChannel::Error) + " of this run";
    }
    return std::string();
  };
  const std::string taken = run.outputName;
  const std::string takenBy = holder(run.outputName);
  if (!takenBy.empty()) {
    const std::string base = ArchiveOutputName(line.outputDirectory, run.inputName, "");
    const std::string stem = ArchiveOutputName("", run.inputName, "");
    std::uint32_t number = 2;
    do {
      run.outputEntry = NumberedFileName(stem, number, extension);
      run.outputName = NumberedFileName(base, number++, extension);
    } while (!holder(run.outputName).empty());
  }
  ShowConverting(run, run.outputName);
  if (!takenBy.empty()) {
    ConsoleWriteError(std::string(run.programName) + ": " + ConsoleVisibleName(run.inputName, ConsoleChannel::Error) +
                      ": " + ConsoleVisibleName(taken, ConsoleChannel::Error) + " is " + takenBy +
                      ", so this archive goes to " +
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
  std::vector<ArchiveInput> inputs;  // for --output-dir: the archives named that are files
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
                    : OpenOutputArchive(run, many.written, many.inputs, many.outputs);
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

// A job's reports to the run, for each of its archives in turn, each a
// letter and its fields: 'P' when the archive's files are open or refused
// (opened, endsRun, then the output's name and the input's name, each as its
// length in 4 bytes and its bytes), 'F' when it is done (status, some notes
// written, endsRun, then where its console text ends on standard output and
// on standard error, 8 bytes each).
constexpr char PreparedReport = 'P';
constexpr char FinishedReport = 'F';

template <typename Number>
void PutNumber(std::string& report, Number number) {
  report.append(reinterpret_cast<const char*>(&number), sizeof number);
}

void PutName(std::string& report, const std::string& name) {
  PutNumber(report, static_cast<std::uint32_t>(name.size()));
  report += name;
}

// The archives names[first] to names[end - 1], run as a job: the same steps
// as in turn, each archive's opening told to the run before its conversion,
// so that a later archive of the same name is named with this one's output
// taken. Ends the job's process.
[[noreturn]] void ConvertAsJob(ConversionRun& run, ManyArchives& many, std::size_t first, std::size_t end) {
  for (std::size_t at = first; at < end; ++at) {
    BeginArchive(run, run.commandLine.names[at]);
    NoteExport exported;
    const std::size_t taken = many.written.size();
    int status = OpenArchive(run, many, exported);
    const bool opened = many.written.size() > taken;
    std::string report(1, PreparedReport);
    report += static_cast<char>(opened ? 1 : 0);
    report += static_cast<char>(run.endsRun ? 1 : 0);
    PutName(report, opened ? many.written.back().name : std::string());
    PutName(report, run.inputName);
    SendJobReport(report);
    if (status == ExitConverted) status = FinishArchive(run, many, exported);
    ConsoleWritePending();
    const JobTextEnd text = JobTextWritten();
    report.assign(1, FinishedReport);
    report += static_cast<char>(status);
    report += static_cast<char>(run.noteCount > 0 ? 1 : 0);
    report += static_cast<char>(run.endsRun ? 1 : 0);
    PutNumber(report, text.output);
    PutNumber(report, text.error);
    SendJobReport(report);
    if (run.endsRun) break;
  }
  ExitProcess(ExitConverted);
}

// One archive of many as the run sees it, converted in a job.
struct ArchiveInJob {
  std::size_t job = 0;  // its job, in the run's list
  bool prepared = false;
  bool finished = false;
  int status = ExitConverted;
  bool someNotes = false;
  bool endsRun = false;
  JobTextEnd text;  // where its console text ends in its job's
};

// A job and the archives it converts, names[first] to names[end - 1].
struct ArchiveJob {
  Job job;
  std::size_t first = 0;
  std::size_t end = 0;
  std::size_t prepared = 0;  // how many of them have reported their opening
  std::size_t finished = 0;  // and their end
};

// Takes the whole reports in the job's received bytes; false when one is
// malformed.
bool TakeReports(ArchiveJob& job, std::vector<ArchiveInJob>& archives, ManyArchives& many) {
  std::string& bytes = job.job.received;
  std::size_t at = 0;
  const auto have = [&](std::size_t count) { return bytes.size() - at >= count; };
  const auto name = [&](std::string& into) {
    std::uint32_t length = 0;
    if (!have(sizeof length)) return false;
    std::memcpy(&length, bytes.data() + at, sizeof length);
    if (bytes.size() - at - sizeof length < length) return false;
    into.assign(bytes, at + sizeof length, length);
    at += sizeof length + length;
    return true;
  };
  constexpr std::size_t FinishedSize = 4 + 2 * sizeof(std::uint64_t);
  while (at < bytes.size()) {
    const std::size_t begin = at;
    const char kind = bytes[at];
    if (kind != PreparedReport && kind != FinishedReport) return false;
    if (kind == PreparedReport) {
      if (job.first + job.prepared >= job.end) return false;
      std::string output;
      std::string input;
      if (!have(3)) break;
      const bool opened = bytes[at + 1] != 0;
      const bool endsRun = bytes[at + 2] != 0;
      at += 3;
      if (!name(output) || !name(input)) {
        at = begin;
        break;
      }
      if (opened) Remember(many.written, input, output);
      ArchiveInJob& archive = archives[job.first + job.prepared++];
      archive.prepared = true;
      archive.endsRun = endsRun;
    } else {
      if (job.first + job.finished >= job.first + job.prepared) return false;
      if (!have(FinishedSize)) break;
      ArchiveInJob& archive = archives[job.first + job.finished++];
      archive.status = static_cast<unsigned char>(bytes[at + 1]);
      archive.someNotes = bytes[at + 2] != 0;
      archive.endsRun = bytes[at + 3] != 0;
      std::memcpy(&archive.text.output, bytes.data() + at + 4, sizeof archive.text.output);
      std::memcpy(&archive.text.error, bytes.data() + at + 4 + sizeof archive.text.output, sizeof archive.text.error);
      archive.finished = true;
      at += FinishedSize;
    }
  }
  bytes.erase(0, at);
  return true;
}

// For each archive, the last one before it whose output could be the same
// file (MayBeOneFile), or a numbered one; NoEarlier for none.
constexpr std::size_t NoEarlier = static_cast<std::size_t>(-1);

std::vector<std::size_t> EarlierOfTheSameName(const std::vector<std::string>& names) {
  std::vector<NameKey> keys;
  for (const std::string& name : names) keys.push_back(KeyOf(name));
  std::vector<std::size_t> earlier(names.size(), NoEarlier);
  for (std::size_t at = 1; at < names.size(); ++at) {
    for (std::size_t before = at; before-- > 0;) {
      if (MayBeOneFile(keys[before], keys[at])) {
        earlier[at] = before;
        break;
      }
    }
  }
  return earlier;
}

// Each job takes a run of archives in turn, up to a share that leaves this
// many runs for each job, so that one long archive leaves the others to the
// rest. A job costs about 1 ms of processor time to start and end (measured
// here: 1,000 archives of 20 tiny notes, -j 15, took 22 ms of user time in 15
// runs of archives and 74 ms in 63), about 20 such archives' conversion; the
// wall time of the three shares tried (1, 2 and 4 runs for each job) was the
// same, within 1 ms.
constexpr std::size_t RunsPerJob = 4;

// How a run of jobs stops before its end.
enum class JobsStop { None, Failed, Interrupted };

// The archives, up to jobCount jobs at once, each job converting a run of
// them in turn, its console text shown, archive by archive in the order
// given, once each is done. An archive starts once every archive before it
// whose output could be the same file has opened its files, so that outputs
// are named in order, with the names taken before. Returns as ConvertInTurn;
// a failure or an interrupt in any job stops every job and ends the process,
// the archives done shown first.
int ConvertAtOnce(ConversionRun& run, ManyArchives& many, ArchiveTally& tally, unsigned jobCount) {
  const CommandLine& line = run.commandLine;
  const std::size_t count = line.names.size();
  const std::vector<std::size_t> earlier = EarlierOfTheSameName(line.names);
  const std::size_t share = std::max<std::size_t>(1, count / (jobCount * RunsPerJob));
  std::vector<ArchiveInJob> archives(count);
  std::vector<ArchiveJob> jobs;
  std::vector<std::size_t> active;  // the jobs still running
  const auto Running = [&] {
    std::vector<Job*> running;
    for (const std::size_t index : active) running.push_back(&jobs[index].job);
    return running;
  };
  const bool oneStream = ConsoleMeetsStandardError();
  std::size_t next = 0;   // the next archive to start
  std::size_t shown = 0;  // the archives shown so far
  JobsStop stop = JobsStop::None;
  std::size_t failedJob = 0;
  int failedStatus = ExitRunFailed;
  JobInterrupt interrupt;
  // Caught in the jobs from their start; here read with the other interrupts.
  CatchQuitAsInterrupt();
  if (!IsOk(BeginJobs())) return ConvertInTurn(run, many, tally, 0);
  const auto textStart = [&](std::size_t at) {
    return at == jobs[archives[at].job].first ? JobTextEnd{} : archives[at - 1].text;
  };
  for (;;) {
    // What is done, in order.
    while (stop == JobsStop::None && shown < next && archives[shown].finished) {
      const ArchiveInJob& archive = archives[shown];
      if (shown > 0 && !line.quiet) ConsoleWriteLineEnd();
      ShowJobText(jobs[archive.job].job, textStart(shown), archive.text);
      // Only a file put into DIR during the run can be found so here.
      if (archive.endsRun) {
        SignalJobs(Running(), SIGTERM);
        EndJobs();
        return ExitRunFailed;
      }
      Count(tally, archive.status, archive.someNotes);
      ArchiveJob& job = jobs[archive.job];
      shown += 1;
      if (shown == job.end && job.job.ended) CloseJobText(job.job);
    }
    if (stop == JobsStop::None && shown == count) {
      EndJobs();
      return -1;
    }
    // The next run of archives whose namesakes before them have opened their files.
    std::size_t end = next;
    while (end < count && end - next < share &&
           (earlier[end] == NoEarlier || earlier[end] >= next || archives[earlier[end]].prepared)) {
      end += 1;
    }
    if (stop == JobsStop::None && end > next && active.size() < jobCount) {
      jobs.emplace_back();
      ArchiveJob& job = jobs.back();
      job.first = next;
      job.end = end;
      const Result<JobSide> started = StartJob(job.job, oneStream);
      if (IsOk(started.status) && started.value == JobSide::Job) {
        for (const std::size_t index : active) ForgetJob(jobs[index].job);
        ConvertAsJob(run, many, next, end);
      }
      if (IsOk(started.status)) {
        for (std::size_t at = next; at < end; ++at) archives[at].job = jobs.size() - 1;
        active.push_back(jobs.size() - 1);
        next = end;
        continue;
      }
      jobs.pop_back();
      // No process to be had: with none running, the rest in turn here.
      if (active.empty()) {
        EndJobs();
        return ConvertInTurn(run, many, tally, next);
      }
    }
    if (active.empty()) break;
    const JobInterrupt came = WaitForJobs(Running());
    if (came.signal != 0 && stop != JobsStop::Failed) {
      // SIGTERM, which every job catches from its start, whatever came.
      if (stop == JobsStop::None) SignalJobs(Running(), SIGTERM);
      stop = JobsStop::Interrupted;
      interrupt = came;
    }
    std::vector<std::size_t> still;
    for (const std::size_t index : active) {
      ArchiveJob& job = jobs[index];
      const bool wellFormed = TakeReports(job, archives, many);
      if (!job.job.ended) {
        if (!wellFormed) kill(job.job.pid, SIGKILL);
        still.push_back(index);
        continue;
      }
      if (shown >= job.end) {
        CloseJobText(job.job);
      } else {
        HoldJobOutput(job.job);
      }
      if (job.finished == job.end - job.first || stop != JobsStop::None) continue;
      // Ended before it was done: a fatal failure, an interrupt of its own,
      // or a signal from elsewhere. Every other job is stopped.
      if (job.job.exitStatus == InterruptExitStatus) {
        stop = JobsStop::Interrupted;
        interrupt = {SIGTERM, false};
      } else {
        stop = JobsStop::Failed;
        failedJob = index;
        failedStatus = job.job.exitStatus != ExitConverted ? job.job.exitStatus : ExitRunFailed;
      }
    }
    active = std::move(still);
    if (stop != JobsStop::None) SignalJobs(Running(), SIGTERM);
  }
  // Stopped: the archives done, in order, then the failed one's text with its
  // report; unfinished outputs are left as an interrupt leaves them.
  bool first = shown == 0;
  for (std::size_t at = shown; at < next; ++at) {
    if (!archives[at].finished) continue;
    if (!first && !line.quiet) ConsoleWriteLineEnd();
    first = false;
    ShowJobText(jobs[archives[at].job].job, textStart(at), archives[at].text);
  }
  if (stop == JobsStop::Interrupted) {
    // The run's own signal, when one came after a job's: how the console ends.
    const JobInterrupt pending = PendingInterrupt();
    if (pending.signal != 0) interrupt = pending;
    EndAsInterrupted(interrupt.signal, interrupt.keyTyped);
  }
  const ArchiveJob& failed = jobs[failedJob];
  const std::size_t failedAt = failed.first + failed.finished;
  if (!first && !line.quiet) ConsoleWriteLineEnd();
  ShowJobText(failed.job, failedAt == failed.first ? JobTextEnd{} : archives[failedAt - 1].text, JobTextAll);
  // Killed from elsewhere (out of memory, kill -9), the job said nothing itself.
  if (failed.job.endSignal != 0) {
    ConsoleWriteError(std::string(run.programName) + ": " +
                      ConsoleVisibleName(CompleteInputName(line.names[failedAt]), ConsoleChannel::Error) +
                      ": its conversion was ended by signal " + std::to_string(failed.job.endSignal) + " (" +
                      strsignal(failed.job.endSignal) + ")\n");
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
  // A split's files are all new, made so that none is replaced.
  if (!many.split) many.inputs = ArchiveInputs(line.names);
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
  // With the console on a file in DIR, an output may turn out to be that file,
  // which ends the run there and then, before any later archive: one at a time.
  const bool atOnce = jobs > 1 && !ConsoleIsOnFileIn(many.outputs.descriptor);
  const int ended = atOnce ? ConvertAtOnce(run, many, tally, jobs) : ConvertInTurn(run, many, tally, 0);
  if (ended >= 0) return ended;
  CloseExportDirectory(many.outputs);
  if (!line.quiet) {
    ShowClosing();
    ConsoleWriteLineEnd();
    ShowArchiveCount(tally.converted, tally.damaged, tally.rejected);
  }
  return tally.highest;
}
