#include "platform/process.h"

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
