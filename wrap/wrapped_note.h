// The wrapping note writer: each note's text re-flowed into lines for reading.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/output_file.h"

// A line may be broken after a blank once it holds this many bytes.
inline constexpr std::size_t SoftLineWidth = 60;
// A line is cut when it holds this many bytes.
inline constexpr std::size_t HardLineWidth = 100;

// Writes the pending line, text[start, end), and a line end; with trim, its
// leading blanks are left out first. An empty line is written as an empty line.
// The rest of text may be read past end (never written) for a fixed-size copy.
void EmitLine(OutputFile& output, std::string_view text, std::size_t start, std::size_t end, bool trim);

// Writes the title and an empty line, the text re-flowed (broken after the
// first blank from 60 bytes on, cut at 100, stored CR and the byte after it
// ending a paragraph), then two empty lines.
void WriteWrappedNote(OutputFile& output, std::string_view title, std::string_view text);

// The most bytes WriteWrappedNote writes for a title and a text of these
// sizes: the title's line, three empty lines and the text with a line end
// for each line. A line that a blank or the cut ends takes 60 bytes of the
// text or more and one that a carriage return ends takes the two bytes of
// the break, so only the first kind and the text's last line add two.
std::size_t WrappedNoteBound(std::size_t title, std::size_t text);

// The text's lines alone: each line found whole by searching the text for its
// carriage return and its blank.
void WriteWrappedText(OutputFile& output, std::string_view text);

// Index of the first blank among the eight bytes of word, which was loaded
// from memory in the given byte order; 8 when there is none.
std::size_t FirstBlankInWord(std::uint64_t word, std::endian order);
