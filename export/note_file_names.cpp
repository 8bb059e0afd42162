/*
 * Builds a file name from a note's title by replacing bytes, trimming the front, cutting to length
 * and trimming the end, in that order. SafeFileName drives those steps; PortableFileName and
 * AsciiFileName each narrow a finished name, and NumberedFileName puts the number and extension
 * after it. No state is kept between calls.
 */
#include "export/note_file_names.h"

namespace {

constexpr char Replacement = '_';

bool IsControl(std::uint32_t character) { return character < 0x20 || (character >= 0x7F && character <= 0x9F); }

// Length of the well-formed UTF-8 sequence at text[at] (no overlong forms, no
// surrogates, nothing above U+10FFFF) and its character; 0 when there is none.
std::size_t Utf8Sequence(std::string_view text, std::size_t at, std::uint32_t& character) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = 0;
  std::uint32_t lowest = 0;
  if (lead < 0x80) {
    character = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, character = lead & 0x1Fu, lowest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, character = lead & 0x0Fu, lowest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, character = lead & 0x07u, lowest = 0x10000;
  } else {
    return 0;
  }
  // at is below text.size() here, so the subtraction cannot wrap. A sequence cut off by the end of
  // the title counts as malformed.
  if (text.size() - at < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0u) != 0x80u) return 0;
    character = (character << 6) | (next & 0x3Fu);
  }
  // The lead byte does not rule out every overlong form: E0 80 AF gets this far but decodes to 2F,
  // a slash, below the 800 that three bytes must reach.
  if (character < lowest || character > 0x10FFFF || (character >= 0xD800 && character <= 0xDFFF)) return 0;
  return length;
}

// Each character of title, or "_" in its place.
std::string ReplaceUnsafe(std::string_view title, TitleBytes bytes) {
  std::string name;
  name.reserve(title.size());
  std::size_t at = 0;
  while (at < title.size()) {
    std::uint32_t character = static_cast<unsigned char>(title[at]);
    std::size_t length = 1;
    if (bytes == TitleBytes::Utf8) {
      length = Utf8Sequence(title, at, character);
    } else if (character > 0x7F) {
      length = 0;
    }
    if (length == 0) {
      name += Replacement;
      // Only one byte is passed over, so the next is tried as a lead byte: ED A0 80 gives three
      // underscores.
      at += 1;
      continue;
    }
    if (character == '/' || IsControl(character)) {
      name += Replacement;
    } else {
      name.append(title, at, length);
    }
    at += length;
  }
  return name;
}

bool IsTrimmed(char byte) { return byte == ' ' || byte == '.'; }

void TrimEnd(std::string& name) {
  while (!name.empty() && IsTrimmed(name.back())) name.pop_back();
}

}  // namespace

std::string SafeFileName(std::string_view title, TitleBytes bytes) {
  std::string name = ReplaceUnsafe(title, bytes);
  std::size_t start = 0;
  while (start < name.size() && IsTrimmed(name[start])) ++start;
  name.erase(0, start);
  // Every byte left is ASCII or part of a whole UTF-8 character, so a cut
  // before a continuation byte would split one.
  if (name.size() > MaxSafeNameSize) {
    std::size_t cut = MaxSafeNameSize;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0u) == 0x80u) --cut;
    name.resize(cut);
  }
  // Done after the cut, which can leave a blank or dot at the end.
  TrimEnd(name);
  if (name.empty()) return std::string(UntitledName);
  return name;
}

std::string PortableFileName(std::string_view name) {
  std::string portable(name);
  for (char& byte : portable) {
    // The characters sought are ASCII, so no byte of a multi-byte UTF-8 character matches.
    if (std::string_view("\\:*?\"<>|").find(byte) != std::string_view::npos) byte = Replacement;
  }
  return portable;
}

std::string AsciiFileName(std::string_view name) {
  std::string ascii;
  ascii.reserve(name.size());
  for (const char byte : name) {
    const auto value = static_cast<unsigned char>(byte);
    if (value < 0x80) {
      ascii += byte;
    } else if ((value & 0xC0u) != 0x80u) {
      ascii += Replacement;  // a character's first byte; the ones that continue it go
    }
  }
  return ascii;
}

std::string NumberedFileName(std::string_view base, std::uint32_t number, std::string_view extension) {
  std::string name(base);
  if (number >= 2) {
    name += " (";
    name += std::to_string(number);
    name += ')';
  }
  name += extension;
  return name;
}
