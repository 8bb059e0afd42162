#include "platform/signals.h"

#include <signal.h>
#include <unistd.h>

#include "platform/console.h"
#include "platform/process.h"

namespace {

// A line editor may have the terminal in its own mode: the user gets it back.
// Gathered progress dots are still shown; nothing else is touched.
void EndOnInterrupt(int) {
  ConsoleRestoreTerminal();
  ConsoleWritePending();
  ExitProcess(InterruptExitStatus);
}

}  // namespace

void InstallInterruptHandlers() {
  struct sigaction action {};
  action.sa_handler = EndOnInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
}
