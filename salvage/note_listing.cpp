#include "salvage/note_listing.h"

#include <array>
#include <bit>
#include <cstring>

#include "platform/terminal_text.h"

namespace {

// The bytes of the text a conversion writes: those before its first zero.
std::size_t ShownLength(std::string_view text) { return TextBeforeZero(text).size(); }

// Room for a listing line's numbers, in decimal with what goes before each (a
// label, a separator): built on the stack or straight in the output and
// appended at once, for a listing has a line per note, and these are most of
// its bytes.
constexpr std::size_t NumberFieldsRoom = 160;

// The digits of value in decimal: from its bits, a guess one short at most.
template <typename Unsigned>
int DecimalDigits(Unsigned value) {
  static constexpr std::uint64_t Powers[] = {1,
                                             10,
                                             100,
                                             1000,
                                             10000,
                                             100000,
                                             1000000,
                                             10000000,
                                             100000000,
                                             1000000000,
                                             10000000000,
                                             100000000000,
                                             1000000000000,
                                             10000000000000,
                                             100000000000000,
                                             1000000000000000,
                                             10000000000000000,
                                             100000000000000000,
                                             1000000000000000000,
                                             10000000000000000000u};
  // bits * log10(2), as 1233 / 4096: the digits of 2^(bits-1), or one fewer.
  const int guess = (std::bit_width(value) * 1233) >> 12;
  return guess + (value >= Powers[guess]) + (value == 0);
}

// value in decimal at out, two digits at a time from the last; returns the
// end of its digits.
template <typename Unsigned>
char* WriteDigits(char* out, Unsigned left) {
  static constexpr char Pairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  char* const end = out + DecimalDigits(left);
  char* at = end;
  for (; left >= 100; left /= 100) {
    at -= 2;
    std::memcpy(at, Pairs + 2 * (left % 100), 2);
  }
  if (left >= 10) {
    std::memcpy(at - 2, Pairs + 2 * left, 2);
  } else {
    at[-1] = static_cast<char>('0' + left);
  }
  return end;
}

// As WriteDigits, for any value: most fit 32 bits, whose divisions are cheaper.
char* WriteDecimal(char* out, std::int64_t value) {
  // The blocks, and many lengths: one digit.
  if (value >= 0 && value < 10) {
    *out = static_cast<char>('0' + value);
    return out + 1;
  }
  if (value < 0) *out++ = '-';
  const std::uint64_t left = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  if (left <= 0xFFFFFFFFu) return WriteDigits(out, static_cast<std::uint32_t>(left));
  return WriteDigits(out, left);
}

// before (a literal, without its zero) and then value, at out; returns the end.
template <std::size_t Size>
char* PutField(char* out, const char (&before)[Size], std::int64_t value) {
  std::memcpy(out, before, Size - 1);
  return WriteDecimal(out + Size - 1, value);
}

// Which bytes JsonEscaped changes, or may with the byte after them: one
// look-up a byte.
constexpr std::array<bool, 256> JsonEscapes = [] {
  std::array<bool, 256> escapes{};
  for (int value = 0; value < 0x20; ++value) escapes[value] = true;
  escapes['"'] = escapes['\\'] = escapes[0xC2] = true;
  return escapes;
}();

// The bytes WritePlainListingLine copies as they are: printable ASCII but
// the backslash and the quotation mark.
constexpr std::array<bool, 256> PlainTitleBytes = [] {
  std::array<bool, 256> plain{};
  for (int value = 0x20; value < 0x7F; ++value) plain[value] = true;
  plain['"'] = plain['\\'] = false;
  return plain;
}();

static_assert(NumberFieldsRoom + NoteHeaderSize + 3 <= ListingLineRoom, "a plain line fits its room");

// A listing line up to its title, at out (NumberFieldsRoom bytes at most):
// the numbers, then the tab before the title, or in JSON the title's name
// and opening quotation mark. Returns the end.
char* PutFieldsBeforeTitle(char* out, bool json, std::uint32_t number, const NoteLayout& layout,
                           std::string_view text) {
  const auto shown = static_cast<std::int64_t>(ShownLength(text));
  if (json) {
    out = PutField(out, "{\"note\":", number);
    out = PutField(out, ",\"offset\":", layout.offset);
    out = PutField(out, ",\"length\":", layout.textLength);
    out = PutField(out, ",\"blocks\":", layout.extraBlocks);
    out = PutField(out, ",\"shown\":", shown);
    static constexpr char TitleField[] = ",\"title\":\"";
    std::memcpy(out, TitleField, sizeof TitleField - 1);
    return out + sizeof TitleField - 1;
  }
  out = PutField(out, "", number);
  out = PutField(out, "\t", layout.offset);
  out = PutField(out, "\t", layout.textLength);
  out = PutField(out, "\t", layout.extraBlocks);
  out = PutField(out, "\t", shown);
  *out++ = '\t';
  return out;
}

bool IsPlainTitle(std::string_view title) {
  if (title.size() > NoteHeaderSize) return false;
  bool plain = true;
  for (const char byte : title) plain &= PlainTitleBytes[static_cast<unsigned char>(byte)];
  return plain;
}

}  // namespace

std::string ListingHeaderLine() { return "note\toffset\tlength\tblocks\tshown\ttitle"; }

std::string EscapedTitle(std::string_view title) { return TabSeparatedField(title, FieldControls::InOctal); }

void AppendJsonEscaped(std::string& escaped, std::string_view text) {
  static constexpr char Hex[] = "0123456789abcdef";
  // Most texts need no escape: the run before the first byte that may is
  // copied whole.
  std::size_t at = 0;
  while (at < text.size() && !JsonEscapes[static_cast<unsigned char>(text[at])]) ++at;
  escaped.append(text.data(), at);
  for (; at < text.size(); ++at) {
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
}

std::string JsonEscaped(std::string_view text) {
  std::string escaped;
  AppendJsonEscaped(escaped, text);
  return escaped;
}

void AppendListingLine(std::string& line, std::uint32_t number, const NoteLayout& layout, std::string_view text,
                       std::string_view title) {
  char fields[NumberFieldsRoom];
  line.append(fields, PutFieldsBeforeTitle(fields, false, number, layout, text));
  AppendTabSeparatedField(line, title, FieldControls::InOctal);
}

std::string ListingLine(const WalkedNote& note, std::string_view title) {
  std::string line;
  line.reserve(48 + title.size());
  AppendListingLine(line, note.number, note.layout, note.text, title);
  return line;
}

void AppendListingJsonLine(std::string& line, std::uint32_t number, const NoteLayout& layout, std::string_view text,
                           std::string_view titleUtf8) {
  char fields[NumberFieldsRoom];
  line.append(fields, PutFieldsBeforeTitle(fields, true, number, layout, text));
  AppendJsonEscaped(line, titleUtf8);
  line += "\"}";
}

char* WritePlainListingLine(char* out, bool json, std::uint32_t number, const NoteLayout& layout,
                            std::string_view text, std::string_view title) {
  if (!IsPlainTitle(title)) return nullptr;
  // Straight into out: bytes just stored, read back by a wider copy, would
  // wait for the stores.
  char* end = PutFieldsBeforeTitle(out, json, number, layout, text);
  if (!title.empty()) std::memcpy(end, title.data(), title.size());
  end += title.size();
  if (json) {
    *end++ = '"';
    *end++ = '}';
  }
  *end++ = '\n';
  return end;
}

std::string ListingJsonLine(const WalkedNote& note, std::string_view titleUtf8) {
  std::string line;
  AppendListingJsonLine(line, note.number, note.layout, note.text, titleUtf8);
  return line;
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
