// The one result convention: everything that can fail returns a Status, or a
// Result<T> that holds a value and a Status.
#pragma once

// Error numbers of our own besides the system's.
inline constexpr int ShortReadError = 100;   // a read found the end of the file first
inline constexpr int ShortWriteError = 101;  // a write moved fewer bytes than asked

struct Status {
  int error = 0;  // 0: done; else the system's error number, or ShortReadError / ShortWriteError
  int cause = 0;  // behind a short write: what the system said (ENOSPC, EDQUOT, EFBIG), else 0
};

template <typename T>
struct Result {
  T value{};
  Status status;
};
