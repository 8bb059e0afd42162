#include "platform/signals.h"

#include <signal.h>
#include <unistd.h>

#include "platform/console.h"
#include "platform/process.h"

namespace {

// The console is ended as an interrupted run's (a closed window needs no
// more); the files are not touched. A signal the kernel sent came from the
// terminal's keys.
void EndOnInterrupt(int signal, siginfo_t* info, void*) { EndAsInterrupted(signal, info != nullptr && info->si_code == SI_KERNEL); }

// The signal mask as HoldInterrupts found it: one the run inherited stays.
sigset_t maskBeforeHold;

}  // namespace

sigset_t InterruptSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGHUP);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGQUIT);
  return signals;
}

void EndAsInterrupted(int signal, bool keyTyped) {
  ConsoleEndInterrupted(signal == SIGHUP, keyTyped);
  ExitProcess(InterruptExitStatus);
}

void InstallInterruptHandlers() {
  struct sigaction action {};
  action.sa_sigaction = EndOnInterrupt;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
}

void CatchQuitAsInterrupt() {
  struct sigaction action {};
  action.sa_sigaction = EndOnInterrupt;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(SIGQUIT, &action, nullptr);
}

void HoldInterrupts() {
  const sigset_t signals = InterruptSignals();
  sigprocmask(SIG_BLOCK, &signals, &maskBeforeHold);
}

void ReleaseInterrupts() { sigprocmask(SIG_SETMASK, &maskBeforeHold, nullptr); }

void IgnoreFileSizeLimitSignal() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, nullptr);
}
