/*
 * Checks a standard stream's access mode with fcntl, and writes whole texts straight to
 * descriptors 1 and 2.
 */
#include "platform/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/write_all.h"

Status StandardStreamOpenFor(int stream, int wrongMode) {
  const int flags = fcntl(stream, F_GETFL);
  if (flags < 0) return FailedStatus(errno);
  // O_RDWR differs from either wrong mode, so a stream open both ways passes.
  return (flags & O_ACCMODE) != wrongMode ? StatusOk : FailedStatus(EBADF);
}

Status WriteStandardOutput(std::string_view text) {
  const Status written = WriteAllBytes(STDOUT_FILENO, text.data(), text.size());
  // Closed even after a failed write, whose error is returned first.
  const int closeError = close(STDOUT_FILENO) == 0 ? 0 : errno;
  if (!IsOk(written)) return written;
  return closeError == 0 ? StatusOk : FailedWriteStatus(closeError);
}

void WriteStandardError(std::string_view text) {
  const Status ignored = WriteAllBytes(STDERR_FILENO, text.data(), text.size());
  (void)ignored;
}
