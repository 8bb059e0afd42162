#include "wrap/wrapped_note.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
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

namespace {

std::string Wrapped(std::string_view title, std::string_view text) {
  return CaptureOutput([&](OutputFile& output) { WriteWrappedNote(output, title, text); });
}

// The text lines of a wrapped block: between the title's empty line and the two closing ones.
std::vector<std::string> TextLines(const std::string& block) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = block.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(block.substr(start, end - start));
  }
  EXPECT_EQ(start, block.size()) << "block does not end with a line end";
  EXPECT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[lines.size() - 1], "");
  EXPECT_EQ(lines[lines.size() - 2], "");
  return std::vector<std::string>(lines.begin() + 2, lines.end() - 2);
}

std::string Letters(std::size_t count, char first = 'a') {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += static_cast<char>(first + i % 26);
  return text;
}

// The texts' bytes, each in an allocation of exactly its size, so that a
// sanitizer build catches a read past a text (short lines are copied with
// bytes beyond them where the text holds them).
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

// The block written over its own title and text, placed in the output's
// buffer beyond the room the block may grow by over them and the longest
// single copy (the title, or 112 bytes of a line), as the notes written aside
// place each note (converter/notes_aside.cpp): no write may reach a byte not
// yet read, so the block comes out as written from elsewhere.
std::string WrittenOverItself(std::string_view title, std::string_view text) {
  constexpr std::size_t longestCopy = 512;
  static OutputFile over;
  if (!over.buffer) over.buffer = ReservePageAligned<char>(OutputBufferSize);
  char* const buffer = over.buffer.get();
  char* const at = buffer + (WrappedNoteBound(title.size(), text.size()) - title.size() - text.size()) + longestCopy;
  std::memcpy(at, title.data(), title.size());
  std::memcpy(at + title.size(), text.data(), text.size());
  over.used = 0;
  WriteWrappedNote(over, std::string_view(at, title.size()), std::string_view(at + title.size(), text.size()));
  return std::string(buffer, over.used);
}

// The writer makes of all the texts, written one after another into one output
// file, what the model makes of them; where they differ, the first note that
// differs is shown.
void ExpectSameAsModel(const ExactTexts& texts, const std::string& what) {
  ASSERT_FALSE(texts.sizes.empty()) << what;
  SCOPED_TRACE(what);
  const std::string written = CaptureOutput([&](OutputFile& output) {
    for (std::size_t i = 0; i < texts.sizes.size(); ++i) WriteWrappedNote(output, texts.titles[i], texts.Text(i));
  });
  std::string expected;
  for (std::size_t i = 0; i < texts.sizes.size(); ++i) {
    const std::string block = ReferenceWrappedBlock(texts.titles[i], texts.Text(i));
    // The notes written aside rely on the bound, and write each block over its note.
    ASSERT_LE(block.size(), WrappedNoteBound(texts.titles[i].size(), texts.sizes[i])) << "note " << i;
    ASSERT_TRUE(WrittenOverItself(texts.titles[i], texts.Text(i)) == block) << "note " << i << " written over itself";
    expected += block;
  }
  if (written == expected) return;
  for (std::size_t i = 0; i < texts.sizes.size(); ++i) {
    ASSERT_EQ(Wrapped(texts.titles[i], texts.Text(i)), ReferenceWrappedBlock(texts.titles[i], texts.Text(i)))
        << "note " << i << " of " << texts.sizes.size();
  }
  FAIL() << "the outputs differ, though no note does alone";
}

void AddNotesFile(ExactTexts& texts, const std::string& bytes, const std::string& name) {
  for (const ConvertedNote& note : PredictConversion(bytes, name).notes) texts.Add(note.title, note.text);
}

// Texts from an alphabet rich in blanks and carriage returns, so that breaks
// fall at every offset of a line.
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

TEST(WrappedNote, TitleAndClosingLines) {
  EXPECT_EQ(Wrapped("Ideas", ""), "Ideas\r\n\r\n\r\n\r\n");
  EXPECT_EQ(Wrapped("Title", "Buy milk"), "Title\r\n\r\nBuy milk\r\n\r\n\r\n");
}

