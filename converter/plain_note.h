// The plain note writer: each note copied as stored.
#pragma once

#include <string_view>

#include "platform/output_file.h"

// Writes the title, an empty line, the text as stored and a line end, then two
// empty lines.
void WritePlainNote(OutputFile& output, std::string_view title, std::string_view text);

// The text as stored and a line end: the note block without its title, the
// empty line after it and the closing empty lines.
void WritePlainNoteBody(OutputFile& output, std::string_view text);
