// Jobs: child processes of the run, each doing one piece of it at the same
// time as the others, its console text held in memory files that the run
// shows when and in the order it chooses. A job reports to the run over a
// pipe of its own. While jobs run, the run reads the interrupts from a
// descriptor instead of being ended by them, so that it can stop its jobs
// first.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

// The processors this process may run on; at least 1.
unsigned ProcessorCount();

struct Job {
  pid_t pid = -1;
  int report = -1;  // the read end of the job's report pipe; -1 once it ended
  int output = -1;  // memory file: the job's standard output
  int error = -1;   // memory file: its standard error; -1 when it shares output
  bool separateError = false;  // standard error has a memory file of its own
  std::string received;  // report bytes read and not yet taken
  bool ended = false;     // the job's process has ended and been reaped
  int exitStatus = -1;    // then: its exit status, or 128 + the signal that ended it
  int endSignal = 0;      // then: the signal that ended it, 0 when it exited
  // Its console text, read out of the memory files (HoldJobOutput).
  bool held = false;
  std::string heldOutput;
  std::string heldError;
};

// An interrupt that came while jobs ran: its signal (0: none) and whether
// the kernel sent it (the terminal's keys).
struct JobInterrupt {
  int signal = 0;
  bool keyTyped = false;
};

// Holds SIGINT, SIGHUP, SIGTERM and SIGQUIT for WaitForJobs to read; a job
// starts with them as they were. Once per run, before the first job.
Status BeginJobs();

// Ends what BeginJobs began: an interrupt that came meanwhile and was not
// read ends the run now, as it would have without jobs.
void EndJobs();

// An interrupt that has come and not been read, without waiting; signal 0
// for none.
JobInterrupt PendingInterrupt();

enum class JobSide { Run, Job };

// Starts job as a child process: its standard output and error go to memory
// files, one for both when oneStream (they meet in one place for the run).
// Returns in both processes, saying which this is; in the job, every other
// descriptor is still open: ForgetJob closes those of the run's other jobs.
Result<JobSide> StartJob(Job& job, bool oneStream);

// In a job: closes this process's copies of another job's descriptors.
void ForgetJob(Job& job);

// In a job: sends bytes to the run, whole. Failures are ignored: a run that
// has gone reads nothing.
void SendJobReport(std::string_view bytes);

// In the run: waits until a job in running sends bytes (added to its
// received) or ends (reaped: ended and exitStatus set), or an interrupt comes.
JobInterrupt WaitForJobs(const std::vector<Job*>& running);

// Sends signal to every job in running that has not ended.
void SignalJobs(const std::vector<Job*>& running, int signal);

// How far a job's console text goes: the bytes written so far to its
// standard output and to its standard error (the same when they share one
// file).
struct JobTextEnd {
  std::uint64_t output = 0;
  std::uint64_t error = 0;
};

// To the end of what the job wrote.
inline constexpr JobTextEnd JobTextAll{UINT64_MAX, UINT64_MAX};

// In a job: how far its console text goes now.
JobTextEnd JobTextWritten();

// Reads an ended job's console text into memory and closes its memory files,
// so that a job whose text waits to be shown holds no descriptors.
void HoldJobOutput(Job& job);

// Writes the part of job's console text from from to to onto standard output
// and standard error, as the job wrote it. Failures are ignored, as the
// console's own writes are.
void ShowJobText(const Job& job, JobTextEnd from, JobTextEnd to);

// Closes job's memory files and drops its text.
void CloseJobText(Job& job);
