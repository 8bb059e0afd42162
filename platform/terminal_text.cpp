#include "platform/terminal_text.h"

#include <array>

namespace {

constexpr bool IsControlByte(unsigned char value) { return value < 32 || value == 127; }

// A backslash and the byte's value in three octal digits.
void AppendOctalEscape(std::string& text, unsigned char value) {
  text += '\\';
  text += static_cast<char>('0' + (value >> 6));
  text += static_cast<char>('0' + ((value >> 3) & 7));
  text += static_cast<char>('0' + (value & 7));
}

}  // namespace

std::string VisibleControlBytes(std::string_view bytes) {
  static constexpr char Letters[] = "abtnvfr";  // bytes 7 to 13
  std::string visible;
  for (const char byte : bytes) {
    const auto value = static_cast<unsigned char>(byte);
    if (!IsControlByte(value)) {
      visible += byte;
    } else if (value >= 7 && value <= 13) {
      visible += '\\';
      visible += Letters[value - 7];
    } else {
      AppendOctalEscape(visible, value);
    }
  }
  return visible;
}

bool IsUtf8C1Control(std::string_view bytes, std::size_t at) {
  return at + 1 < bytes.size() && static_cast<unsigned char>(bytes[at]) == 0xC2 &&
         static_cast<unsigned char>(bytes[at + 1]) >= 0x80 && static_cast<unsigned char>(bytes[at + 1]) <= 0x9F;
}

namespace {

// Which bytes TabSeparatedField changes, or may with the byte after them,
// with one of its ways with control bytes: one look-up a byte.
using EscapeTable = std::array<bool, 256>;

constexpr EscapeTable FieldEscapes(FieldControls controls) {
  EscapeTable escapes{};
  escapes['\\'] = escapes['\t'] = escapes['\r'] = escapes['\n'] = true;
  if (controls == FieldControls::InOctal) {
    for (int value = 0; value < 256; ++value) {
      if (IsControlByte(static_cast<unsigned char>(value)) || value == 0xC2) escapes[value] = true;
    }
  }
  return escapes;
}

constexpr EscapeTable OctalFieldEscapes = FieldEscapes(FieldControls::InOctal);
constexpr EscapeTable PlainFieldEscapes = FieldEscapes(FieldControls::AsTheyAre);

}  // namespace

void AppendTabSeparatedField(std::string& field, std::string_view bytes, FieldControls controls) {
  // Most fields need no escape: the run before the first byte that may is
  // copied whole.
  const EscapeTable& escapes = controls == FieldControls::InOctal ? OctalFieldEscapes : PlainFieldEscapes;
  std::size_t at = 0;
  while (at < bytes.size() && !escapes[static_cast<unsigned char>(bytes[at])]) ++at;
  field.append(bytes.data(), at);
  for (; at < bytes.size(); ++at) {
    const char byte = bytes[at];
    const auto value = static_cast<unsigned char>(byte);
    if (controls == FieldControls::InOctal && IsUtf8C1Control(bytes, at)) {
      // A control of U+0080 to U+009F, in UTF-8: both its bytes.
      AppendOctalEscape(field, value);
      AppendOctalEscape(field, static_cast<unsigned char>(bytes[++at]));
      continue;
    }
    switch (byte) {
      case '\\': field += "\\\\"; break;
      case '\t': field += "\\t"; break;
      case '\r': field += "\\r"; break;
      case '\n': field += "\\n"; break;
      default:
        if (controls == FieldControls::InOctal && IsControlByte(value)) {
          AppendOctalEscape(field, value);
        } else {
          field += byte;
        }
    }
  }
}

std::string TabSeparatedField(std::string_view bytes, FieldControls controls) {
  std::string field;
  field.reserve(bytes.size());
  AppendTabSeparatedField(field, bytes, controls);
  return field;
}
