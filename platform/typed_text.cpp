/*
 * Turns typed bytes into wide characters and back, so that bytes outside any character survive.
 * Incoming bytes gather in the decoder's pending buffer until mbrtowc accepts or rejects them; a
 * rejected first byte becomes one character from EscapedByteBase on, and FinishTypedText does the
 * same to what is left at the end. TypedBytesFromWide undoes both this and the forms
 * ShownByteCharacters builds, and encodes other characters with wcrtomb.
 */
#include "platform/typed_text.h"

#include <cwchar>

#include "platform/terminal_text.h"

namespace {

void Escape(char byte, std::wstring& decoded) {
  decoded += static_cast<wchar_t>(EscapedByteBase + static_cast<unsigned char>(byte));
}

void DropPending(TypedTextDecoder& decoder, std::size_t count) {
  for (std::size_t i = count; i < decoder.pendingCount; ++i) decoder.pending[i - count] = decoder.pending[i];
  decoder.pendingCount -= count;
}

}  // namespace

bool IsShownByteCharacter(wchar_t character) {
  return character >= ShownByteBase && character < ShownByteBase + 256 * 8;
}

std::string ShownByteForm(unsigned char byte) {
  if (byte < 32 || byte == 127) return VisibleControlBytes(std::string(1, static_cast<char>(byte)));
  std::string form = "\\";
  form += static_cast<char>('0' + (byte >> 6));
  form += static_cast<char>('0' + ((byte >> 3) & 7));
  form += static_cast<char>('0' + (byte & 7));
  return form;
}

std::wstring ShownByteCharacters(unsigned char byte) {
  const std::size_t length = ShownByteForm(byte).size();
  std::wstring characters;
  for (std::size_t place = 0; place < length; ++place) {
    // Eight places a byte, of which a form uses at most four: 0x1B gives 0xF00D8 to 0xF00DB.
    characters += static_cast<wchar_t>(ShownByteBase + byte * 8 + static_cast<wchar_t>(place));
  }
  return characters;
}

// With E9 then '.' in UTF-8, E9 waits; the '.' makes mbrtowc fail, so E9 goes out as 0xDCE9 and
// the loop decodes '.' by itself.
void DecodeTypedByte(TypedTextDecoder& decoder, char byte, std::wstring& decoded) {
  decoder.pending[decoder.pendingCount++] = byte;
  while (decoder.pendingCount > 0) {
    // A fresh state, since pending is decoded again from its first byte each time.
    std::mbstate_t state{};
    wchar_t character = 0;
    const std::size_t used = std::mbrtowc(&character, decoder.pending, decoder.pendingCount, &state);
    if (used == static_cast<std::size_t>(-2)) {
      if (decoder.pendingCount < MB_LEN_MAX) return;  // more bytes of the character to come
      Escape(decoder.pending[0], decoded);
      DropPending(decoder, 1);
    } else if (used == static_cast<std::size_t>(-1)) {
      // The first byte begins no character; the bytes after it may.
      Escape(decoder.pending[0], decoded);
      DropPending(decoder, 1);
    } else {
      decoded += character;
      // Dropping nothing here would decode the same zero byte for ever.
      DropPending(decoder, used == 0 ? 1 : used);  // 0: the zero byte
    }
  }
}

void FinishTypedText(TypedTextDecoder& decoder, std::wstring& decoded) {
  for (std::size_t i = 0; i < decoder.pendingCount; ++i) Escape(decoder.pending[i], decoded);
  decoder.pendingCount = 0;
}

std::wstring WideFromTypedBytes(std::string_view bytes) {
  TypedTextDecoder decoder;
  std::wstring decoded;
  for (const char byte : bytes) DecodeTypedByte(decoder, byte, decoded);
  FinishTypedText(decoder, decoded);
  return decoded;
}

std::string TypedBytesFromWide(std::wstring_view text) {
  std::string bytes;
  char encoded[MB_LEN_MAX];
  for (const wchar_t character : text) {
    if (IsShownByteCharacter(character)) {
      // The first character of a form stands for the byte, the others for nothing.
      const auto offset = static_cast<unsigned>(character - ShownByteBase);
      // 0xF00D8 has offset 216, so byte 27; offsets 217 to 219 add nothing.
      if (offset % 8 == 0) bytes += static_cast<char>(offset / 8);
      continue;
    }
    // Tested before wcrtomb, which rejects surrogates in UTF-8, so the byte would be lost.
    if (character >= EscapedByteBase && character <= EscapedByteBase + 0xFF) {
      bytes += static_cast<char>(character - EscapedByteBase);
      continue;
    }
    std::mbstate_t state{};
    const std::size_t length = std::wcrtomb(encoded, character, &state);
    if (length != static_cast<std::size_t>(-1)) bytes.append(encoded, length);
  }
  return bytes;
}
