// The mask writer against the search writer: the same bytes for every mask
// builder this machine runs, on random texts, the sample file, benchmark-shaped
// notes and the fuzz seeds; and the builders against one another.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_notes.h"
#include "notesfile/notes_format.h"
#include "testkit/capture_output.h"
#include "testkit/reference_model.h"
#include "testkit/test_support.h"
#include "wrap/line_masks.h"
#include "wrap/wrapped_note.h"

namespace {

constexpr MaskBuilder AllBuilders[] = {MaskBuilder::Portable, MaskBuilder::Sse2, MaskBuilder::Avx2};

// The texts' bytes, each in an allocation of exactly its size, so that a
// sanitizer build catches a read past a text.
struct ExactTexts {
  std::vector<std::string> titles;
  std::vector<std::unique_ptr<char[]>> bytes;
  std::vector<std::size_t> sizes;

  void Add(std::string_view title, std::string_view text) {
    titles.emplace_back(title);
    bytes.emplace_back(new char[text.size()]);
    std::copy(text.begin(), text.end(), bytes.back().get());
    sizes.push_back(text.size());
  }
  std::string_view Text(std::size_t i) const { return {bytes[i].get(), sizes[i]}; }
};

// What writer makes of the texts, all in one output file.
template <typename Writer>
std::string WriteAll(const ExactTexts& texts, Writer write) {
  return CaptureOutput([&](OutputFile& output) {
    for (std::size_t i = 0; i < texts.sizes.size(); ++i) write(output, texts.titles[i], texts.Text(i));
  });
}

auto WithBuilder(MaskBuilder builder) {
  return [builder](OutputFile& output, std::string_view title, std::string_view text) {
    WriteWrappedNoteWith(output, title, text, builder);
  };
}

// Every available builder's writer makes what the search writer makes; where
// they differ, the first note that differs is shown.
void ExpectSameAsReference(const ExactTexts& texts, const std::string& what) {
  ASSERT_FALSE(texts.sizes.empty()) << what;
  const std::string expected = WriteAll(texts, WriteWrappedNoteReference);
  for (const MaskBuilder builder : AllBuilders) {
    if (!MaskBuilderAvailable(builder)) continue;
    SCOPED_TRACE(testing::Message() << what << ", builder " << static_cast<int>(builder));
    if (WriteAll(texts, WithBuilder(builder)) == expected) continue;
    for (std::size_t i = 0; i < texts.sizes.size(); ++i) {
      ExactTexts one;
      one.Add(texts.titles[i], texts.Text(i));
      ASSERT_EQ(WriteAll(one, WithBuilder(builder)), WriteAll(one, WriteWrappedNoteReference))
          << "note " << i << " of " << texts.sizes.size();
    }
    FAIL() << "the outputs differ, though no note does alone";
  }
}

void AddNotesFile(ExactTexts& texts, const std::string& bytes, const std::string& name) {
  for (const ConvertedNote& note : PredictConversion(bytes, name).notes) texts.Add(note.title, note.text);
}

// Texts of every length up to a few blocks, from an alphabet rich in blanks and
// carriage returns, so that breaks fall at every offset of a block.
std::string DenseText(std::mt19937& random, std::size_t length) {
  static constexpr char Alphabet[] = "ab  \r\n x\t\xa0";
  std::string text(length, 'a');
  const std::size_t kinds = random() % 3;  // words, blanks, or returns made rare
  for (char& byte : text) {
    byte = Alphabet[random() % (sizeof Alphabet - 1)];
    if (kinds == 1 && byte == ' ' && random() % 8 != 0) byte = 'w';
    if (kinds == 2 && byte == '\r' && random() % 16 != 0) byte = 'w';
  }
  return text;
}

}  // namespace

TEST(MaskWriter, MatchesTheSearchWriterOnTextsOfEveryLength) {
  std::mt19937 random(1402);
  ExactTexts texts;
  for (std::size_t length = 0; length <= 4 * 64 + 130; ++length) {
    for (int round = 0; round < 6; ++round) texts.Add("T", DenseText(random, length));
  }
  // Texts across the builder's 4 KiB chunks, with lines that straddle them.
  for (std::size_t length : {4095, 4096, 4097, 4200, 8191, 8300, 65535}) texts.Add("Long", DenseText(random, length));
  texts.Add("Blanks", std::string(300, ' '));
  texts.Add("Returns", std::string(300, '\r'));
  ExpectSameAsReference(texts, "dense texts");
}

