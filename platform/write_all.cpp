#include "platform/write_all.h"

#include <unistd.h>

#include <cerrno>

IoResult WriteFailure(int error) {
  return error == ENOSPC || error == EDQUOT || error == EFBIG ? IoResult{IoStatus::Short, error} : IoFailed(error);
}

IoResult WriteAllBytes(int descriptor, const char* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t written = write(descriptor, bytes, count);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return WriteFailure(errno);
    if (written == 0) {
      errno = 0;  // nothing moved, for no reason the system gave
      return IoShort;
    }
    bytes += written;
    count -= static_cast<std::size_t>(written);
  }
  return IoComplete;
}
