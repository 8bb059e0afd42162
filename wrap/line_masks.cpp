/*
 * Turns text into two bit masks, one bit per byte, marking its blanks and its carriage returns,
 * with byte i of a 64-byte block at bit i. Callers pick a builder, normally after asking whether
 * it is available, and the two dispatching functions at the end pass the work to a byte loop, SSE2
 * or AVX2. Whole blocks and texts shorter than a block take separate paths, since a full-width
 * load on a short text would read beyond it. The only state kept between calls is the remembered
 * choice of the fastest builder.
 */
#include "wrap/line_masks.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

constexpr char Blank = ' ';
constexpr char CarriageReturn = '\r';

void BuildShortMasksPortable(const char* bytes, std::size_t count, std::uint64_t& blanks, std::uint64_t& returns) {
  std::uint64_t blank = 0, ret = 0;
  for (std::size_t i = 0; i < count; ++i) {
    // The comparison is widened before the shift, as i can reach 63; count must not exceed 64.
    blank |= static_cast<std::uint64_t>(bytes[i] == Blank) << i;
    ret |= static_cast<std::uint64_t>(bytes[i] == CarriageReturn) << i;
  }
  blanks = blank;
  returns = ret;
}

void BuildMasksPortable(const char* bytes, std::size_t words, std::uint64_t* blanks, std::uint64_t* returns) {
  for (std::size_t w = 0; w < words; ++w) {
    BuildShortMasksPortable(bytes + w * MaskWordBytes, MaskWordBytes, blanks[w], returns[w]);
  }
}

#if defined(__SSE2__)

// The 16 bytes at bytes compared with value, one bit per byte.
inline std::uint64_t Matches16(__m128i block, __m128i value) {
  return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, value)));
}

void BuildMasksSse2(const char* bytes, std::size_t words, std::uint64_t* blanks, std::uint64_t* returns) {
  const __m128i blank = _mm_set1_epi8(Blank);
  const __m128i ret = _mm_set1_epi8(CarriageReturn);
  for (std::size_t w = 0; w < words; ++w) {
    // The loads below accept any alignment, so bytes needn't start on a 16-byte boundary.
    const char* block = bytes + w * MaskWordBytes;
    std::uint64_t blankBits = 0, returnBits = 0;
    for (std::size_t part = 0; part < 4; ++part) {
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * part));
      // Part 3, for example, covers bytes 48 to 63, so its 16 bits move up by 48.
      blankBits |= Matches16(b, blank) << (16 * part);
      returnBits |= Matches16(b, ret) << (16 * part);
    }
    blanks[w] = blankBits;
    returns[w] = returnBits;
  }
}

// The 8 bytes at bytes compared with value, one bit per byte.
inline std::uint64_t Matches8(const char* bytes, __m128i value) {
  const __m128i block = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes));
  return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, value))) & 0xFF;
}

// Loads that overlap where count is not a multiple of their size: a bit set
// twice is the same bit.
void BuildShortMasksSse2(const char* bytes, std::size_t count, std::uint64_t& blanks, std::uint64_t& returns) {
  const __m128i blank = _mm_set1_epi8(Blank);
  const __m128i ret = _mm_set1_epi8(CarriageReturn);
  std::uint64_t blankBits = 0, returnBits = 0;
  if (count >= 16) {
    for (std::size_t at = 0;; at += 16) {
      // The last load is pulled back to end with the text: for a count of 40 the loads start at 0,
      // 16 and 24. A count of 32 needs no such step and stops after the load at 16.
      if (at + 16 > count) at = count - 16;
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
      blankBits |= Matches16(b, blank) << at;
      returnBits |= Matches16(b, ret) << at;
      if (at + 16 == count) break;
    }
  } else if (count >= 8) {
    // Two loads cover 8 to 15 bytes: for a count of 11 they take bytes 0 to 7 and 3 to 10, the
    // second's bits moved up by 3.
    blankBits = Matches8(bytes, blank) | Matches8(bytes + count - 8, blank) << (count - 8);
    returnBits = Matches8(bytes, ret) | Matches8(bytes + count - 8, ret) << (count - 8);
  } else {
    // Fewer than 8 bytes leave no room for a load; a count of zero gives two zero masks.
    BuildShortMasksPortable(bytes, count, blankBits, returnBits);
  }
  blanks = blankBits;
  returns = returnBits;
}

