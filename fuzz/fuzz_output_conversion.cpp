// Bytes written through the output's conversion (a character set, --eol=lf,
// both or neither) in pieces, starting anywhere in the output's buffer's last
// 255 bytes or at its start, so that
// the buffer's end falls anywhere in them: the output must be each piece with
// its CR LF pairs made the line end and every other byte its table entry;
// UTF-8 where a set is given, and for a set whose table is one-to-one it must
// decode back to the bytes written. The bytes taken as characters are
// encoded as UTF-8 too (EncodeUtf8), each to itself in its shortest form.
// Each piece converted in memory (a packed set, or none) is the same, into
// memory of its own and in place.
#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "charset/charset.h"
#include "fuzz/fuzz_memory.h"
#include "platform/output_file.h"

namespace {

// Sets of one byte to one character (one-to-one) and one of syllables.
constexpr const char* SetNames[] = {"CP1252", "ISO-8859-1", "ISO-8859-15", "CP437",  "CP850",
                                    "KOI8-R", "CP1251",     "MACINTOSH",   "ISO-8859-7", "TSCII"};

struct LoadedSet {
  CharsetTable table;
  // Each entry's bytes to the byte, when no two entries are alike.
  std::map<std::string, unsigned char> inverse;
  bool oneToOne = true;
};

struct Place {
  std::vector<LoadedSet> sets;
  int output = -1;
  OutputFile kept;
};

Place* place = nullptr;

[[noreturn]] void Finding(const char* what) { FuzzFinding("output conversion", what); }

// The length of the UTF-8 character at text[at], or 0 when none starts there.
std::size_t Utf8CharacterLength(std::string_view text, std::size_t at) {
  std::size_t end = at;
  char32_t code = 0;
  return NextUtf8Char(text, end, code) ? end - at : 0;
}

// EncodeUtf8 of the characters the bytes give, three a character (modulo
// U+110000, surrogates left out): one valid character of the shortest form,
// whose bits are the character's.
void CheckEncodings(std::string_view bytes) {
  for (std::size_t at = 0; at + 3 <= bytes.size(); at += 3) {
    const auto byte = [&bytes, at](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(bytes[at + i])); };
    const char32_t character = ((byte(0) << 16) | (byte(1) << 8) | byte(2)) % 0x110000;
    if (character >= 0xD800 && character <= 0xDFFF) continue;
    const Utf8Bytes encoded = EncodeUtf8(character);
    const std::string_view text(encoded.bytes, encoded.length);
    const std::size_t shortest = character < 0x80 ? 1 : character < 0x800 ? 2 : character < 0x10000 ? 3 : 4;
    std::size_t length = 0;
    char32_t value = 0;
    const bool valid = NextUtf8Char(text, length, value);
    if (text.size() != shortest || !valid || length != shortest) Finding("a character encoded as no UTF-8 of its length");
    if (value != character) Finding("a character encoded as another");
  }
}

// What the conversion must make of one piece.
std::string Expected(std::string_view piece, const CharsetTable* table, std::string_view lineEnd) {
  std::string text;
  for (std::size_t at = 0; at < piece.size(); ++at) {
    if (piece[at] == '\r' && at + 1 < piece.size() && piece[at + 1] == '\n') {
      text += lineEnd;
      ++at;
    } else if (table != nullptr) {
      text += DecodeToUtf8(piece.substr(at, 1), *table);
    } else {
      text += piece[at];
    }
  }
  return text;
}

// text decoded back through the inverse of a one-to-one set's table.
bool DecodesBack(std::string_view text, const LoadedSet& set, std::string& bytes) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = Utf8CharacterLength(text, at);
    if (length == 0) return false;
    const auto found = set.inverse.find(std::string(text.substr(at, length)));
    if (found == set.inverse.end()) return false;
    bytes += static_cast<char>(found->second);
    at += length;
  }
  return true;
}

