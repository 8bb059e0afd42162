// The outcome of everything in platform/ and export/ that can fail without
// ending the run: done, cut short (a read found the end of the file first, or
// a write moved less than asked), or failed with the system's error number.
// A value comes with its status in a Result.
#pragma once

#include <cerrno>
#include <type_traits>

// Error numbers besides the system's own, for a transfer cut short; the fatal
// report shows them as they are.
inline constexpr int ShortReadError = 100;   // a read found the end of the file first
inline constexpr int ShortWriteError = 101;  // a write moved less than asked

struct Status {
  int error = 0;  // 0: done; else the system's error number, or ShortReadError / ShortWriteError
  int cause = 0;  // behind a short write: what the system said (ENOSPC, EDQUOT, EFBIG), else 0
};

// Returned in registers, copied freely, kept by the writer thread.
static_assert(std::is_trivially_copyable_v<Status>);

template <typename T>
struct Result {
  T value{};
  Status status;
};

inline constexpr Status StatusOk{};

inline constexpr bool IsOk(Status status) { return status.error == 0; }

inline constexpr bool IsCutShort(Status status) {
  return status.error == ShortReadError || status.error == ShortWriteError;
}

// Neither done nor cut short: the system refused.
inline constexpr bool IsFailed(Status status) { return !IsOk(status) && !IsCutShort(status); }

inline constexpr Status FailedStatus(int error) { return {error, 0}; }
inline constexpr Status ShortReadStatus() { return {ShortReadError, 0}; }
inline constexpr Status ShortWriteStatus(int cause = 0) { return {ShortWriteError, cause}; }

// A failed write or close: a full disk, or a file grown to its size limit,
// counts as a short write, with the system's error as its cause.
inline constexpr Status FailedWriteStatus(int error) {
  return error == ENOSPC || error == EDQUOT || error == EFBIG ? ShortWriteStatus(error) : FailedStatus(error);
}

// The system's error number behind status: the cause of a short transfer,
// otherwise its error; 0 when the system gave none.
inline constexpr int SystemError(Status status) { return IsCutShort(status) ? status.cause : status.error; }
