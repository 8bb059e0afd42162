// The text console: the terminal or pipe on standard input and output.
// Every decision about terminal behaviour (title escapes, reading lines) is made here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Longest typed line kept; the rest of a longer line is read and discarded.
// Longer than any path the system accepts, so a kept name is never a cut one.
inline constexpr std::size_t ConsoleLineLimit = 65536;

// Longest console title; longer titles are cut.
inline constexpr std::size_t ConsoleTitleLimit = 79;

// Starts the console: a closed standard stream gets the null device; on a
// terminal (TERM not "dumb") sets its title.
void ConsoleOpen(std::string_view title);

// Writes text without a line end; it is visible at once. Failures are ignored.
void ConsoleWrite(std::string_view text);

// Writes a console line end ("\n").
void ConsoleWriteLineEnd();

// Writes text followed by a line end.
void ConsoleWriteLine(std::string_view text);

// Writes number in decimal, without leading zeros or blanks.
void ConsoleWriteNumber(std::uint32_t number);

// Reads one typed line without its line end. End of input reads as an empty line.
std::string ConsoleReadLine();

// Ends the process normally with status: on a terminal the title becomes
// "(Inactive TITLE)".
[[noreturn]] void ConsoleEndProcess(int status);
