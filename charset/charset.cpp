#include "charset/charset.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

namespace {

// Decodes one byte through converter (to UTF-8); false when the set does not
// define it. incomplete is set when the byte only starts a longer sequence,
// or only shifts to another state (as SO and SI do), which no 8-bit set has.
bool DecodeByte(iconv_t converter, unsigned char byte, Utf8Bytes& decoded, bool& incomplete) {
  iconv(converter, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
  char in = static_cast<char>(byte);
  char* inPointer = &in;
  std::size_t inLeft = 1;
  char* outPointer = decoded.bytes;
  std::size_t outLeft = Utf8BytesLimit;
  const std::size_t result = iconv(converter, &inPointer, &inLeft, &outPointer, &outLeft);
  if (result == static_cast<std::size_t>(-1)) {
    incomplete = errno == EINVAL;
    return false;
  }
  // A set that holds a character back to combine it with the next one gives it up now.
  if (iconv(converter, nullptr, nullptr, &outPointer, &outLeft) == static_cast<std::size_t>(-1)) return false;
  decoded.length = static_cast<std::uint8_t>(Utf8BytesLimit - outLeft);
  incomplete = decoded.length == 0;
  return decoded.length > 0;
}

}  // namespace

Utf8Bytes EncodeUtf8(char32_t character) {
  Utf8Bytes encoded;
  auto put = [&encoded](unsigned value) { encoded.bytes[encoded.length++] = static_cast<char>(value); };
  if (character < 0x80) {
    put(character);
  } else if (character < 0x800) {
    put(0xC0 | (character >> 6));
    put(0x80 | (character & 0x3F));
  } else if (character < 0x10000) {
    put(0xE0 | (character >> 12));
    put(0x80 | ((character >> 6) & 0x3F));
    put(0x80 | (character & 0x3F));
  } else {
    put(0xF0 | (character >> 18));
    put(0x80 | ((character >> 12) & 0x3F));
    put(0x80 | ((character >> 6) & 0x3F));
    put(0x80 | (character & 0x3F));
  }
  return encoded;
}

std::string LoadCharset(std::string_view name, CharsetTable& table) {
  // The name as the refusal quotes it: control bytes escaped (as the
  // terminal's text shows them), so that the refusal stays one line.
  std::string quoted = "'";
  for (const char byte : name) {
    const auto value = static_cast<unsigned char>(byte);
    if (value >= 32 && value != 127) {
      quoted += byte;
    } else if (value >= 7 && value <= 13) {
      quoted += '\\';
      quoted += "abtnvfr"[value - 7];
    } else {
      const char octal[] = {'\\', static_cast<char>('0' + (value >> 6)), static_cast<char>('0' + ((value >> 3) & 7)),
                            static_cast<char>('0' + (value & 7)), '\0'};
      quoted += octal;
    }
  }
  quoted += '\'';
  // iconv -l lists names as "NAME//"; other suffixes and empty names would
  // be other requests to iconv.
  if (name.size() > 2 && name.substr(name.size() - 2) == "//") name.remove_suffix(2);
  if (name.empty() || name.find('/') != std::string_view::npos) return "unknown character set " + quoted;
  const iconv_t converter = iconv_open("UTF-8", std::string(name).c_str());
  if (converter == reinterpret_cast<iconv_t>(-1)) return "unknown character set " + quoted;
  std::string error;
  for (unsigned byte = 0; byte < table.entries.size() && error.empty(); ++byte) {
    Utf8Bytes decoded;
    bool incomplete = false;
    if (DecodeByte(converter, static_cast<unsigned char>(byte), decoded, incomplete)) {
      table[byte] = decoded;
    } else if (incomplete) {
      error = "character set " + quoted + " is not an 8-bit set";
    } else {
      table[byte] = EncodeUtf8(byte);
    }
  }
  iconv_close(converter);
  table.lowerHalfAscii = true;
  for (unsigned byte = 0; byte < 0x80; ++byte) {
    const Utf8Bytes& entry = table[static_cast<unsigned char>(byte)];
    if (entry.length != 1 || static_cast<unsigned char>(entry.bytes[0]) != byte) table.lowerHalfAscii = false;
  }
  PackCharset(table);
  return error;
}

void PackCharset(CharsetTable& table) {
  const auto standsForItself = [&table](char byte) {
    const Utf8Bytes& entry = table[static_cast<unsigned char>(byte)];
    return entry.length == 1 && entry.bytes[0] == byte;
  };
  table.packed = standsForItself('\r') && standsForItself('\n');
  table.everyByteItself = true;
  for (unsigned byte = 0; byte < 256; ++byte) {
    const Utf8Bytes& entry = table[static_cast<unsigned char>(byte)];
    if (!standsForItself(static_cast<char>(byte))) table.everyByteItself = false;
    if (entry.length > 4) table.packed = false;
    // The wide conversion tells an entry's bytes after its first from those
    // past its end by their not being zero.
    for (std::size_t i = 1; i < entry.length && i < 4; ++i) {
      if (entry.bytes[i] == '\0') table.packed = false;
    }
    char word[4] = {};
    std::memcpy(word, entry.bytes, entry.length < 4 ? entry.length : 4);
    std::memcpy(&table.words[byte], word, sizeof word);
    for (std::size_t k = 0; k < 4; ++k) table.planes[k][byte] = static_cast<std::uint8_t>(word[k]);
    table.lengths[byte] = entry.length;
  }
}

const CharsetTable& IdentityCharset() {
  static const CharsetTable identity = [] {
    CharsetTable table;
    for (unsigned byte = 0; byte < 256; ++byte) {
      table[static_cast<unsigned char>(byte)].length = 1;
      table[static_cast<unsigned char>(byte)].bytes[0] = static_cast<char>(byte);
    }
    table.lowerHalfAscii = true;
    PackCharset(table);
    return table;
  }();
  return identity;
}

std::string DecodeToUtf8(std::string_view bytes, const CharsetTable& table) {
  std::string text;
  text.reserve(bytes.size());
  for (const char byte : bytes) {
    const Utf8Bytes& character = table[static_cast<unsigned char>(byte)];
    text.append(character.bytes, character.length);
  }
  return text;
}
