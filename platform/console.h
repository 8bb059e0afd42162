// The text console: the terminal or pipe on standard input and output.
// Every decision about terminal behaviour (title escapes, reading lines) is made here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/file_identity.h"

// Longest typed line kept; the rest of a longer line is read and discarded.
// Longer than any path the system accepts, so a kept name is never a cut one.
inline constexpr std::size_t ConsoleLineLimit = 65536;

// Longest console title; longer titles are cut.
inline constexpr std::size_t ConsoleTitleLimit = 79;

// Where the console's text goes; it is read from standard input either way.
enum class ConsoleStream { StandardOutput, StandardError };

// Starts the console on stream: a closed standard stream gets the null
// device (standard input only for writing, standard output only for reading
// when it is not the console, so that neither carries notes); on a terminal
// (TERM not "dumb") sets its title.
void ConsoleOpen(std::string_view title, ConsoleStream stream = ConsoleStream::StandardOutput);

// Progress dots may be gathered for this long after the last console write
// and then written together; a person watching still sees them at once.
inline constexpr long ProgressGatherMilliseconds = 30;

// Writes text without a line end; it is visible at once. Failures are ignored.
// Gathered progress dots are written first, as is the case before every other
// console output, before every read and at every end of the process.
void ConsoleWrite(std::string_view text);

// Writes one progress dot: at once when ProgressGatherMilliseconds have passed
// since the last console write, otherwise gathered with the dots that follow,
// up to a block of 4096 that goes out in one write. While dots come quickly
// the clock is read only every few dozen dots, so one may wait that long.
void ConsoleWriteProgressDot();

// Writes the gathered progress dots now. Safe in a signal handler; the fatal
// report calls it, registered at the first dot.
void ConsoleWritePending();

// How many progress dots are gathered and not yet written.
std::size_t ConsolePendingDots();

// Writes text on standard error, after the gathered progress dots; failures
// are ignored. When the console writes to the same place (the same terminal,
// file or pipe) and is in the middle of a line, that line is ended first.
void ConsoleWriteError(std::string_view text);

// True when what the console and standard error write ends up in one place:
// one descriptor, one terminal, or one file or pipe (as with 2>&1).
bool ConsoleMeetsStandardError();

// Writes line and a line end on standard error, as ConsoleWriteError, unless
// onlyRepeats (it tells nothing the console's own message did not) and the
// console and standard error are the same terminal.
void ConsoleWriteReason(std::string_view line, bool onlyRepeats);

// Writes a console line end ("\n").
void ConsoleWriteLineEnd();

// Ends the console's line (of dots): a line end, unless a line on standard
// error ended it where the two meet (ConsoleWriteError) and nothing went to
// the console since.
void ConsoleEndLine();

// Writes text followed by a line end.
void ConsoleWriteLine(std::string_view text);

// Writes number in decimal, without leading zeros or blanks.
void ConsoleWriteNumber(std::uint32_t number);

// Where a name is shown: in the console's own text, or on standard error.
enum class ConsoleChannel { Output, Error };

// name as it is to be shown on channel: on a terminal its control bytes in a
// visible form (VisibleControlBytes, terminal_text.h), so that a name cannot move the cursor,
// retitle the window or forge a line; elsewhere byte for byte.
std::string ConsoleVisibleName(std::string_view name, ConsoleChannel channel = ConsoleChannel::Output);

// For a run that writes its text on standard output without opening the
// console (--list, --check): names are shown as on the console, escaped
// where standard output or standard error is a terminal; and the files they
// are on are noted for ConsoleIsOnFile.
void ConsoleShowNamesAsStreamsAre();

// Which standard stream, if any, is a regular file that is file too.
enum class ConsoleOnFile { No, StandardOutput, StandardError };

// Standard error wins when both are file: it then cannot take a message.
ConsoleOnFile ConsoleIsOnFile(const FileIdentity& file);

// True when standard output or standard error is a regular file (and so might
// be one of the run's files).
bool ConsoleIsOnAnyFile();

// True when standard output or standard error is a regular file that has an
// entry in the open directory (and so might be one of the outputs made there);
// true too when the directory cannot be read.
bool ConsoleIsOnFileIn(int directory);

// Reads one typed line without its line end (a line feed, or a carriage return
// and a line feed, as from a file written on another system). End of input
// reads as an empty line.
std::string ConsoleReadLine();

// Shows prompt (no line end) and reads one typed line as ConsoleReadLine does.
// When standard input and output are both terminals, and the build has line
// editing, the line can be edited there and Tab completes file names.
std::string ConsoleReadName(std::string_view prompt);

// True when the build has line editing for ConsoleReadName.
bool ConsoleHasLineEditing();

// Ends the console of a run that a signal interrupts; safe in a signal
// handler. The terminal gets back its settings from before line editing and
// the gathered dots are written. Unless the terminal is gone (windowClosed),
// a terminal's line left unfinished gets a line end and the title becomes
// "(Inactive TITLE)". keyTyped: the signal came from the terminal's interrupt
// key, which the terminal may have echoed on the line.
void ConsoleEndInterrupted(bool windowClosed, bool keyTyped);

// Ends the process normally with status: on a terminal the title becomes
// "(Inactive TITLE)".
[[noreturn]] void ConsoleEndProcess(int status);