TEST(WrappedNote, LineBreakingTable) {
  const std::string l59 = Letters(59), l60 = Letters(60), l99 = Letters(99), l100 = Letters(100);
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"soft break when the blank makes 60", l59 + " next words", {l59 + " ", "next words"}},
      {"no break at a blank that makes 59", Letters(58) + " " + Letters(10), {Letters(58) + " " + Letters(10)}},
      {"60 letters and two blanks", l60 + "  ", {l60 + " ", ""}},
      {"hard cut at 100 without blank", Letters(150), {l100, Letters(150).substr(100)}},
      {"blank at 100 is a soft break", l99 + " x", {l99 + " ", "x"}},
      {"blank only before 60 gives a cut", "ab " + Letters(120), {("ab " + Letters(120)).substr(0, 100), Letters(120).substr(97)}},
      {"trimmed after a soft break", l59 + "    four", {l59 + " ", "four"}},
      {"trimmed after a cut", l100 + "   rest", {l100, "rest"}},
      {"two blanks after a full stop", Letters(58) + ".  Next", {Letters(58) + ". ", "Next"}},
      {"indentation kept after a stored break", "    indented\r\n    again", {"    indented", "    again"}},
      {"indentation kept on a paragraph's first line only",
       "    " + Letters(56) + " " + Letters(70) + " tail",
       {"    " + Letters(56) + " ", Letters(70) + " ", "tail"}},
      {"59 letters, four blanks, CR LF", l59 + "    \r\nnext", {l59 + " ", "", "next"}},
      {"carriage return as the last byte", "end\r", {"end"}},
      {"byte after a carriage return is dropped", "ab\rcd", {"ab", "d"}},
      {"empty lines stay", "a\r\n\r\n\r\nb", {"a", "", "", "b"}},
      {"text ending in CR LF", "line\r\n", {"line"}},
      {"only CR LF", "\r\n", {""}},
      {"trailing blanks kept", "tail   ", {"tail   "}},
      {"tabs and line feeds are ordinary bytes", Letters(58) + "\t\n" + " x", {Letters(58) + "\t\n ", "x"}},
      {"tab is not a break", Letters(70) + "\t" + Letters(40), {(Letters(70) + "\t" + Letters(40)).substr(0, 100), Letters(40).substr(29)}},
      {"a line of blanks only is trimmed to empty", l60 + " " + std::string(60, ' ') + "x", {l60 + " ", "", "x"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TextLines(Wrapped("T", c.text)), c.lines) << c.what;
  }
}

TEST(WrappedNote, MatchesTheModelOnTextsOfEveryLength) {
  std::mt19937 random(1402);
  ExactTexts texts;
  for (std::size_t length = 0; length <= 4 * 64 + 130; ++length) {
    for (int round = 0; round < 6; ++round) texts.Add("T", DenseText(random, length));
  }
  for (std::size_t length : {4095, 4096, 4097, 4200, 8191, 8300, 65535}) texts.Add("Long", DenseText(random, length));
  texts.Add("Blanks", std::string(300, ' '));
  texts.Add("Returns", std::string(300, '\r'));
  ExpectSameAsModel(texts, "dense texts");
}

// The texts that come nearest the bound: every line 60 bytes ended by a
// blank, or 100 cut, each with its line end; a last line of one byte; a
// carriage return as the last byte.
TEST(WrappedNote, TheBoundHoldsForTheLongestBlocks) {
  struct Case {
    const char* what;
    std::string text;
    std::size_t belowBound;  // how far the block stays below the bound
  };
  std::string softLines;
  for (int i = 0; i < 1092; ++i) softLines += Letters(59) + " ";
  const std::vector<Case> cases = {
      {"lines of 60 bytes", softLines, 2},
      {"lines of 60 bytes and one byte", softLines + "x", 0},
      {"lines cut at 100 bytes", Letters(65500), (65500 / 60 + 1) * 2 - 65500 / 100 * 2},
      {"a carriage return last", Letters(59) + " " + Letters(10) + "\r", 1},
      {"empty", "", 2},
  };
  for (const Case& c : cases) {
    const std::string block = Wrapped("Title", c.text);
    EXPECT_EQ(block.size() + c.belowBound, WrappedNoteBound(5, c.text.size())) << c.what;
  }
}

TEST(WrappedNote, MatchesTheModelOnTheSampleAndTheFuzzSeeds) {
  ExactTexts sample;
  AddNotesFile(sample, ReadFile(LMN_SOURCE_DIR "/examples/sample.lmn"), "sample.lmn");
  ExpectSameAsModel(sample, "examples/sample.lmn");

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
  ExpectSameAsModel(seeds, "fuzz seeds");
}

// The notes of the benchmark's files, fewer of them: the same seeds and shapes.
TEST(WrappedNote, MatchesTheModelOnBenchmarkNotes) {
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
    ExpectSameAsModel(texts, shape.what);
  }
}

