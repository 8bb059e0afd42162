// The Markdown writer on arbitrary bytes (title, text, archive name and
// damage mark, split at each byte 0xFF). The text as Markdown: one line per
// line of the text, each ended by CR LF, each read back (its leading "&#32;"
// and "&#9;" as the blanks, a backslash and ASCII punctuation as the
// punctuation) to the text's line; no byte of syntax is left unescaped, no
// line starts a block (indentation, heading, quote, list, rule, setext
// underline, fence, HTML, table, link definition), and a line ends with a hard
// break exactly when it and the next have something in them. The heading is
// "#", or "# " and the title read back so. The front matter's values are YAML
// double-quoted scalars of printable characters only that decode back to the
// fields, bytes that are not UTF-8 as U+FFFD.
#include <string>
#include <string_view>
#include <vector>

#include "export/note_formats.h"
#include "fuzz/fuzz_memory.h"

namespace {

[[noreturn]] void Finding(const char* what) { FuzzFinding("markdown", what); }

// Bytes CommonMark, or a common extension, reads as inline syntax anywhere:
// emphasis, code, links, images, autolinks, HTML, entities, escapes, tables,
// strikethrough, marks, inserts, subscripts and superscripts, math, wiki links.
bool IsSyntax(char byte) { return std::string_view("\\`*_[]<>&~|$^=+#!").find(byte) != std::string_view::npos; }

bool IsAsciiPunctuation(char byte) {
  return (byte >= '!' && byte <= '/') || (byte >= ':' && byte <= '@') || (byte >= '[' && byte <= '`') || (byte >= '{' && byte <= '~');
}

// Whether a line's first bytes start a block rather than continue a paragraph.
bool StartsBlock(std::string_view line) {
  if (line.empty()) return false;
  if (std::string_view(" \t#>-+*=_`~<|[$").find(line[0]) != std::string_view::npos) return true;
  std::size_t digits = 0;
  while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') ++digits;
  return digits > 0 && digits < line.size() && (line[digits] == '.' || line[digits] == ')');
}

// A line of the writer's Markdown back to the bytes it renders as; hardBreak
// tells whether it ends with a backslash of its own.
std::string Rendered(std::string_view line, bool& hardBreak) {
  if (StartsBlock(line)) Finding("a line that starts a block");
  std::string text;
  std::size_t at = 0;
  while (true) {
    if (line.substr(at, 5) == "&#32;") {
      text += ' ';
      at += 5;
    } else if (line.substr(at, 4) == "&#9;") {
      text += '\t';
      at += 4;
    } else {
      break;
    }
  }
  hardBreak = false;
  for (; at < line.size(); ++at) {
    const char byte = line[at];
    if (byte == '\r' || byte == '\n') Finding("a line break inside a line");
    if (byte == '\\') {
      if (at + 1 == line.size()) {
        hardBreak = true;
        break;
      }
      if (!IsAsciiPunctuation(line[at + 1])) Finding("a backslash before no punctuation");
      text += line[++at];
      continue;
    }
    if (IsSyntax(byte)) Finding("a byte of syntax unescaped");
    text += byte;
  }
  return text;
}

// The lines of text as a reader takes them: CR LF, CR and LF each end one.
std::vector<std::string_view> Lines(std::string_view text, bool crLfOnly) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const bool crLf = text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n';
    if (crLfOnly ? !crLf : (text[at] != '\r' && text[at] != '\n')) continue;
    lines.push_back(text.substr(start, at - start));
    if (crLf) ++at;
    start = at + 1;
  }
  lines.push_back(text.substr(start));
  return lines;
}

void CheckText(std::string_view text) {
  const std::string markdown = MarkdownText(text);
  if (text.empty() != markdown.empty()) Finding("an empty text written as Markdown, or a text as nothing");
  if (text.empty()) return;
  if (markdown.size() < 2 || markdown.compare(markdown.size() - 2, 2, "\r\n") != 0) Finding("Markdown that does not end a line");
  const std::vector<std::string_view> written = Lines(std::string_view(markdown).substr(0, markdown.size() - 2), true);
  const std::vector<std::string_view> lines = Lines(text, false);
  if (written.size() != lines.size()) Finding("another count of lines");
  for (std::size_t at = 0; at < lines.size(); ++at) {
    bool hardBreak = false;
    if (Rendered(written[at], hardBreak) != lines[at]) Finding("a line that reads back as another");
    const bool wanted = !lines[at].empty() && at + 1 < lines.size() && !lines[at + 1].empty();
    if (hardBreak != wanted) Finding("a hard break where none belongs, or none where one does");
    if (lines[at].empty() != written[at].empty()) Finding("an empty line written as text, or a line as nothing");
  }
}

void CheckHeading(std::string_view title) {
  const std::string heading = MarkdownHeading(title);
  if (title.empty()) {
    if (heading != "#") Finding("an empty title's heading");
    return;
  }
  if (heading.compare(0, 2, "# ") != 0) Finding("a heading that is no level-one heading");
  std::string flat(title);
  for (char& byte : flat) {
    if (byte == '\r' || byte == '\n') byte = ' ';
  }
  bool hardBreak = false;
  if (Rendered(std::string_view(heading).substr(2), hardBreak) != flat || hardBreak) Finding("a heading that reads back as another");
}