TEST(MaskWriter, MatchesTheSearchWriterOnTheSampleAndTheFuzzSeeds) {
  ExactTexts sample;
  AddNotesFile(sample, ReadFile(LMN_SOURCE_DIR "/examples/sample.lmn"), "sample.lmn");
  ExpectSameAsReference(sample, "examples/sample.lmn");

  namespace fs = std::filesystem;
  ExactTexts seeds;
  for (const auto& entry : fs::directory_iterator(LMN_SOURCE_DIR "/fuzz/corpus/wrapped_note")) {
    const std::string bytes = ReadFile(entry.path());
    seeds.Add(entry.path().filename().string(),
              TextBeforeZero(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
  }
  for (const auto& entry : fs::directory_iterator(LMN_SOURCE_DIR "/fuzz/corpus/note_walk")) {
    AddNotesFile(seeds, ReadFile(entry.path()), entry.path().filename().string());
  }
  ExpectSameAsReference(seeds, "fuzz seeds");
}

// The notes of the benchmark's files, fewer of them: the same seeds and shapes.
TEST(MaskWriter, MatchesTheSearchWriterOnBenchmarkNotes) {
  struct Shape {
    const char* what;
    std::uint64_t seed;
    NoteFixture (*make)(BenchRandom&, std::size_t);
    std::size_t count;
  };
  for (const Shape& shape : {Shape{"mixed notes", 1, MixedNote, 600}, Shape{"short notes", 2, ShortNote, 5000},
                             Shape{"mixed notes, another seed", 3, MixedNote, 600}}) {
    BenchRandom random(shape.seed);
    ExactTexts texts;
    for (std::size_t number = 1; number <= shape.count; ++number) {
      const NoteFixture note = shape.make(random, number);
      texts.Add(note.title, note.text);
    }
    ExpectSameAsReference(texts, shape.what);
  }
}

// Every builder gives the portable builder's masks, for whole blocks at every
// alignment and for texts shorter than a block, read from allocations of their
// exact size.
TEST(MaskBuilders, AgreeWithTheByteByByteBuilder) {
  std::mt19937 random(64);
  const std::string bytes = DenseText(random, 64 * 9 + 63);
  constexpr std::size_t Words = 8;
  for (const MaskBuilder builder : AllBuilders) {
    if (!MaskBuilderAvailable(builder)) continue;
    SCOPED_TRACE(static_cast<int>(builder));
    for (std::size_t offset = 0; offset < 64; ++offset) {
      std::uint64_t blanks[Words], returns[Words], expectedBlanks[Words], expectedReturns[Words];
      BuildMasks(builder, bytes.data() + offset, Words, blanks, returns);
      BuildMasks(MaskBuilder::Portable, bytes.data() + offset, Words, expectedBlanks, expectedReturns);
      for (std::size_t w = 0; w < Words; ++w) {
        ASSERT_EQ(blanks[w], expectedBlanks[w]) << "offset " << offset << ", word " << w;
        ASSERT_EQ(returns[w], expectedReturns[w]) << "offset " << offset << ", word " << w;
      }
    }
    for (std::size_t count = 0; count < 64; ++count) {
      const std::unique_ptr<char[]> text(new char[count]);
      std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count), text.get());
      std::uint64_t blanks = 0, returns = 0, expectedBlanks = 0, expectedReturns = 0;
      for (std::size_t i = 0; i < count; ++i) {
        expectedBlanks |= static_cast<std::uint64_t>(text[i] == ' ') << i;
        expectedReturns |= static_cast<std::uint64_t>(text[i] == '\r') << i;
      }
      BuildShortMasks(builder, text.get(), count, blanks, returns);
      ASSERT_EQ(blanks, expectedBlanks) << "count " << count;
      ASSERT_EQ(returns, expectedReturns) << "count " << count;
    }
  }
}

TEST(MaskBuilders, TheFastestIsAvailable) {
  EXPECT_TRUE(MaskBuilderAvailable(FastestMaskBuilder()));
  EXPECT_TRUE(MaskBuilderAvailable(MaskBuilder::Portable));
#if defined(__x86_64__)
  EXPECT_TRUE(MaskBuilderAvailable(MaskBuilder::Sse2));
  EXPECT_EQ(MaskBuilderAvailable(MaskBuilder::Avx2), __builtin_cpu_supports("avx2") != 0);
#endif
}
