// The texts of the formats that other notes programs import: Markdown that a
// CommonMark renderer shows as written, its YAML front matter, and ENEX, the
// XML export format with each note's text as ENML.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The lines of a note's text: each carriage return and line feed pair, lone
// carriage return and lone line feed ends one (as a Markdown or XML reader
// would take them). Calls line(piece) for each, the last one included (empty
// after a text that ends with a line break; none for an empty text).
template <typename LineOperation>
void ForEachTextLine(std::string_view text, LineOperation line) {
  if (text.empty()) return;
  std::size_t start = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] != '\r' && text[at] != '\n') continue;
    line(text.substr(start, at - start));
    if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') ++at;
    start = at + 1;
  }
  line(text.substr(start));
}

// One line of text as Markdown inline content that renders as these bytes:
// leading blanks as character references (so that they neither start a code
// block nor go), and every byte that Markdown, or the extensions of common
// renderers, could read as syntax behind a backslash. Line breaks in line are
// written as blanks (among the leading blanks, as references too).
std::string MarkdownLine(std::string_view line);

// The text as Markdown: its lines escaped, each followed by a hard line break
// (a backslash at its end) when a line with something in it follows; empty
// lines stay empty, as paragraph breaks. Lines end in "\r\n".
std::string MarkdownText(std::string_view text);

// The file's first heading: "# " and the title escaped as a line.
std::string MarkdownHeading(std::string_view title);

// UTF-8 text as a YAML double-quoted scalar, quotation marks included:
// backslash and quotation mark escaped, and every character YAML does not
// allow as it is (controls, U+0085, U+2028, U+2029, U+FEFF) as an escape.
// Bytes that are not UTF-8 become U+FFFD.
std::string YamlQuoted(std::string_view utf8);

// What front matter records of one note; all UTF-8.
struct FrontMatter {
  std::string_view title;
  std::uint32_t number = 0;  // the note's place in the archive, from 1
  std::string_view archive;  // the archive's file name
  std::string_view damage;   // the damage mark, or empty
};

// The YAML block a Markdown file starts with: "---", one "key: value" line
// each, "---"; lines end in "\r\n".
std::string FrontMatterBlock(const FrontMatter& fields);

// UTF-8 text as XML character data: "&", "<", ">" and quotation marks as
// references, and every character XML 1.0 cannot hold (controls other than
// tab, line feed and carriage return; U+FFFE, U+FFFF; bytes that are not
// UTF-8) replaced by U+FFFD. With lineBreaksAsReferences, tab, line feed and
// carriage return are written as character references too, so that an
// attribute or a title keeps them.
std::string XmlText(std::string_view utf8, bool lineBreaksAsReferences);

// The start of an ENEX file, up to and including "<en-export ...>", and its
// end; application names the program that wrote it. Lines end in "\r\n".
std::string EnexStart(std::string_view application);
std::string EnexEnd();

// One note of an ENEX file: its title, and its text as ENML in a CDATA
// section, one <div> per line (an empty line as <div><br/></div>); mark, when
// not empty, is the first line. All UTF-8.
std::string EnexNote(std::string_view title, std::string_view text, std::string_view mark);
