// File names for notes written one per file: a title made safe to use as a
// name in a directory, and the numbered names that keep two notes apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// What the bytes of a title are when they reach a file name: the archive's own
// 8-bit bytes, or UTF-8 produced by a character-set conversion.
enum class TitleBytes { EightBit, Utf8 };

// A safe name is at most this many bytes before its number and extension, so
// that " (65535)" and the extension still fit the usual 255-byte name limit.
inline constexpr std::size_t MaxSafeNameSize = 200;

// The name of a note whose title leaves nothing.
inline constexpr std::string_view UntitledName = "Untitled";

// The title made safe for a file name: "/", control characters and bytes that
// are not characters of the title's encoding (invalid UTF-8; any byte above 127
// of an 8-bit title) each become "_"; leading and trailing blanks and dots are
// removed; the rest is cut to MaxSafeNameSize bytes on a character boundary;
// an empty result is UntitledName.
std::string SafeFileName(std::string_view title, TitleBytes bytes);

// name with the characters that FAT and similar file systems refuse in a name
// (\ : * ? " < > |) each replaced with "_".
std::string PortableFileName(std::string_view name);

// name, a safe name, with each character beyond ASCII (a UTF-8 sequence, or
// a single byte above 127) replaced with one "_".
std::string AsciiFileName(std::string_view name);

// base, " (number)" when number is 2 or more, then extension: "Ideas (2).txt".
std::string NumberedFileName(std::string_view base, std::uint32_t number, std::string_view extension);