// A random text of words, runs of one to five blanks, and carriage returns
// followed by a line feed or by some other byte.
std::string RandomText(std::mt19937& random) {
  std::string text;
  const std::size_t length = random() % 700;
  while (text.size() < length) {
    const auto pick = random() % 10;
    if (pick < 5) {
      const std::size_t word = random() % 8 == 0 ? 1 + random() % 130 : 1 + random() % 12;
      for (std::size_t i = 0; i < word; ++i) text += "abcxyz.\t\n\xe9"[random() % 10];
    } else if (pick < 9) {
      text.append(1 + random() % 5, ' ');
    } else {
      text += '\r';
      text += random() % 3 == 0 ? "\r \nx"[random() % 4] : '\n';
    }
  }
  return text;
}

// Invariants over random texts, checked paragraph by paragraph: each line is
// the next piece of its paragraph (less leading blanks after a wrap), at most
// 100 bytes; a piece that does not end the paragraph ends at the first blank
// from 60 bytes on, or at 100 bytes; the pieces use up every byte in order.
TEST(WrappedNote, RandomTextsKeepTheInvariants) {
  std::mt19937 random(20261222);
  for (int round = 0; round < 3000; ++round) {
    const std::string text = RandomText(random);
    const std::vector<std::string> lines = TextLines(Wrapped("T", text));
    SCOPED_TRACE(text);

    // Paragraphs: the text split at each carriage return, the byte after it dropped.
    struct Paragraph {
      std::string bytes;
      bool endsWithBreak;
    };
    std::vector<Paragraph> paragraphs(1);
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\r') {
        paragraphs.back().endsWithBreak = true;
        paragraphs.push_back({});
        ++i;
      } else {
        paragraphs.back().bytes += text[i];
      }
    }

    std::size_t next = 0;
    for (const Paragraph& paragraph : paragraphs) {
      const std::string& p = paragraph.bytes;
      if (p.empty() && !paragraph.endsWithBreak) continue;
      std::size_t at = 0;
      for (bool first = true;; first = false) {
        ASSERT_LT(next, lines.size()) << "too few lines";
        const std::string& line = lines[next++];
        ASSERT_LE(line.size(), HardLineWidth);
        std::size_t trimmed = 0;
        if (!first) {
          ASSERT_TRUE(line.empty() || line[0] != ' ') << "continuation not trimmed: " << line;
          while (at + trimmed < p.size() && p[at + trimmed] == ' ') ++trimmed;
        }
        ASSERT_EQ(p.compare(at + trimmed, line.size(), line), 0) << "line out of order: " << line;
        const std::size_t held = trimmed + line.size();
        const std::string piece = p.substr(at, held);
        at += held;
        for (std::size_t k = SoftLineWidth; k < held; ++k) ASSERT_NE(piece[k - 1], ' ') << "missed soft break";
        const bool wrapped = held == HardLineWidth || (held >= SoftLineWidth && piece.back() == ' ');
        if (!wrapped) {
          ASSERT_EQ(at, p.size()) << "a short line ended inside a paragraph: " << line;
          break;
        }
        if (at == p.size() && !paragraph.endsWithBreak) break;
      }
    }
    EXPECT_EQ(next, lines.size()) << "too many lines";
  }
}

// The word search as it runs on either byte order: a word loaded on a machine
// of the other order is this machine's word with its bytes reversed.
TEST(WrappedNote, FirstBlankInWordOnBothByteOrders) {
  constexpr std::endian other = std::endian::native == std::endian::little ? std::endian::big : std::endian::little;
  const struct {
    const char* bytes;
    std::size_t blank;
  } cases[] = {
      {"!  abcde", 1},  // a byte one above a blank before blanks
      {"        ", 0},  {"abcdefgh", 8}, {"abcdefg ", 7}, {" bcdefgh", 0},
      {"!!!!!!! ", 7},  {"\xa0\xa0 \xa0\xa0\xa0\xa0\xa0", 2},  // blank with the top bit set is no blank
      {"a!a!a! !", 6},  {"\x01!\x21 !!!!", 3},
  };
  for (const auto& c : cases) {
    std::uint64_t word;
    std::memcpy(&word, c.bytes, sizeof word);
    EXPECT_EQ(FirstBlankInWord(word, std::endian::native), c.blank) << c.bytes;
    EXPECT_EQ(FirstBlankInWord(__builtin_bswap64(word), other), c.blank) << c.bytes;
  }
}
