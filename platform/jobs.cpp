/*
 * Runs pieces of work in forked children and lets the run follow them through descriptors.
 * BeginJobs blocks the interrupts and opens a descriptor for them; StartJob then forks a child
 * whose console goes to memory files and whose report goes into a pipe. WaitForJobs polls the
 * pipes together with the interrupts, and the end of a pipe leads to reaping the child. The
 * console text is shown from the memory files, or from strings once HoldJobOutput has read them.
 * The saved mask and the interrupt descriptor are shared by these steps, so StartJob belongs
 * between BeginJobs and EndJobs.
 */
#include "platform/jobs.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/signals.h"
#include "platform/write_all.h"

namespace {

// The interrupts the run reads while its jobs run, and the mask it had.
sigset_t maskBeforeJobs;
// -1 outside BeginJobs and EndJobs, and in a job. poll skips a negative descriptor, so
// PendingInterrupt then reports no signal.
int interruptDescriptor = -1;
// In a job: the write end of its report pipe.
int reportDescriptor = -1;

// Resetting the number makes a second call harmless; otherwise it could close an unrelated
// descriptor that had since been given the same number.
void CloseDescriptor(int& descriptor) {
  if (descriptor >= 0) close(descriptor);
  descriptor = -1;
}

// The whole content of a memory file, from its start.
std::string ReadWhole(int descriptor) {
  std::string bytes;
  char chunk[65536];
  off_t at = 0;
  for (;;) {
    // pread leaves the file offset alone. The job's standard output shares that offset with the
    // run's descriptor, so moving it here would move the place where a running job writes next.
    const ssize_t got = pread(descriptor, chunk, sizeof chunk, at);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return bytes;
    bytes.append(chunk, static_cast<std::size_t>(got));
    at += got;
  }
}

// Copies bytes begin to end (or the file's end) of a memory file to
// descriptor, in large pieces.
void CopyPart(int from, std::uint64_t begin, std::uint64_t end, int to) {
  if (from < 0) return;
  char chunk[65536];
  std::uint64_t at = begin;
  while (at < end) {
    // From 100 to 70000 this takes 65536 bytes, then 4364. With JobTextAll the end is never
    // reached, and the empty read at the file's end stops the loop.
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof chunk, end - at));
    const ssize_t got = pread(from, chunk, want, static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;
    if (!IsOk(WriteAllBytes(to, chunk, static_cast<std::size_t>(got)))) return;
    at += static_cast<std::uint64_t>(got);
  }
}

// The same from text held in memory.
void ShowHeld(const std::string& text, std::uint64_t begin, std::uint64_t end, int to) {
  // Cuts JobTextAll down to the text's size. A begin at or past that leaves nothing to write, and
  // the return below keeps the subtraction from wrapping.
  const std::uint64_t last = std::min<std::uint64_t>(end, text.size());
  if (begin >= last) return;
  const Status ignored = WriteAllBytes(to, text.data() + begin, static_cast<std::size_t>(last - begin));
  (void)ignored;
}

void Reap(Job& job) {
  int status = 0;
  while (waitpid(job.pid, &status, 0) < 0 && errno == EINTR) {
  }
  job.ended = true;
  // A job that exits with 3 gets exitStatus 3 and endSignal 0; one ended by SIGTERM (15) gets 143
  // and 15.
  job.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  job.endSignal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

// Reads what the job's pipe holds; its end means the job has ended.
void ReadReport(Job& job) {
  char chunk[4096];
  for (;;) {
    // One piece per call: the pipe is blocking, so another read could wait on this job while
    // others have something to say. What remains makes the next poll return at once.
    const ssize_t got = read(job.report, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got > 0) {
      job.received.append(chunk, static_cast<std::size_t>(got));
      return;
    }
    // The end, or a failure that leaves nothing more to read.
    CloseDescriptor(job.report);
    // The report is already -1 here, so WaitForJobs no longer polls this job. waitpid blocks until
    // the process is gone, should it have closed its pipe earlier.
    Reap(job);
    return;
  }
}

}  // namespace

unsigned ProcessorCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // Counts the processors in the affinity mask, so a process confined to 2 of 8 gets 2. The number
  // online serves only when the mask cannot be read.
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return static_cast<unsigned>(CPU_COUNT(&set));
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(online) : 1;
}

Status BeginJobs() {
  const sigset_t signals = InterruptSignals();
  // Blocked before the descriptor exists, so that a signal arriving in between stays pending and
  // can still be read from it.
  if (sigprocmask(SIG_BLOCK, &signals, &maskBeforeJobs) != 0) return FailedStatus(errno);
  interruptDescriptor = signalfd(-1, &signals, SFD_CLOEXEC);
  if (interruptDescriptor < 0) {
    // Kept before sigprocmask, which could overwrite errno; restoring the mask leaves the process
    // as it was before the failed call.
    const int error = errno;
    sigprocmask(SIG_SETMASK, &maskBeforeJobs, nullptr);
    return FailedStatus(error);
  }
  return StatusOk;
}

void EndJobs() {
  CloseDescriptor(interruptDescriptor);
  sigprocmask(SIG_SETMASK, &maskBeforeJobs, nullptr);
}

