#include "platform/terminal_text.h"

namespace {

bool IsControlByte(unsigned char value) { return value < 32 || value == 127; }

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

std::string TabSeparatedField(std::string_view bytes, FieldControls controls) {
  std::string field;
  field.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size(); ++at) {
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
  return field;
}
