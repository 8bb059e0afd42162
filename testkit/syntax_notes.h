// Notes whose titles and texts are syntax in Markdown, XML or JSON: headings,
// lists, quotes, code, emphasis, links, raw HTML, references, tables, breaks,
// leading blanks, CDATA ends, 8-bit characters. For the checks of the formats
// for other notes programs.
#pragma once

#include <vector>

#include "testkit/notes_builder.h"

const std::vector<NoteFixture>& SyntaxNotes();
