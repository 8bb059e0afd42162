#include "export/note_formats.h"

namespace {

constexpr std::string_view Replacement = "\xEF\xBF\xBD";  // U+FFFD

bool IsBlank(char byte) { return byte == ' ' || byte == '\t'; }

// Bytes that start or end Markdown syntax wherever they stand: CommonMark's
// emphasis, code, links, images, autolinks, raw HTML, entities and the
// backslash itself, and the extensions that renderers of notes programs add
// (tables, strikethrough, subscripts and superscripts, marks, inserts, math).
bool IsInlineSyntax(char byte) {
  switch (byte) {
    case '\\': case '`': case '*': case '_': case '[': case ']': case '<': case '>': case '&':
    case '~': case '|': case '$': case '^': case '=': case '+': case '#': case '!':
      return true;
    default:
      return false;
  }
}

// The length of the UTF-8 sequence at at, or 0 when the bytes there are not one
// (overlong forms, surrogates and values beyond U+10FFFF included); code is
// its value.
std::size_t Utf8Sequence(std::string_view text, std::size_t at, char32_t& code) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = 0;
  char32_t least = 0;
  if (lead < 0x80) {
    code = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
    least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
    least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
    least = 0x10000;
  } else {
    return 0;
  }
  if (text.size() - at < length) return 0;
  for (std::size_t next = 1; next < length; ++next) {
    const auto byte = static_cast<unsigned char>(text[at + next]);
    if ((byte & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte & 0x3F);
  }
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

void AppendHex(std::string& out, char32_t code, int digits) {
  static constexpr char Hex[] = "0123456789ABCDEF";
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += Hex[(code >> shift) & 0x0F];
}

}  // namespace

std::string MarkdownLine(std::string_view line) {
  std::string out;
  std::size_t at = 0;
  // A line break there is written as a blank, which would go as well.
  for (; at < line.size() && (IsBlank(line[at]) || line[at] == '\r' || line[at] == '\n'); ++at) {
    out += line[at] == '\t' ? "&#9;" : "&#32;";
  }
  // At the start of a line, "-" (a list or a rule) and "1." or "1)" (an
  // ordered list) are syntax too; the other line starts are escaped anywhere.
  const std::size_t start = at;
  if (at < line.size() && line[at] == '-') {
    out += "\\-";
    ++at;
  }
  std::size_t digits = at;
  while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') ++digits;
  const bool ordered = digits > start && digits < line.size() && (line[digits] == '.' || line[digits] == ')');
  for (; at < line.size(); ++at) {
    const char byte = line[at];
    if (byte == '\r' || byte == '\n') {
      out += ' ';
      continue;
    }
    if (IsInlineSyntax(byte) || (ordered && at == digits)) out += '\\';
    out += byte;
  }
  return out;
}

std::string MarkdownText(std::string_view text) {
  std::string out;
  std::string_view pending;
  bool havePending = false;
  const auto finish = [&](bool followedByText) {
    out += MarkdownLine(pending);
    // A backslash ends a line with a hard break only inside a paragraph:
    // before an empty line or at the end it would be a backslash.
    if (followedByText && !pending.empty()) out += '\\';
    out += "\r\n";
  };
  ForEachTextLine(text, [&](std::string_view line) {
    if (havePending) finish(!line.empty());
    pending = line;
    havePending = true;
  });
  if (havePending) finish(false);
  return out;
}

std::string MarkdownHeading(std::string_view title) {
  const std::string line = MarkdownLine(title);
  return line.empty() ? "#" : "# " + line;
}

std::string YamlQuoted(std::string_view utf8) {
  std::string out = "\"";
  for (std::size_t at = 0; at < utf8.size();) {
    char32_t code = 0;
    const std::size_t length = Utf8Sequence(utf8, at, code);
    if (length == 0) {
      out += "\\uFFFD";
      ++at;
      continue;
    }
    if (code == '"' || code == '\\') {
      out += '\\';
      out += static_cast<char>(code);
    } else if (code == '\t') {
      out += "\\t";
    } else if (code == '\n') {
      out += "\\n";
    } else if (code == '\r') {
      out += "\\r";
    } else if (code < 0x20 || code == 0x7F || (code >= 0x80 && code <= 0x9F)) {
      out += "\\x";
      AppendHex(out, code, 2);
    } else if (code == 0x2028 || code == 0x2029 || code == 0xFEFF || code == 0xFFFE || code == 0xFFFF) {
      out += "\\u";
      AppendHex(out, code, 4);
    } else {
      out.append(utf8.substr(at, length));
    }
    at += length;
  }
  out += '"';
  return out;
}

std::string FrontMatterBlock(const FrontMatter& fields) {
  std::string out = "---\r\n";
  out += "title: " + YamlQuoted(fields.title) + "\r\n";
  out += "note: " + std::to_string(fields.number) + "\r\n";
  out += "archive: " + YamlQuoted(fields.archive) + "\r\n";
  if (!fields.damage.empty()) out += "damage: " + YamlQuoted(fields.damage) + "\r\n";
  out += "---\r\n";
  return out;
}

std::string XmlText(std::string_view utf8, bool lineBreaksAsReferences) {
  std::string out;
  for (std::size_t at = 0; at < utf8.size();) {
    char32_t code = 0;
    const std::size_t length = Utf8Sequence(utf8, at, code);
    if (length == 0) {
      out += Replacement;
      ++at;
      continue;
    }
    at += length;
    switch (code) {
      case '&': out += "&amp;"; continue;
      case '<': out += "&lt;"; continue;
      case '>': out += "&gt;"; continue;
      case '"': out += "&quot;"; continue;
      case '\t': case '\n': case '\r':
        if (lineBreaksAsReferences) {
          out += "&#" + std::to_string(static_cast<unsigned>(code)) + ";";
        } else {
          out += static_cast<char>(code);
        }
        continue;
      default:
        break;
    }
    if (code < 0x20 || code == 0xFFFE || code == 0xFFFF) {
      out += Replacement;
    } else {
      out.append(utf8.substr(at - length, length));
    }
  }
  return out;
}

std::string EnexStart(std::string_view application) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
         "<!DOCTYPE en-export SYSTEM \"http://xml.evernote.com/pub/evernote-export3.dtd\">\r\n"
         "<en-export application=\"" + XmlText(application, true) + "\" version=\"10.0\">\r\n";
}

std::string EnexEnd() { return "</en-export>\r\n"; }

std::string EnexNote(std::string_view title, std::string_view text, std::string_view mark) {
  std::string out = "<note><title>" + XmlText(title, true) + "</title><content><![CDATA[";
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>"
         "<!DOCTYPE en-note SYSTEM \"http://xml.evernote.com/pub/enml2.dtd\"><en-note>";
  const auto line = [&out](std::string_view piece) {
    // Blanks are kept as they stand; an empty line is a line all the same.
    out += piece.empty() ? "<div><br/></div>" : "<div>" + XmlText(piece, true) + "</div>";
  };
  if (!mark.empty()) line(mark);
  ForEachTextLine(text, line);
  // The escaped text holds no ">" of its own: nothing in it can end the CDATA section.
  out += "</en-note>]]></content></note>\r\n";
  return out;
}
