// Arbitrary bytes walked as --enex converts them (the first byte's settings as
// fuzz_format_walk.h says, the rest the archive): the output is well-formed
// XML 1.0 (a checker of its own: declaration, document type, nested elements,
// quoted attributes, references, CDATA, only XML characters), and so is each
// note's ENML in its CDATA section; each <note> holds the note's title and
// one <div> per line of its text, which read back to the note as decoded,
// with what XML cannot hold as U+FFFD; the line ends are the run's.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz/fuzz_format_walk.h"

namespace {

FormatPlace* place = nullptr;

[[noreturn]] void Finding(const char* what) { FuzzFinding("enex", what); }

// One element or one run of character data (name empty: its text decoded;
// cdata: a CDATA section's contents as they stand).
struct XmlNode {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;
  std::vector<XmlNode> children;
  std::string text;
  bool cdata = false;
};

struct XmlCursor {
  std::string_view text;
  std::size_t at = 0;
};

bool IsXmlChar(char32_t code) {
  return code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) || (code >= 0xE000 && code <= 0xFFFD) ||
         code >= 0x10000;
}


bool StartsWith(const XmlCursor& cursor, std::string_view prefix) { return cursor.text.substr(cursor.at, prefix.size()) == prefix; }

void Expect(XmlCursor& cursor, std::string_view token, const char* what) {
  if (!StartsWith(cursor, token)) Finding(what);
  cursor.at += token.size();
}

bool IsSpace(char byte) { return byte == ' ' || byte == '\t' || byte == '\r' || byte == '\n'; }

void SkipSpace(XmlCursor& cursor) {
  while (cursor.at < cursor.text.size() && IsSpace(cursor.text[cursor.at])) ++cursor.at;
}

// Names as the writer uses them: ASCII letters, digits and "-_.:", not
// starting with a digit, "-" or ".".
std::string Name(XmlCursor& cursor) {
  const std::size_t start = cursor.at;
  while (cursor.at < cursor.text.size()) {
    const char byte = cursor.text[cursor.at];
    const bool letter = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || byte == '_' || byte == ':';
    const bool later = (byte >= '0' && byte <= '9') || byte == '-' || byte == '.';
    if (!letter && !(later && cursor.at > start)) break;
    ++cursor.at;
  }
  if (cursor.at == start) Finding("a name expected");
  return std::string(cursor.text.substr(start, cursor.at - start));
}

// A reference after its "&": one of the five entities XML predefines or a
// character reference to an XML character.
void Reference(XmlCursor& cursor, std::string& out) {
  const std::size_t end = cursor.text.find(';', cursor.at);
  if (end == std::string_view::npos) Finding("a reference without its ';'");
  const std::string_view body = cursor.text.substr(cursor.at, end - cursor.at);
  cursor.at = end + 1;
  if (body == "lt") {
    out += '<';
  } else if (body == "gt") {
    out += '>';
  } else if (body == "amp") {
    out += '&';
  } else if (body == "quot") {
    out += '"';
  } else if (body == "apos") {
    out += '\'';
  } else if (body.size() >= 2 && body[0] == '#') {
    const bool hex = body[1] == 'x';
    const std::string_view digits = body.substr(hex ? 2 : 1);
    if (digits.empty() || digits.size() > 8) Finding("a character reference of no number");
    char32_t code = 0;
    for (const char digit : digits) {
      int value = -1;
      if (digit >= '0' && digit <= '9') value = digit - '0';
      if (hex && digit >= 'a' && digit <= 'f') value = digit - 'a' + 10;
      if (hex && digit >= 'A' && digit <= 'F') value = digit - 'A' + 10;
      if (value < 0) Finding("a character reference of no number");
      code = code * (hex ? 16 : 10) + static_cast<char32_t>(value);
    }
    if (!IsXmlChar(code) || code > 0x10FFFF) Finding("a reference to no XML character");
    AppendUtf8(out, code);
  } else {
    Finding("a reference to an undeclared entity");
  }
}

// Characters up to stop (not included), checked and decoded; "<" is no
// character data, "&" starts a reference.
void CharacterData(XmlCursor& cursor, std::string& out, char stop) {
  while (cursor.at < cursor.text.size() && cursor.text[cursor.at] != stop) {
    const char byte = cursor.text[cursor.at];
    if (byte == '<') Finding("a '<' in character data");
    if (byte == '&') {
      ++cursor.at;
      Reference(cursor, out);
      continue;
    }
    if (StartsWith(cursor, "]]>")) Finding("']]>' in character data");
    const std::size_t start = cursor.at;
    char32_t code = 0;
    if (!NextUtf8Char(cursor.text, cursor.at, code)) Finding("bytes that are not UTF-8");
    if (!IsXmlChar(code)) Finding("a character XML cannot hold");
    out.append(cursor.text.substr(start, cursor.at - start));
  }
}

