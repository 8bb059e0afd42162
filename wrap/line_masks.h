// Bit masks of a text's blanks and carriage returns, 64 bytes to a word, from
// which the wrapping writer chooses its lines without looking at each byte.
#pragma once

#include <cstddef>
#include <cstdint>

// The ways of building the masks: one byte at a time, sixteen (SSE2) or
// thirty-two (AVX2) at a time. All give the same masks.
enum class MaskBuilder { Portable, Sse2, Avx2 };

// True when this build and this processor can run builder.
bool MaskBuilderAvailable(MaskBuilder builder);

// The fastest available builder, chosen once.
MaskBuilder FastestMaskBuilder();

// Bytes covered by one mask word.
inline constexpr std::size_t MaskWordBytes = 64;

// For each of the words 64-byte blocks of bytes: bit i of blanks[w] is set when
// bytes[64 w + i] is a blank (32), of returns[w] when it is a carriage return.
void BuildMasks(MaskBuilder builder, const char* bytes, std::size_t words, std::uint64_t* blanks,
                std::uint64_t* returns);


// The masks of a text of count bytes, fewer than 64: bits from count on are zero.
// Nothing past the text is read.
void BuildShortMasks(MaskBuilder builder, const char* bytes, std::size_t count, std::uint64_t& blanks,
                     std::uint64_t& returns);
