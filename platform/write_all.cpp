/*
 * Repeats write until all the bytes are taken or a call fails.
 */
#include "platform/write_all.h"

#include <unistd.h>

#include <cerrno>

Status WriteAllBytes(int descriptor, const char* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t written = write(descriptor, bytes, count);
    // EINTR means this call wrote nothing, so the same range is tried again.
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return FailedWriteStatus(errno);
    if (written == 0) return ShortWriteStatus();  // nothing moved, for no reason the system gave
    bytes += written;
    count -= static_cast<std::size_t>(written);
  }
  return StatusOk;
}