// Characters up to terminator, which ends them; checked, not decoded.
std::string_view Section(XmlCursor& cursor, std::string_view terminator, const char* unended) {
  const std::size_t end = cursor.text.find(terminator, cursor.at);
  if (end == std::string_view::npos) Finding(unended);
  const std::string_view body = cursor.text.substr(cursor.at, end - cursor.at);
  for (std::size_t at = 0; at < body.size();) {
    char32_t code = 0;
    if (!NextUtf8Char(body, at, code)) Finding("bytes that are not UTF-8");
    if (!IsXmlChar(code)) Finding("a character XML cannot hold");
  }
  cursor.at = end + terminator.size();
  return body;
}

// Comments and processing instructions, and blanks, where the document
// allows them around its element.
void Miscellany(XmlCursor& cursor) {
  while (true) {
    SkipSpace(cursor);
    if (StartsWith(cursor, "<!--")) {
      cursor.at += 4;
      if (Section(cursor, "-->", "an unended comment").find("--") != std::string_view::npos) Finding("'--' in a comment");
    } else if (StartsWith(cursor, "<?")) {
      cursor.at += 2;
      if (Name(cursor) == "xml") Finding("a misplaced XML declaration");
      Section(cursor, "?>", "an unended processing instruction");
    } else {
      return;
    }
  }
}

void Element(XmlCursor& cursor, XmlNode& node, int depth) {
  if (depth > 64) Finding("elements nested too deep");
  Expect(cursor, "<", "an element expected");
  node.name = Name(cursor);
  while (true) {
    const std::size_t before = cursor.at;
    SkipSpace(cursor);
    if (StartsWith(cursor, "/>")) {
      cursor.at += 2;
      return;
    }
    if (StartsWith(cursor, ">")) {
      ++cursor.at;
      break;
    }
    if (cursor.at == before) Finding("an attribute not set off by a blank");
    std::string attribute = Name(cursor);
    for (const auto& [name, value] : node.attributes) {
      if (name == attribute) Finding("an attribute twice");
    }
    SkipSpace(cursor);
    Expect(cursor, "=", "an attribute without '='");
    SkipSpace(cursor);
    if (cursor.at >= cursor.text.size() || (cursor.text[cursor.at] != '"' && cursor.text[cursor.at] != '\'')) {
      Finding("an attribute value unquoted");
    }
    const char quote = cursor.text[cursor.at++];
    std::string value;
    CharacterData(cursor, value, quote);
    Expect(cursor, std::string_view(&quote, 1), "an unended attribute value");
    node.attributes.emplace_back(std::move(attribute), std::move(value));
  }
  while (true) {
    if (cursor.at >= cursor.text.size()) Finding("an element not ended");
    if (StartsWith(cursor, "</")) {
      cursor.at += 2;
      if (Name(cursor) != node.name) Finding("an end tag of another element");
      SkipSpace(cursor);
      Expect(cursor, ">", "an unended end tag");
      return;
    }
    if (StartsWith(cursor, "<![CDATA[")) {
      cursor.at += 9;
      XmlNode section;
      section.cdata = true;
      section.text = Section(cursor, "]]>", "an unended CDATA section");
      node.children.push_back(std::move(section));
    } else if (StartsWith(cursor, "<!--") || StartsWith(cursor, "<?")) {
      Miscellany(cursor);
    } else if (StartsWith(cursor, "<")) {
      node.children.emplace_back();
      Element(cursor, node.children.back(), depth + 1);
    } else {
      if (node.children.empty() || !node.children.back().name.empty() || node.children.back().cdata) node.children.emplace_back();
      CharacterData(cursor, node.children.back().text, '<');
    }
  }
}

