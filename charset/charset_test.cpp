/*
 * Checks the 8-bit character tables from both ends: single characters encoded to UTF-8, then whole
 * tables loaded by name and compared with known bytes. Names that must be refused are matched
 * against the exact reason returned. The last test compares the packed layout with the entries it
 * is built from, then changes an entry by hand and packs again.
 */
#include "charset/charset.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Takes the length from the entry, not from a terminator, so an entry that is a single zero byte
// compares as one byte.
std::string Bytes(const Utf8Bytes& entry) { return std::string(entry.bytes, entry.length); }

}  // namespace

TEST(Charset, EncodesUtf8AtEveryLengthBoundary) {
  // Each pair sits at an edge where the length changes, or inside a range. U+20AC splits into the
  // bits 0x2, 0x02 and 0x2C, giving E2 82 AC. Zero needs the counted constructor, since the
  // literal "\0" would become an empty string.
  const std::pair<char32_t, std::string> cases[] = {
      {0x00, std::string(1, '\0')}, {0x41, "A"},         {0x7F, "\x7F"},         {0x80, "\xC2\x80"},
      {0xE9, "\xC3\xA9"},           {0x7FF, "\xDF\xBF"}, {0x800, "\xE0\xA0\x80"}, {0x20AC, "\xE2\x82\xAC"},
      {0xFFFF, "\xEF\xBF\xBF"},     {0x10000, "\xF0\x90\x80\x80"},               {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& [character, utf8] : cases) EXPECT_EQ(Bytes(EncodeUtf8(character)), utf8) << std::hex << static_cast<unsigned>(character);
}

TEST(Charset, NamesInAnyLetterCase) {
  for (const char* name : {"CP1252", "cp1252", "Cp1252", "WINDOWS-1252", "CP1252//"}) {
    // A fresh table for each name, so that entries left by an earlier name cannot satisfy the
    // checks.
    CharsetTable table;
    ASSERT_EQ(LoadCharset(name, table), "") << name;
    EXPECT_EQ(Bytes(table[0x80]), "\xE2\x82\xAC") << name;  // the euro sign
    EXPECT_EQ(Bytes(table['A']), "A") << name;
    EXPECT_EQ(Bytes(table[0x81]), "\xC2\x81") << name;  // not defined: U+0081
  }
}

TEST(Charset, AnotherSetByName) {
  CharsetTable table;
  ASSERT_EQ(LoadCharset("iso-8859-5", table), "");
  EXPECT_EQ(Bytes(table[0xB0]), "\xD0\x90");  // CYRILLIC CAPITAL LETTER A
  EXPECT_EQ(Bytes(table[0xF0]), "\xE2\x84\x96");  // NUMERO SIGN
  // Loads over the table just used: entries of the first set must not survive.
  ASSERT_EQ(LoadCharset("IBM437", table), "");
  EXPECT_EQ(Bytes(table[0xC9]), "\xE2\x95\x94");  // BOX DRAWINGS DOUBLE DOWN AND RIGHT
  EXPECT_EQ(Bytes(table['\r']), "\r");
}

TEST(Charset, NamesThatCannotBeUsed) {
  CharsetTable table;
  EXPECT_EQ(LoadCharset("no-such-set", table), "unknown character set 'no-such-set'");
  EXPECT_EQ(LoadCharset("", table), "unknown character set ''");
  // Only a bare "//" may follow a name; with a suffix after it the whole name is refused.
  EXPECT_EQ(LoadCharset("CP1252//IGNORE", table), "unknown character set 'CP1252//IGNORE'");
  // A refusal stays one line whatever the name holds.
  EXPECT_EQ(LoadCharset("-\nsp", table), "unknown character set '-\\nsp'");
  // An octal escape takes at most three digits, so this is byte 033, the digit 8, then byte 177.
  EXPECT_EQ(LoadCharset("KLINGON\0338\177", table), "unknown character set 'KLINGON\\0338\\177'");
  // IBM930 shifts between single and double bytes (SO, SI).
  for (const char* name : {"UTF-8", "UTF-16", "SHIFT_JIS", "IBM930"}) {
    EXPECT_EQ(LoadCharset(name, table), "character set '" + std::string(name) + "' is not an 8-bit set") << name;
  }
}

TEST(Charset, SaysWhetherItsLowerHalfIsAscii) {
  const std::pair<const char*, bool> cases[] = {
      {"CP437", true}, {"CP1252", true}, {"CP1251", true}, {"ISO-8859-5", true}, {"IBM037", false}, {"IBM500", false},
  };
  for (const auto& [name, ascii] : cases) {
    CharsetTable table;
    ASSERT_EQ(LoadCharset(name, table), "") << name;
    EXPECT_EQ(table.lowerHalfAscii, ascii) << name;
  }
  EXPECT_FALSE(CharsetTable().lowerHalfAscii);
}

// The packed layout holds every entry of at most four bytes as it is; a set
// with longer entries, with a zero after an entry's first byte, or in which
// CR or LF stand for another character is not packed.
TEST(Charset, PacksEntriesOfUpToFourBytes) {
  const std::pair<const char*, bool> cases[] = {
      {"CP437", true}, {"CP1252", true}, {"CP1251", true}, {"IBM037", false}, {"TSCII", false},
  };
  for (const auto& [name, packed] : cases) {
    CharsetTable table;
    ASSERT_EQ(LoadCharset(name, table), "") << name;
    EXPECT_EQ(table.packed, packed) << name;
    EXPECT_FALSE(table.everyByteItself) << name;
    // A set that is not packed skips this loop, as its layout promises nothing.
    for (unsigned byte = 0; byte < 256 && packed; ++byte) {
      const Utf8Bytes& entry = table[static_cast<unsigned char>(byte)];
      char word[4];
      // Copied as memory, so the order of bytes is tested whatever the machine's endianness: 0x80
      // in CP1252 must read E2 82 AC 00.
      std::memcpy(word, &table.words[byte], sizeof word);
      EXPECT_EQ(table.lengths[byte], entry.length) << name << " " << byte;
      for (std::size_t k = 0; k < 4; ++k) {
        const char expected = k < entry.length ? entry.bytes[k] : '\0';
        EXPECT_EQ(word[k], expected) << name << " " << byte;
        EXPECT_EQ(static_cast<char>(table.planes[k][byte]), expected) << name << " " << byte;
      }
    }
  }
  CharsetTable table;
  ASSERT_EQ(LoadCharset("CP1252", table), "");
  table[0xE9] = Utf8Bytes{2, {'a', '\0'}};
  PackCharset(table);
  EXPECT_FALSE(table.packed) << "a zero after an entry's first byte";
  // Packing again must also set the flag back to true; the length of 1 tells this zero from
  // padding.
  table[0xE9] = Utf8Bytes{1, {'\0'}};
  PackCharset(table);
  EXPECT_TRUE(table.packed) << "a zero as an entry's only byte";

  const CharsetTable& identity = IdentityCharset();
  EXPECT_TRUE(identity.packed);
  EXPECT_TRUE(identity.everyByteItself);
  EXPECT_TRUE(identity.lowerHalfAscii);
  // Bytes from 0x80 up stay single here: 0xE9 remains E9, where EncodeUtf8 would give C3 A9.
  for (unsigned byte = 0; byte < 256; ++byte) {
    EXPECT_EQ(identity.lengths[byte], 1);
    EXPECT_EQ(identity.planes[0][byte], byte);
  }
}
