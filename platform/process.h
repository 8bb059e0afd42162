// The one way out of the process.
#pragma once

// Ends the process at once with status: nothing is flushed, closed or
// destroyed (a coverage build writes out its counts first). Safe in a signal
// handler; every end of a run, normal, fatal or interrupted, comes here.
[[noreturn]] void ExitProcess(int status);

// Stops the process as Ctrl+Z does, with the default action of SIGTSTP,
// until it is continued; the caller catches SIGTSTP again afterwards. Safe in
// a signal handler.
void StopUntilContinued();

// Has cleanup called by ExitProcess, first, at every end; null for none. It
// must be safe in a signal handler.
void SetExitCleanup(void (*cleanup)());