#endif

#if defined(__x86_64__) || defined(__i386__)
#define LMN_HAS_AVX2_BUILDER 1

// The target attribute lets this compile in a build without AVX2 enabled, so it may run only where
// the processor has been found to support it.
__attribute__((target("avx2"))) inline std::uint64_t Matches32(__m256i block, __m256i value) {
  // Without the unsigned cast, a match in byte 31 would make the int negative and its sign would
  // fill bits 32 to 63.
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(block, value)));
}

__attribute__((target("avx2"))) void BuildMasksAvx2(const char* bytes, std::size_t words, std::uint64_t* blanks,
                                                    std::uint64_t* returns) {
  const __m256i blank = _mm256_set1_epi8(Blank);
  const __m256i ret = _mm256_set1_epi8(CarriageReturn);
  for (std::size_t w = 0; w < words; ++w) {
    const char* block = bytes + w * MaskWordBytes;
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 32));
    blanks[w] = Matches32(low, blank) | Matches32(high, blank) << 32;
    returns[w] = Matches32(low, ret) | Matches32(high, ret) << 32;
  }
}

#endif

}  // namespace

bool MaskBuilderAvailable(MaskBuilder builder) {
  switch (builder) {
    case MaskBuilder::Portable:
      return true;
    case MaskBuilder::Sse2:
#if defined(__SSE2__)
      return true;
#else
      return false;
#endif
    case MaskBuilder::Avx2:
#if defined(LMN_HAS_AVX2_BUILDER)
      // Unlike SSE2, which the build settles, AVX2 is asked of the processor at run time.
      return __builtin_cpu_supports("avx2");
#else
      return false;
#endif
  }
  return false;
}

MaskBuilder FastestMaskBuilder() {
  // Initialized on the first call, safely even with several threads, and then reused.
  static const MaskBuilder fastest = MaskBuilderAvailable(MaskBuilder::Avx2)   ? MaskBuilder::Avx2
                                     : MaskBuilderAvailable(MaskBuilder::Sse2) ? MaskBuilder::Sse2
                                                                               : MaskBuilder::Portable;
  return fastest;
}

void BuildMasks(MaskBuilder builder, const char* bytes, std::size_t words, std::uint64_t* blanks,
                std::uint64_t* returns) {
  switch (builder) {
#if defined(LMN_HAS_AVX2_BUILDER)
    // Availability isn't checked here: on a processor without AVX2 this would run an illegal
    // instruction.
    case MaskBuilder::Avx2:
      BuildMasksAvx2(bytes, words, blanks, returns);
      return;
#endif
#if defined(__SSE2__)
    case MaskBuilder::Sse2:
      BuildMasksSse2(bytes, words, blanks, returns);
      return;
#endif
    // A builder left out of this build also lands here and gets the same masks, more slowly.
    default:
      BuildMasksPortable(bytes, words, blanks, returns);
      return;
  }
}

void BuildShortMasks(MaskBuilder builder, const char* bytes, std::size_t count, std::uint64_t& blanks,
                     std::uint64_t& returns) {
#if defined(__SSE2__)
  // Avx2 takes this path too, as a text under 64 bytes is covered by at most four 16-byte loads.
  if (builder != MaskBuilder::Portable) {
    BuildShortMasksSse2(bytes, count, blanks, returns);
    return;
  }
#endif
  (void)builder;
  BuildShortMasksPortable(bytes, count, blanks, returns);
}
