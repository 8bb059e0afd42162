#include "platform/process.h"

#include <unistd.h>

#ifdef LMN_COVERAGE
// Writes out the coverage counts, which _exit would otherwise lose.
extern "C" void __gcov_dump();
#endif

void ExitProcess(int status) {
#ifdef LMN_COVERAGE
  __gcov_dump();
#endif
  _exit(status);
}
