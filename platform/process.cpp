#include "platform/process.h"

#include <signal.h>
#include <unistd.h>

#ifdef LMN_COVERAGE
// Writes out the coverage counts, which _exit would otherwise lose.
extern "C" void __gcov_dump();
#endif

namespace {

void (*exitCleanup)() = nullptr;

}  // namespace

void SetExitCleanup(void (*cleanup)()) { exitCleanup = cleanup; }

void ExitProcess(int status) {
  if (exitCleanup != nullptr) exitCleanup();
#ifdef LMN_COVERAGE
  __gcov_dump();
#endif
  _exit(status);
}

void StopUntilContinued() {
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  sigaction(SIGTSTP, &stop, nullptr);
  sigset_t suspend;
  sigemptyset(&suspend);
  sigaddset(&suspend, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &suspend, nullptr);
  raise(SIGTSTP);  // stops here until continued
}
