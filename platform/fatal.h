// The fatal report: the one way an unhandled input/output failure ends a run.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/result.h"

// Error numbers of the report besides the system's own.
inline constexpr int ShortReadError = 100;   // a block read transferred fewer bytes than asked
inline constexpr int ShortWriteError = 101;  // a write transferred fewer bytes than asked

// Where a fatal failure happened: segment in the high 16 bits, offset in the low.
// The values are fixed, so a report names the same place in every build.
enum class FailureSite : std::uint32_t {
  InputSizeQuery = 0x00010010,
  InputRead = 0x00010020,
  InputClose = 0x00010030,
  OutputWrite = 0x00020010,
  OutputClose = 0x00020020,
  OutputErase = 0x00020030,
  OutputEmpty = 0x00020040,
};

// Names the program and the two files for the report's second line.
void NameFatalReport(std::string_view program, std::string_view input, std::string_view output);

// Names another output for the report, the file now being written.
void NameFatalReportOutput(std::string_view output);

// Writes "Runtime error NNN at SSSS:OOOO." on standard error, then, once the
// files are named, "PROGRAM: writing NAME: reason" (reading, closing, removing
// as the site says; the reason is the system's, read from errno for a short
// transfer), and ends the process with the low 8 bits of errorNumber as its
// status. No banner, nothing closed.
[[noreturn]] void FatalFailure(int errorNumber, FailureSite site);

// Ends the run with the fatal report of a result that is not complete: a short
// transfer is ShortReadError or ShortWriteError by the site, a failure its error.
[[noreturn]] void FatalIoFailure(IoResult result, FailureSite site);