// A whole document: the XML declaration, a document type without an internal
// subset, the one element, nothing after it but miscellany.
XmlNode Document(std::string_view text, std::string_view root) {
  XmlCursor cursor{text, 0};
  Expect(cursor, "<?xml ", "no XML declaration");
  const std::string_view declaration = Section(cursor, "?>", "an unended XML declaration");
  if (declaration.find("version=\"1.0\"") != 0) Finding("an XML declaration without its version first");
  Miscellany(cursor);
  if (StartsWith(cursor, "<!DOCTYPE")) {
    cursor.at += 9;
    SkipSpace(cursor);
    if (Name(cursor) != root) Finding("a document type of another element");
    SkipSpace(cursor);
    if (StartsWith(cursor, "SYSTEM")) {
      cursor.at += 6;
      SkipSpace(cursor);
      Expect(cursor, "\"", "a system identifier unquoted");
      Section(cursor, "\"", "an unended system identifier");
      SkipSpace(cursor);
    }
    Expect(cursor, ">", "an unended document type");
  }
  Miscellany(cursor);
  XmlNode node;
  Element(cursor, node, 0);
  if (node.name != root) Finding("another root element");
  Miscellany(cursor);
  if (cursor.at != text.size()) Finding("bytes after the root element");
  return node;
}

// The elements among children, blanks between them allowed.
std::vector<const XmlNode*> Elements(const XmlNode& parent) {
  std::vector<const XmlNode*> elements;
  for (const XmlNode& child : parent.children) {
    if (!child.name.empty()) {
      elements.push_back(&child);
    } else if (child.cdata || child.text.find_first_not_of(" \t\r\n") != std::string::npos) {
      Finding("text between elements");
    }
  }
  return elements;
}

std::string TextOf(const XmlNode& element) {
  std::string text;
  for (const XmlNode& child : element.children) {
    if (!child.name.empty() || child.cdata) Finding("an element or CDATA where text belongs");
    text += child.text;
  }
  return text;
}

// UTF-8 with every character XML cannot hold as U+FFFD.
std::string AsXmlCharacters(std::string_view utf8) {
  std::string out;
  for (std::size_t at = 0; at < utf8.size();) {
    const std::size_t start = at;
    char32_t code = 0;
    if (!NextUtf8Char(utf8, at, code)) {
      out += "\xEF\xBF\xBD";
      at = start + 1;
    } else if (!IsXmlChar(code)) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(utf8.substr(start, at - start));
    }
  }
  return out;
}

// The lines a reader takes: CR LF, CR and LF each end one.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  if (text.empty()) return lines;
  std::size_t start = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] != '\r' && text[at] != '\n') continue;
    lines.push_back(text.substr(start, at - start));
    if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') ++at;
    start = at + 1;
  }
  lines.push_back(text.substr(start));
  return lines;
}

void CheckNote(const XmlNode& note, const Utf8Note& expected) {
  const std::vector<const XmlNode*> parts = Elements(note);
  if (note.name != "note" || parts.size() != 2 || parts[0]->name != "title" || parts[1]->name != "content") {
    Finding("a note other than its title and content");
  }
  if (TextOf(*parts[0]) != AsXmlCharacters(expected.title)) Finding("a title that reads back as another");
  const XmlNode& content = *parts[1];
  if (content.children.size() != 1 || !content.children[0].cdata) Finding("content that is not one CDATA section");
  const XmlNode enml = Document(content.children[0].text, "en-note");
  const std::vector<const XmlNode*> divs = Elements(enml);
  const std::vector<std::string_view> lines = Lines(expected.text);
  if (divs.size() != lines.size()) Finding("another count of lines");
  for (std::size_t at = 0; at < lines.size(); ++at) {
    const XmlNode& div = *divs[at];
    if (div.name != "div") Finding("a line that is no <div>");
    if (lines[at].empty()) {
      if (div.children.size() != 1 || div.children[0].name != "br" || !div.children[0].children.empty()) {
        Finding("an empty line that is no <div><br/></div>");
      }
    } else if (TextOf(div) != AsXmlCharacters(lines[at])) {
      Finding("a line that reads back as another");
    }
  }
}

void CheckEnex(const std::string& output, const std::vector<Utf8Note>& notes, const FormatSettings& settings, bool) {
  // Every line end is the run's: LF alone, or CR LF.
  for (std::size_t at = 0; at < output.size(); ++at) {
    const bool lf = output[at] == '\n';
    const bool cr = output[at] == '\r';
    if (settings.lf ? cr : (cr && (at + 1 == output.size() || output[at + 1] != '\n')) || (lf && (at == 0 || output[at - 1] != '\r'))) {
      Finding("a line end other than the run's");
    }
  }
  if (output.back() != '\n') Finding("an output that does not end a line");
  const XmlNode root = Document(output, "en-export");
  const std::vector<const XmlNode*> elements = Elements(root);
  if (elements.size() != notes.size()) Finding("another count of notes");
  for (std::size_t at = 0; at < notes.size(); ++at) CheckNote(*elements[at], notes[at]);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  place = MakeFormatPlace("enex");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  CheckFormatWalk(*place, "enex", data, size, FormatKind::Enex, CheckEnex);
  return 0;
}
