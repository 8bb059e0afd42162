#include "platform/typed_text.h"

#include <gtest/gtest.h>

#include <clocale>

namespace {

// Runs in a UTF-8 locale, where the line editor is used.
class TypedText : public testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::setlocale(LC_CTYPE, nullptr);
    if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
  }
  void TearDown() override { std::setlocale(LC_CTYPE, previous_.c_str()); }

 private:
  std::string previous_;
};

constexpr wchar_t Escaped(unsigned char byte) { return static_cast<wchar_t>(EscapedByteBase + byte); }

}  // namespace

TEST_F(TypedText, EveryByteComesBackAndInvalidOnesStandAlone) {
  struct Case {
    std::string bytes;
    std::wstring characters;
  };
  const Case cases[] = {
      {"notes.lmn", L"notes.lmn"},
      {"caf\xc3\xa9", L"caf\u00e9"},
      // An 8-bit name: the byte that begins no character, and the byte after it kept.
      {"caf\xe9.lmn", std::wstring(L"caf") + Escaped(0xe9) + L".lmn"},
      {"\xff\xfe", std::wstring() + Escaped(0xff) + Escaped(0xfe)},
      {"\x80", std::wstring() + Escaped(0x80)},
      // A character cut short, at the end and before another character.
      {"ab\xe2\x82", std::wstring(L"ab") + Escaped(0xe2) + Escaped(0x82)},
      {"\xe2\x82\xac\xe2\x82x", std::wstring(L"\u20ac") + Escaped(0xe2) + Escaped(0x82) + L"x"},
      // Encoded surrogates are no character either.
      {"\xed\xb3\xa9", std::wstring() + Escaped(0xed) + Escaped(0xb3) + Escaped(0xa9)},
      {std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
      {"", L""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WideFromTypedBytes(c.bytes), c.characters) << c.bytes;
    EXPECT_EQ(TypedBytesFromWide(c.characters), c.bytes) << c.bytes;
  }
  // All byte values, one by one and after a valid character.
  std::string all;
  for (int byte = 0; byte < 256; ++byte) all += static_cast<char>(byte);
  EXPECT_EQ(TypedBytesFromWide(WideFromTypedBytes(all)), all);
  EXPECT_EQ(TypedBytesFromWide(WideFromTypedBytes("\xc3\xa9" + all)), "\xc3\xa9" + all);
}

TEST_F(TypedText, BytesArrivingOneAtATimeGiveTheSameCharacters) {
  const std::string typed = "caf\xe9.\xc3\xa9\xe2\x82\xac\xf0";
  TypedTextDecoder decoder;
  std::wstring decoded;
  std::vector<std::size_t> readyAfter;
  for (const char byte : typed) {
    DecodeTypedByte(decoder, byte, decoded);
    readyAfter.push_back(decoded.size());
  }
  FinishTypedText(decoder, decoded);
  EXPECT_EQ(decoded, WideFromTypedBytes(typed));
  // 0xE9 stands alone once the byte after it shows it begins no character.
  EXPECT_EQ(readyAfter[3], 3u);
  EXPECT_EQ(readyAfter[4], 5u);
  // A character is there with its last byte, not before.
  EXPECT_EQ(readyAfter[5], 5u);
  EXPECT_EQ(readyAfter[6], 6u);
  EXPECT_EQ(readyAfter[9], 7u);
  EXPECT_EQ(readyAfter[10], 7u) << "an unfinished character waits";
  EXPECT_EQ(decoded.size(), 8u) << "and is kept at the end";
}

TEST_F(TypedText, AControlByteStandsAsItsFormAndComesBackWhole) {
  struct Case {
    unsigned char byte;
    std::string form;  // as messages show the byte
  };
  const Case cases[] = {
      {0x1b, "\\033"}, {0x07, "\\a"}, {0x0a, "\\n"}, {0x09, "\\t"}, {0x00, "\\000"}, {0x7f, "\\177"},
      {0x1f, "\\037"},
      // The bytes of a control U+0080 to U+009F in UTF-8, which messages leave as they are.
      {0xc2, "\\302"}, {0x9b, "\\233"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.form);
    EXPECT_EQ(ShownByteForm(c.byte), c.form);
    const std::wstring characters = ShownByteCharacters(c.byte);
    ASSERT_EQ(characters.size(), c.form.size());
    for (const wchar_t character : characters) EXPECT_TRUE(IsShownByteCharacter(character));
    // The form stands for the byte once, between other characters.
    std::wstring between = L"a";
    between += characters;
    between += L'b';
    std::string bytes = "a";
    bytes += static_cast<char>(c.byte);
    bytes += 'b';
    EXPECT_EQ(TypedBytesFromWide(between), bytes);
  }
  EXPECT_FALSE(IsShownByteCharacter(L'\\'));
  EXPECT_FALSE(IsShownByteCharacter(Escaped(0x1b)));
  EXPECT_FALSE(IsShownByteCharacter(static_cast<wchar_t>(ShownByteBase - 1)));
}
