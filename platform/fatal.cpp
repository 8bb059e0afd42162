#include "platform/fatal.h"

#include <unistd.h>

#include <cstdio>

#include "platform/console.h"
#include "platform/process.h"

void FatalFailure(int errorNumber, FailureSite site) {
  ConsoleWritePending();
  const auto location = static_cast<std::uint32_t>(site);
  char report[64];
  const int length = std::snprintf(report, sizeof report, "Runtime error %03d at %04X:%04X.\n", errorNumber,
                                   static_cast<unsigned>(location >> 16), static_cast<unsigned>(location & 0xFFFF));
  if (length > 0) {
    // Best effort: there is nobody left to tell if standard error is gone too.
    ssize_t ignored = write(STDERR_FILENO, report, static_cast<size_t>(length));
    (void)ignored;
  }
  ExitProcess(errorNumber & 0xFF);
}
