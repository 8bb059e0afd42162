// Notes written one per file into a directory, with an index that keeps their
// order: DIR/NAME.txt (or .md) for each note and DIR/index.tsv.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "export/export_directory.h"
#include "export/note_file_names.h"
#include "platform/output_file.h"

inline constexpr std::string_view TextFileExtension = ".txt";
inline constexpr std::string_view MarkdownFileExtension = ".md";
inline constexpr std::string_view IndexBaseName = "index";
inline constexpr std::string_view IndexExtension = ".tsv";

// Writes a note's text as the note block holds it, without the title, the
// empty line after it and the closing empty lines.
using WriteNoteBodyOperation = void (*)(OutputFile& output, std::string_view text);

struct NoteExport {
  ExportDirectory directory;
  // Markdown files (.md): front matter, "# Title" and an empty line, then
  // the text as Markdown that renders as written; writeBody is not used.
  bool markdown = false;
  std::string archiveName;  // the archive's file name in UTF-8, for the front matter
  TitleBytes titleBytes = TitleBytes::EightBit;  // what the name titles are
  WriteNoteBodyOperation writeBody = nullptr;
  const OutputConversion* conversion = nullptr;  // the notes' files', as the program's output
  OutputConversion indexConversion{nullptr, "\n"};  // the index's: bytes as they are, LF
  OutputConversion frontMatterConversion;  // the front matter's: line ends only
  OutputFile index;  // made with the first note
  std::string indexName;
  std::string indexReportName;  // its path as a fatal report names it
  OutputFile note;  // each note's file in turn; its buffer is kept for the next
  std::uint32_t notesWritten = 0;
  std::string failedName;  // the file ExportNote could not create
};

// One note as it reaches the export.
struct ExportedNote {
  std::uint32_t number = 0;     // its place in the archive, from 1
  std::string_view title;       // as stored: written into the file like the text
  std::string_view nameTitle;   // the title in the encoding of file names, for its name and the index
  std::string_view text;
  std::string_view mark;        // a damaged note's "[damaged note N: ...]", or empty
};

// Opens (or creates) the directory at path; the caller has set the other
// settings. See OpenExportDirectory for its failures.
Status OpenNoteExport(NoteExport& exported, const std::string& path);

// True when the opened directory holds an earlier export: an entry named as
// the index (whatever it is).
bool HoldsEarlierExport(const NoteExport& exported);

// Writes note into a file of its own, named from its title and never over an
// existing file (its mark, if any, on the first line of the text, after the
// heading of a Markdown file), and adds its line to the index (created with
// the first note, under the same rule), written out at once; an interrupt
// waits until both are done. Failed when a file could not be created (nothing
// of that note is written then; failedName is the file's name in the
// directory); write failures are fatal, and name the file being written.
Status ExportNote(NoteExport& exported, const ExportedNote& note);

// Closes the index, if one was made: after the last note, before the summary.
// A failure is fatal.
void CloseNoteIndex(NoteExport& exported);

// Closes the index (unless closed already) and the directory (which goes
// again if this run made it and nothing was written). Failures are fatal.
void CloseNoteExport(NoteExport& exported);

// A field of the index: backslash, tab, carriage return and line feed written
// as \\, \t, \r and \n, so that every note stays one line of four fields.
std::string IndexField(std::string_view bytes);