// The length of the UTF-8 sequence at at, 0 for bytes that are not one.
std::size_t Utf8Length(std::string_view text, std::size_t at, char32_t& code) {
  const auto lead = static_cast<unsigned char>(text[at]);
  const std::size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
  if (length == 0 || text.size() - at < length) return 0;
  code = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t next = 1; next < length; ++next) {
    const auto byte = static_cast<unsigned char>(text[at + next]);
    if ((byte & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte & 0x3F);
  }
  const char32_t least = length == 1 ? 0 : length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

std::string AsUtf8(std::string_view bytes) {
  std::string out;
  for (std::size_t at = 0; at < bytes.size();) {
    char32_t code = 0;
    const std::size_t length = Utf8Length(bytes, at, code);
    out += length == 0 ? std::string_view("\xEF\xBF\xBD") : bytes.substr(at, length);
    at += length == 0 ? 1 : length;
  }
  return out;
}


char32_t Hex(std::string_view digits) {
  char32_t value = 0;
  for (const char digit : digits) {
    const bool decimal = digit >= '0' && digit <= '9';
    if (!decimal && !(digit >= 'A' && digit <= 'F') && !(digit >= 'a' && digit <= 'f')) Finding("a YAML escape of no number");
    value = value * 16 + static_cast<char32_t>(decimal ? digit - '0' : (digit | 0x20) - 'a' + 10);
  }
  return value;
}

// A YAML double-quoted scalar back to its value: printable characters only,
// nothing YAML would take otherwise left raw.
std::string YamlValue(std::string_view quoted) {
  if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') Finding("a YAML value unquoted");
  const std::string_view body = quoted.substr(1, quoted.size() - 2);
  std::string value;
  for (std::size_t at = 0; at < body.size();) {
    if (body[at] == '\\') {
      if (at + 1 == body.size()) Finding("a YAML escape cut short");
      const char kind = body[at + 1];
      const std::size_t digits = kind == 'x' ? 2 : kind == 'u' ? 4 : 0;
      if (digits > 0) {
        if (body.size() - at - 2 < digits) Finding("a YAML escape cut short");
        AppendUtf8(value, Hex(body.substr(at + 2, digits)));
      } else if (kind == '"' || kind == '\\') {
        value += kind;
      } else if (kind == 't' || kind == 'n' || kind == 'r') {
        value += kind == 't' ? '\t' : kind == 'n' ? '\n' : '\r';
      } else {
        Finding("a YAML escape the writer does not use");
      }
      at += 2 + digits;
      continue;
    }
    if (body[at] == '"') Finding("a quotation mark unescaped");
    char32_t code = 0;
    const std::size_t length = Utf8Length(body, at, code);
    if (length == 0) Finding("a YAML value that is no UTF-8");
    const bool printable = (code >= 0x20 && code <= 0x7E) || (code >= 0xA0 && code <= 0xD7FF) ||
                           (code >= 0xE000 && code <= 0xFFFD && code != 0xFEFF) || code >= 0x10000;
    if (!printable || code == 0x2028 || code == 0x2029) Finding("a character YAML reads otherwise left raw");
    value.append(body.substr(at, length));
    at += length;
  }
  return value;
}

void CheckFrontMatter(std::string_view title, std::string_view archive, std::string_view damage, std::uint32_t number) {
  const std::string block = FrontMatterBlock({title, number, archive, damage});
  if (block.size() < 2 || block.compare(block.size() - 2, 2, "\r\n") != 0) Finding("front matter that does not end a line");
  const std::vector<std::string_view> lines = Lines(std::string_view(block).substr(0, block.size() - 2), true);
  const std::size_t fields = damage.empty() ? 3 : 4;
  if (lines.size() != fields + 2 || lines.front() != "---" || lines.back() != "---") Finding("front matter of other lines");
  const auto value = [&lines](std::size_t at, std::string_view key) {
    if (lines[at].substr(0, key.size()) != key) Finding("a front matter line of another key");
    return lines[at].substr(key.size());
  };
  if (YamlValue(value(1, "title: ")) != AsUtf8(title)) Finding("a title that decodes as another");
  if (value(2, "note: ") != std::to_string(number)) Finding("a note number written as another");
  if (YamlValue(value(3, "archive: ")) != AsUtf8(archive)) Finding("an archive name that decodes as another");
  if (!damage.empty() && YamlValue(value(4, "damage: ")) != AsUtf8(damage)) Finding("a damage mark that decodes as another");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> pieces;
  for (std::size_t start = 0; start <= bytes.size() && pieces.size() < 4;) {
    std::size_t end = bytes.find('\xFF', start);
    if (end == std::string_view::npos || pieces.size() == 3) end = bytes.size();
    pieces.push_back(bytes.substr(start, end - start));
    start = end + 1;
  }
  pieces.resize(4);
  CheckHeading(pieces[0]);
  CheckText(pieces[1]);
  CheckFrontMatter(pieces[0], pieces[2], pieces[3], static_cast<std::uint32_t>(size));
  return 0;
}
