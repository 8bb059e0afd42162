// The plain note writer: each note copied as stored.
#pragma once

#include <string_view>

#include "platform/files.h"

// Writes the title, an empty line, the text as stored and a line end, then two
// empty lines.
void WritePlainNote(OutputFile& output, std::string_view title, std::string_view text);
