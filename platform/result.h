// The outcome of every operation on a file that can fail without ending the
// run: done whole, cut short (the file ended first, or a write moved nothing
// or found the disk full), or failed with the system's error number.
#pragma once

enum class IoStatus : unsigned char { Complete, Short, Failed };

struct IoResult {
  IoStatus status = IoStatus::Complete;
  int error = 0;  // the system's error number: when Failed, and when Short for a full disk
};

inline constexpr IoResult IoComplete{IoStatus::Complete, 0};
inline constexpr IoResult IoShort{IoStatus::Short, 0};
inline constexpr IoResult IoFailed(int error) { return {IoStatus::Failed, error}; }
inline constexpr bool IsComplete(IoResult result) { return result.status == IoStatus::Complete; }