JobInterrupt PendingInterrupt() {
  JobInterrupt interrupt;
  pollfd wait{interruptDescriptor, POLLIN, 0};
  signalfd_siginfo info{};
  // The descriptor is blocking, so it is read only when poll, with a timeout of 0, says that
  // something is there. One signal is taken per call; others stay for the next.
  if (poll(&wait, 1, 0) == 1 && read(interruptDescriptor, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
    interrupt.signal = static_cast<int>(info.ssi_signo);
    interrupt.keyTyped = info.ssi_code == SI_KERNEL;
  }
  return interrupt;
}

Result<JobSide> StartJob(Job& job, bool oneStream) {
  job = Job{};
  int pipeEnds[2];
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) return {JobSide::Run, FailedStatus(errno)};
  job.output = memfd_create("lmn-job-output", MFD_CLOEXEC);
  // Not tried when the first memory file failed, so errno still tells of that failure when fork is
  // skipped below.
  if (!oneStream && job.output >= 0) job.error = memfd_create("lmn-job-error", MFD_CLOEXEC);
  job.separateError = !oneStream;
  // Taken before the fork, so that the job can compare its parent with it and notice a run that
  // has already ended.
  const pid_t run = getpid();
  const pid_t child = job.output >= 0 && (oneStream || job.error >= 0) ? fork() : -1;
  const int error = errno;
  if (child < 0) {
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    CloseDescriptor(job.output);
    CloseDescriptor(job.error);
    return {JobSide::Run, FailedStatus(error)};
  }
  if (child > 0) {
    // The job must hold the only write end: with this copy open the pipe would never end, and the
    // job would never be reaped. Jobs started later do not inherit it either.
    close(pipeEnds[1]);
    job.pid = child;
    job.report = pipeEnds[0];
    return {JobSide::Run, StatusOk};
  }
  // The job: its console into the memory files, the interrupts as the run
  // had them before, and an end of its own should the run be killed.
  close(pipeEnds[0]);
  reportDescriptor = pipeEnds[1];
  dup2(job.output, STDOUT_FILENO);
  // With one memory file both streams share a single offset, so their texts follow each other in
  // the order written and do not overwrite one another.
  dup2(job.error >= 0 ? job.error : job.output, STDERR_FILENO);
  CloseDescriptor(job.output);
  CloseDescriptor(job.error);
  CloseDescriptor(interruptDescriptor);
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  sigprocmask(SIG_SETMASK, &maskBeforeJobs, nullptr);
  // The run ended before the request above took effect.
  if (getppid() != run) raise(SIGTERM);
  return {JobSide::Job, StatusOk};
}

void ForgetJob(Job& job) {
  CloseDescriptor(job.report);
  CloseDescriptor(job.output);
  CloseDescriptor(job.error);
}

void SendJobReport(std::string_view bytes) {
  const Status ignored = WriteAllBytes(reportDescriptor, bytes.data(), bytes.size());
  (void)ignored;
}

// Each job may stand in running only once, and its report must not change between the two passes
// over the list. An empty list waits for an interrupt alone.
JobInterrupt WaitForJobs(const std::vector<Job*>& running) {
  std::vector<pollfd> waits;
  waits.push_back({interruptDescriptor, POLLIN, 0});
  for (const Job* job : running) {
    if (job->report >= 0) waits.push_back({job->report, POLLIN, 0});
  }
  while (poll(waits.data(), waits.size(), -1) < 0) {
    if (errno != EINTR) return {};
  }
  JobInterrupt interrupt;
  if ((waits[0].revents & POLLIN) != 0) {
    signalfd_siginfo info{};
    if (read(interruptDescriptor, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
      interrupt.signal = static_cast<int>(info.ssi_signo);
      interrupt.keyTyped = info.ssi_code == SI_KERNEL;
    }
  }
  // Slot 0 is the interrupt descriptor, and jobs without a report have no slot. With reports 7, -1
  // and 9, the first job has slot 1 and the third slot 2, so at moves on only for jobs that were
  // added above.
  std::size_t at = 1;
  for (Job* job : running) {
    if (job->report < 0) continue;
    if (waits[at++].revents != 0) ReadReport(*job);
  }
  return interrupt;
}

void SignalJobs(const std::vector<Job*>& running, int signal) {
  for (const Job* job : running) {
    // An unset pid of -1 would make kill signal every process it may reach. A job not yet reaped
    // keeps its pid, so the number cannot have passed to another process.
    if (!job->ended && job->pid > 0) kill(job->pid, signal);
  }
}

JobTextEnd JobTextWritten() {
  // Only text that has reached the descriptor counts, so anything still in a stream's buffer must
  // be flushed first.
  const off_t output = lseek(STDOUT_FILENO, 0, SEEK_CUR);
  const off_t error = lseek(STDERR_FILENO, 0, SEEK_CUR);
  return {output > 0 ? static_cast<std::uint64_t>(output) : 0, error > 0 ? static_cast<std::uint64_t>(error) : 0};
}

void HoldJobOutput(Job& job) {
  if (job.held) return;
  if (job.output >= 0) job.heldOutput = ReadWhole(job.output);
  if (job.error >= 0) job.heldError = ReadWhole(job.error);
  CloseDescriptor(job.output);
  CloseDescriptor(job.error);
  // From here on ShowJobText reads the strings, which start at the files' first byte, so the same
  // ranges stay valid.
  job.held = true;
}

void ShowJobText(const Job& job, JobTextEnd from, JobTextEnd to) {
  // One memory file for both streams goes to standard output's place, which
  // is standard error's too.
  if (job.held) {
    ShowHeld(job.heldOutput, from.output, to.output, STDOUT_FILENO);
    if (job.separateError) ShowHeld(job.heldError, from.error, to.error, STDERR_FILENO);
    return;
  }
  // Within one call all of the standard output part comes before the standard error part; the
  // order between two separate files is not recorded.
  CopyPart(job.output, from.output, to.output, STDOUT_FILENO);
  if (job.separateError) CopyPart(job.error, from.error, to.error, STDERR_FILENO);
}

void CloseJobText(Job& job) {
  CloseDescriptor(job.output);
  CloseDescriptor(job.error);
  // Marks the now empty strings as the job's text, so a later ShowJobText writes nothing.
  job.held = true;
  job.heldOutput.clear();
  job.heldError.clear();
}
