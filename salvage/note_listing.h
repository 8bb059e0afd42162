// The lines of --list and --check: one per note, tab-separated or JSON, and
// the verdict of a check.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "salvage/damage_report.h"
#include "notesfile/note_walk.h"

// The first line of a tab-separated listing: the names of its columns.
std::string ListingHeaderLine();

// One note, tab-separated: number, offset of its header, text length, extra
// blocks, the text bytes before its first zero ("shown"), and title (as
// given, escaped as EscapedTitle does).
std::string ListingLine(const WalkedNote& note, std::string_view title);

// As ListingLine, appended to line, for the note numbered number whose layout
// and text (as stored) are given: a listing builds every line in one buffer.
void AppendListingLine(std::string& line, std::uint32_t number, const NoteLayout& layout, std::string_view text,
                       std::string_view title);

// One note as a JSON object on one line, with the same fields; titleUtf8 is
// the title decoded to UTF-8.
std::string ListingJsonLine(const WalkedNote& note, std::string_view titleUtf8);

// As ListingJsonLine, appended to line, as AppendListingLine.
void AppendListingJsonLine(std::string& line, std::uint32_t number, const NoteLayout& layout, std::string_view text,
                           std::string_view titleUtf8);

// The room WritePlainListingLine needs: the longest line of a title of
// NoteHeaderSize bytes, its numbers as long as they come, and its '\n'.
inline constexpr std::size_t ListingLineRoom = 512;

// The line AppendListingLine makes (or, with json, AppendListingJsonLine)
// and a '\n', written at out (ListingLineRoom bytes) in one piece, when
// title is at most NoteHeaderSize bytes of printable ASCII other than the
// backslash and the quotation mark, which neither form escapes: returns the
// end of the line. Otherwise nullptr, and nothing written counts. Most
// titles are such, and this line needs no string of its own.
char* WritePlainListingLine(char* out, bool json, std::uint32_t number, const NoteLayout& layout,
                            std::string_view text, std::string_view title);

// One converted note as a JSON object on one line (--json without --list):
// its number, title and text, all UTF-8; with withDamage, "damage" too: mark,
// or null for a note read whole.
std::string NoteJsonLine(std::uint32_t number, std::string_view titleUtf8, std::string_view textUtf8,
                         bool withDamage, std::string_view mark);

// One line of the damage report as a JSON object, so that a JSON listing stays
// one object per line: {"damage":"note 7 at offset 12345: ...","note":7,
// "offset":12345,"end":12400}, with "note":null for skipped bytes; "end" is
// one past the last byte the finding covers.
std::string DamageJsonLine(const DamageFinding& finding);

// As DamageJsonLine, for any line of the report: note 0 is null.
std::string ReportJsonLine(std::string_view report, std::uint32_t note, std::int64_t offset, std::int64_t end);

// The verdict of a check of a file whose notes all follow each other to its
// end: "NAME: 1234 notes, intact" ("1 note").
std::string IntactCheckLine(std::string_view name, std::uint32_t notes);

// A title with tab, CR, LF and backslash escaped as \t, \r, \n and \\, and any
// other control byte as a backslash and three octal digits, as the listing
// shows it.
std::string EscapedTitle(std::string_view title);

// text as the contents of a JSON string: quotation mark, backslash and the
// control characters escaped; text must be UTF-8.
std::string JsonEscaped(std::string_view text);

// As JsonEscaped, appended to escaped.
void AppendJsonEscaped(std::string& escaped, std::string_view text);
