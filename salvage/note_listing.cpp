#include "salvage/note_listing.h"

#include <charconv>

#include "platform/terminal_text.h"

namespace {

// The bytes of the text a conversion writes: those before its first zero.
std::size_t ShownLength(const WalkedNote& note) { return TextBeforeZero(note.text).size(); }

// value in decimal after line's bytes, and then separator: a listing has a
// line per note, and these are most of its bytes.
void AppendNumber(std::string& line, std::int64_t value, char separator) {
  char digits[24];
  const std::to_chars_result written = std::to_chars(digits, digits + sizeof digits, value);
  line.append(digits, written.ptr);
  line += separator;
}

}  // namespace

std::string ListingHeaderLine() { return "note\toffset\tlength\tblocks\tshown\ttitle"; }

std::string EscapedTitle(std::string_view title) { return TabSeparatedField(title, FieldControls::InOctal); }

std::string JsonEscaped(std::string_view text) {
  static constexpr char Hex[] = "0123456789abcdef";
  std::string escaped;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char byte = text[at];
    const auto code = static_cast<unsigned char>(byte);
    if (IsUtf8C1Control(text, at)) {
      // U+0080 to U+009F, escaped as the controls they are.
      const auto low = static_cast<unsigned char>(text[++at]);
      escaped += "\\u00";
      escaped += Hex[low >> 4];
      escaped += Hex[low & 0x0F];
    } else if (byte == '"' || byte == '\\') {
      escaped += '\\';
      escaped += byte;
    } else if (byte == '\n') {
      escaped += "\\n";
    } else if (byte == '\r') {
      escaped += "\\r";
    } else if (byte == '\t') {
      escaped += "\\t";
    } else if (code < 0x20) {
      escaped += "\\u00";
      escaped += Hex[code >> 4];
      escaped += Hex[code & 0x0F];
    } else {
      escaped += byte;
    }
  }
  return escaped;
}

std::string ListingLine(const WalkedNote& note, std::string_view title) {
  std::string line;
  line.reserve(48 + title.size());
  AppendNumber(line, note.number, '\t');
  AppendNumber(line, note.layout.offset, '\t');
  AppendNumber(line, note.layout.textLength, '\t');
  AppendNumber(line, note.layout.extraBlocks, '\t');
  AppendNumber(line, static_cast<std::int64_t>(ShownLength(note)), '\t');
  line += EscapedTitle(title);
  return line;
}

std::string ListingJsonLine(const WalkedNote& note, std::string_view titleUtf8) {
  return "{\"note\":" + std::to_string(note.number) + ",\"offset\":" + std::to_string(note.layout.offset) +
         ",\"length\":" + std::to_string(note.layout.textLength) + ",\"blocks\":" +
         std::to_string(note.layout.extraBlocks) + ",\"shown\":" + std::to_string(ShownLength(note)) +
         ",\"title\":\"" + JsonEscaped(titleUtf8) + "\"}";
}

std::string NoteJsonLine(std::uint32_t number, std::string_view titleUtf8, std::string_view textUtf8,
                         bool withDamage, std::string_view mark) {
  std::string line = "{\"note\":" + std::to_string(number) + ",\"title\":\"" + JsonEscaped(titleUtf8) +
                     "\",\"text\":\"" + JsonEscaped(textUtf8) + "\"";
  if (withDamage) line += mark.empty() ? ",\"damage\":null" : ",\"damage\":\"" + JsonEscaped(mark) + "\"";
  line += '}';
  return line;
}

std::string ReportJsonLine(std::string_view report, std::uint32_t note, std::int64_t offset, std::int64_t end) {
  const std::string number = note == 0 ? std::string("null") : std::to_string(note);
  return "{\"damage\":\"" + JsonEscaped(report) + "\",\"note\":" + number + ",\"offset\":" + std::to_string(offset) +
         ",\"end\":" + std::to_string(end) + "}";
}

std::string DamageJsonLine(const DamageFinding& finding) {
  return ReportJsonLine(DamageReportLine(finding), finding.note, finding.offset, finding.end);
}

std::string IntactCheckLine(std::string_view name, std::uint32_t notes) {
  return std::string(name) + ": " + std::to_string(notes) + (notes == 1 ? " note" : " notes") + ", intact";
}