// The conversion in memory (ConvertInMemory) of one piece: into memory of
// its own, and in place, the piece lying as near after the output as allowed.
void CheckInMemory(const OutputConversion& conversion, std::string_view piece, const std::string& expected) {
  std::vector<char> apart(4 * piece.size() + ConversionLead);
  const char* end = ConvertInMemory(conversion, piece, apart.data());
  if (std::string_view(apart.data(), static_cast<std::size_t>(end - apart.data())) != expected) {
    Finding("bytes converted in memory differ");
  }
  const std::size_t lead = ConversionLead + ConversionGrowth(conversion, piece);
  if (lead - ConversionLead + piece.size() < expected.size()) Finding("a conversion grows more than its growth");
  if (ConversionGrowthBound(conversion, piece) < lead - ConversionLead) Finding("a growth beyond its bound");
  std::vector<char> shared(lead + piece.size());
  std::copy(piece.begin(), piece.end(), shared.begin() + static_cast<std::ptrdiff_t>(lead));
  end = ConvertInMemory(conversion, std::string_view(shared.data() + lead, piece.size()), shared.data());
  if (std::string_view(shared.data(), static_cast<std::size_t>(end - shared.data())) != expected) {
    Finding("bytes converted in place differ");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  place = new Place;
  for (const char* name : SetNames) {
    LoadedSet set;
    if (!LoadCharset(name, set.table).empty()) continue;
    for (unsigned byte = 0; byte < 256; ++byte) {
      const Utf8Bytes& entry = set.table[byte];
      const std::string character(entry.bytes, entry.length);
      const bool single = !character.empty() && Utf8CharacterLength(character, 0) == character.size();
      if (!single || !set.inverse.emplace(character, static_cast<unsigned char>(byte)).second) set.oneToOne = false;
    }
    place->sets.push_back(std::move(set));
  }
  if (place->sets.empty()) Finding("no character set loads");
  place->output = MakeMemoryFile("output");
  return 0;
}

// Input: the set (or none), the line end and the way through, where in the buffer the bytes
// start, then pieces, each ended by a byte 0xFF (and a line end after it when
// the next byte is 0xFE).
extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  if (size < 4) return 0;
  const std::size_t setChoice = data[0] % (place->sets.size() + 1);
  const LoadedSet* set = setChoice < place->sets.size() ? &place->sets[setChoice] : nullptr;
  OutputConversion conversion;
  conversion.charset = set != nullptr ? &set->table : nullptr;
  conversion.lineEnd = (data[1] & 1) != 0 ? "\n" : "\r\n";
  // The portable byte loop, or the wide vectors where the processor has them.
  conversion.wideVectors = (data[1] & 4) == 0;
  // From 0 to 255 bytes before the buffer's end, or at its start.
  const std::size_t room = (data[1] & 2) != 0 ? OutputBufferSize : data[2];
  const std::string_view rest(reinterpret_cast<const char*>(data + 3), size - 3);

  OutputFile output;
  OpenMemoryOutput(output, place->kept, place->output);
  // The buffer is taken as filled up to there (with whatever it held): only
  // the bytes after it are read back.
  const std::size_t bufferStart = OutputBufferSize - room;
  output.used = bufferStart;
  output.conversion = &conversion;
  std::string expected;
  std::string written;  // the pieces and their line ends, as CR LF
  std::size_t start = 0;
  while (start <= rest.size()) {
    std::size_t end = rest.find('\xFF', start);
    if (end == std::string_view::npos) end = rest.size();
    const std::string_view piece = rest.substr(start, end - start);
    WriteOutputConverted(output, piece);
    const std::string pieceExpected = Expected(piece, conversion.charset, conversion.lineEnd);
    expected += pieceExpected;
    if (ConvertsInMemory(conversion)) CheckInMemory(conversion, piece, pieceExpected);
    written += piece;
    start = end + 1;
    if (start < rest.size() && rest[start] == '\xFE') {
      WriteOutputConvertedLineEnd(output);
      expected += conversion.lineEnd;
      written += "\r\n";
      start += 1;
    }
  }
  CloseMemoryOutput(output, place->kept);
  const std::string file = TakeMemoryFile(place->output, static_cast<off_t>(bufferStart));
  const std::string_view converted = file;
  if (converted != expected) Finding("converted bytes differ");
  if (set != nullptr && !ValidUtf8(converted)) Finding("output is not UTF-8");
  if (set != nullptr && set->oneToOne && conversion.lineEnd == "\r\n") {
    std::string back;
    if (!DecodesBack(converted, *set, back) || back != written) Finding("a one-to-one set does not decode back");
  }
  CheckEncodings(rest);
  return 0;
}
