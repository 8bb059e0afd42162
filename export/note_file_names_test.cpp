/*
 * Checks the file-name functions against literal results, and the length cut also against
 * properties that hold whatever the width of the characters. The table takes one title per rule
 * through SafeFileName; the second test moves the cut across characters of two, three and four
 * bytes. The remaining tests call the other functions directly on names written out by hand.
 */
#include "export/note_file_names.h"

#include <gtest/gtest.h>

namespace {

struct NameCase {
  // Printed when the row fails, since the loop over the table has a single source line for all
  // rows.
  const char* what;
  std::string title;
  TitleBytes bytes;
  std::string name;
};

}  // namespace

TEST(SafeFileName, Table) {
  // Named after the code point, U+00E9. Two rows below write the single byte E9 instead, which is
  // not UTF-8 on its own.
  const std::string e9 = "\xc3\xa9";  // é in UTF-8
  // The malformed rows expect one underscore per byte, not per sequence: in the overlong slash, C0
  // cannot lead and AF cannot stand alone, which makes two.
  const NameCase cases[] = {
      {"plain", "Ideas", TitleBytes::EightBit, "Ideas"},
      {"slashes", "a/b//c/", TitleBytes::EightBit, "a_b__c_"},
      {"backslash kept", "a\\b", TitleBytes::EightBit, "a\\b"},
      {"dot names", "..", TitleBytes::EightBit, "Untitled"},
      {"leading and trailing dots and blanks", " . .hidden. notes . ", TitleBytes::EightBit, "hidden. notes"},
      {"inner blanks kept", "a  b", TitleBytes::EightBit, "a  b"},
      {"control bytes", std::string("a\tb\r\nc\x01\x1f\x7f", 9), TitleBytes::EightBit, "a_b__c___"},
      {"control byte at the end is not trimmed", "note\x01", TitleBytes::EightBit, "note_"},
      {"8-bit bytes without a character set", "caf\xe9 \x80\xff", TitleBytes::EightBit, "caf_ __"},
      {"8-bit title read as UTF-8", "caf\xe9", TitleBytes::Utf8, "caf_"},
      {"converted title", "caf" + e9, TitleBytes::Utf8, "caf" + e9},
      {"UTF-8 in an 8-bit title", "caf" + e9, TitleBytes::EightBit, "caf__"},
      {"three- and four-byte characters", "\xe2\x82\xac \xf0\x9f\x93\x9d", TitleBytes::Utf8, "\xe2\x82\xac \xf0\x9f\x93\x9d"},
      {"C1 control character", "a\xc2\x81z", TitleBytes::Utf8, "a_z"},
      {"no-break space kept", "a\xc2\xa0z", TitleBytes::Utf8, "a\xc2\xa0z"},
      {"overlong slash", "a\xc0\xafz", TitleBytes::Utf8, "a__z"},
      {"surrogate", "a\xed\xa0\x80z", TitleBytes::Utf8, "a___z"},
      {"above U+10FFFF", "a\xf4\x90\x80\x80z", TitleBytes::Utf8, "a____z"},
      {"cut sequence at the end", "ab\xe2\x82", TitleBytes::Utf8, "ab__"},
      {"lone continuation bytes", "\x80\xbf", TitleBytes::Utf8, "__"},
      {"empty", "", TitleBytes::EightBit, "Untitled"},
      {"blanks only", "   ", TitleBytes::Utf8, "Untitled"},
      {"300 bytes", std::string(300, 'x'), TitleBytes::EightBit, std::string(200, 'x')},
      {"300 bytes, cut before a two-byte character", std::string(199, 'x') + e9 + std::string(99, 'y'), TitleBytes::Utf8,
       std::string(199, 'x')},
      {"300 bytes, two-byte character ends at the cut", std::string(198, 'x') + e9 + std::string(100, 'y'),
       TitleBytes::Utf8, std::string(198, 'x') + e9},
      {"cut leaves trailing blanks", std::string(195, 'x') + "     " + std::string(100, 'y'), TitleBytes::EightBit,
       std::string(195, 'x')},
      {"leading blanks do not count towards the cut", std::string(50, ' ') + std::string(250, 'x'), TitleBytes::EightBit,
       std::string(200, 'x')},
  };
  // EXPECT_EQ does not stop the test, so one run reports every row that fails.
  for (const NameCase& c : cases) EXPECT_EQ(SafeFileName(c.title, c.bytes), c.name) << c.what;
}

TEST(SafeFileName, EveryCharacterOfACutNameIsWhole) {
  // Titles of 300 bytes made of characters of each UTF-8 length, shifted by one
  // to four ASCII bytes so that the cut falls at each place inside a character.
  for (const std::string character : {"\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x93\x9d"}) {
    // For the four-byte character, shifts 0, 1, 2 and 3 give names of 200, 197, 198 and 199 bytes.
    for (std::size_t shift = 0; shift < 4; ++shift) {
      std::string title(shift, 'a');
      while (title.size() < 300) title += character;
      const std::string name = SafeFileName(title, TitleBytes::Utf8);
      EXPECT_LE(name.size(), MaxSafeNameSize);
      // Backing up to a character's start costs at most its size less one byte; a shorter name
      // would mean that a whole character was lost.
      EXPECT_GT(name.size(), MaxSafeNameSize - character.size());
      // Without the ASCII prefix, the length must be a whole number of characters.
      EXPECT_EQ((name.size() - shift) % character.size(), 0u) << "shift " << shift;
      EXPECT_EQ(SafeFileName(name, TitleBytes::Utf8), name) << "a safe name is its own safe name";
    }
  }
}

TEST(PortableFileName, ReplacesWhatFatRefuses) {
  // The last three underscores stand for the star, the question mark and the backslash; blanks
  // stay.
  EXPECT_EQ(PortableFileName("Meeting: \"plans\" <a|b> *?\\x"), "Meeting_ _plans_ _a_b_ ___x");
  EXPECT_EQ(PortableFileName("caf\xc3\xa9 (2)"), "caf\xc3\xa9 (2)");
}

TEST(AsciiFileName, OneReplacementForEachCharacterBeyondAscii) {
  EXPECT_EQ(AsciiFileName("caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\x9d (2)"), "caf_ _ _ (2)");
  // The colon stays: this function replaces only what is beyond ASCII, so a name that needs both
  // limits must go through both functions.
  EXPECT_EQ(AsciiFileName("plain: name"), "plain: name");
}

TEST(NumberedFileName, NumberBeforeTheExtension) {
  EXPECT_EQ(NumberedFileName("Ideas", 1, ".txt"), "Ideas.txt");
  EXPECT_EQ(NumberedFileName("Ideas", 2, ".md"), "Ideas (2).md");
  // The dot in the base is not taken for the start of an extension.
  EXPECT_EQ(NumberedFileName("v1.2", 10, ".txt"), "v1.2 (10).txt");
}
