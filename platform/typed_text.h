// Typed bytes and the line editor's wide characters, in the user's locale.
// A byte that is no part of a character of the locale (an 8-bit name typed in
// a UTF-8 locale) becomes a character of its own, so that it is shown and
// edited like any other and comes back as the same byte.
#pragma once

#include <climits>
#include <cstddef>
#include <string>
#include <string_view>

// Byte b stands as EscapedByteBase + b: a lone surrogate, which no valid
// character decodes to, and which the editor shows in a visible form.
inline constexpr wchar_t EscapedByteBase = 0xDC00;

// While a name is edited, a control byte in it (below 32, 127, and each byte
// of a control U+0080 to U+009F) stands as the characters of its visible form
// (platform/terminal_text: \033, \n), each ShownByteBase + byte * 8 + place:
// private characters, one column wide, that the editor shows as the form's
// characters and keeps together, so the byte is moved over and deleted whole.
inline constexpr wchar_t ShownByteBase = 0xF0000;

bool IsShownByteCharacter(wchar_t character);

// The characters that stand for byte, and the text they show.
std::wstring ShownByteCharacters(unsigned char byte);
std::string ShownByteForm(unsigned char byte);

// Bytes that arrive one at a time, turned into characters as they complete.
struct TypedTextDecoder {
  char pending[MB_LEN_MAX] = {};
  std::size_t pendingCount = 0;
};

// Adds byte; appends to decoded every character it completes, and every byte
// that can no longer begin one.
void DecodeTypedByte(TypedTextDecoder& decoder, char byte, std::wstring& decoded);

// Appends the bytes still pending, each as an escaped byte.
void FinishTypedText(TypedTextDecoder& decoder, std::wstring& decoded);

std::wstring WideFromTypedBytes(std::string_view bytes);

// The bytes text was decoded from; a byte shown by its form comes back as
// itself.
std::string TypedBytesFromWide(std::wstring_view text);
