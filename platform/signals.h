// Interrupts: the user's way to stop a run at once.
#pragma once

#include <signal.h>

inline constexpr int InterruptExitStatus = 255;

// The signals that interrupt a run: SIGINT, SIGHUP, SIGTERM and SIGQUIT.
sigset_t InterruptSignals();

// SIGINT, SIGHUP and SIGTERM end the process at once with InterruptExitStatus:
// gathered progress dots are written, but no banner, and the output is neither
// flushed, closed nor erased. After SIGINT and SIGTERM a terminal's unfinished
// line is ended and the title made inactive; SIGHUP (the terminal is gone)
// writes nothing more.
// SIGPIPE is ignored, so a closed pipe shows up as a failed write instead.
void InstallInterruptHandlers();

// Ends the run as an interrupt by signal does (see InstallInterruptHandlers);
// keyTyped: the kernel sent it, from the terminal's keys. Safe in a signal
// handler.
[[noreturn]] void EndAsInterrupted(int signal, bool keyTyped);

// From the start of a conversion (not while a name is typed, where it keeps
// its own outcome), SIGQUIT (Ctrl+\) ends the run as the interrupts do.
void CatchQuitAsInterrupt();

// Between these two an interrupt waits: HoldInterrupts blocks them
// (and SIGQUIT), ReleaseInterrupts gives back the signal mask it found, and one that
// came meanwhile then ends the process (unless the run was started with it
// blocked). For a piece of work that must not be left half done; not nested.
void HoldInterrupts();
void ReleaseInterrupts();

// SIGXFSZ is ignored, so that a file grown to the file-size limit is a failed
// write, reported as one, and not the end of the process. From the start of
// a run, --help and --version included.
void IgnoreFileSizeLimitSignal();
