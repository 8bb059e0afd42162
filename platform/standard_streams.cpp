#include "platform/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/write_all.h"

bool StandardStreamOpenFor(int stream, int wrongMode) {
  const int flags = fcntl(stream, F_GETFL);
  if (flags < 0) return false;
  if ((flags & O_ACCMODE) != wrongMode) return true;
  errno = EBADF;
  return false;
}

IoResult WriteStandardOutput(std::string_view text) {
  const IoResult written = WriteAllBytes(STDOUT_FILENO, text.data(), text.size());
  const bool closed = close(STDOUT_FILENO) == 0;
  if (!IsComplete(written)) return written;
  return closed ? IoComplete : WriteFailure(errno);
}

void WriteStandardError(std::string_view text) {
  const IoResult ignored = WriteAllBytes(STDERR_FILENO, text.data(), text.size());
  (void)ignored;
}
