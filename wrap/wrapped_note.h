// The wrapping note writer: each note's text re-flowed into lines for reading.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/output_file.h"
#include "wrap/line_masks.h"

// A line may be broken after a blank once it holds this many bytes.
inline constexpr std::size_t SoftLineWidth = 60;
// A line is cut when it holds this many bytes.
inline constexpr std::size_t HardLineWidth = 100;

// Writes the pending line, text[start, end), and a line end; with trim, its
// leading blanks are left out first. An empty line is written as an empty line.
// The rest of text may be read past end (never written) for a faster copy.
void EmitLine(OutputFile& output, std::string_view text, std::size_t start, std::size_t end, bool trim);

// Writes the title and an empty line, the text re-flowed (broken after the
// first blank from 60 bytes on, cut at 100, stored CR and the byte after it
// ending a paragraph), then two empty lines. Lines are found by search, as
// WriteWrappedNoteReference finds them.
void WriteWrappedNote(OutputFile& output, std::string_view title, std::string_view text);

// The same block with the lines found on bit masks made by builder, which
// must be available; byte for byte what the search writer makes.
void WriteWrappedNoteWith(OutputFile& output, std::string_view title, std::string_view text, MaskBuilder builder);

// The same block, lines found by searching the text for each line's carriage
// return and blank: the readable statement of the rules that the mask writer
// is checked against.
void WriteWrappedNoteReference(OutputFile& output, std::string_view title, std::string_view text);

// The text's lines alone, found on the masks (wrapped_note_fast.cpp).
void WriteWrappedText(OutputFile& output, std::string_view text, MaskBuilder builder);

// The text's lines alone, found by search.
void WriteReferenceText(OutputFile& output, std::string_view text);

// Index of the first blank among the eight bytes of word, which was loaded
// from memory in the given byte order; 8 when there is none.
std::size_t FirstBlankInWord(std::uint64_t word, std::endian order);
