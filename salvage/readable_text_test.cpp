/*
 * Checks the scan for readable runs and the judgement of a text's tail, on small hand-made spans
 * and one long random span. Scan feeds a span piece by piece through Begin, Feed and End, and
 * Collect, called back for each part, rebuilds the runs in a Collected reached through the context
 * pointer. The run tests compare these with written or separately computed runs, then cut the same
 * span in other places, since cuts must not change the result. The noise and letter tests call
 * TextEndsInNoise and TextBytesOf directly, without a scan.
 */
#include "salvage/readable_text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// A run as the half-open range [start, end) in offsets of the span. The defaulted comparison lets
// EXPECT_EQ compare whole vectors of runs.
struct FoundRun {
  std::int64_t start = 0;
  std::int64_t end = 0;
  std::string bytes;
  bool operator==(const FoundRun&) const = default;
};

// Stands in FoundRun's own namespace, so that gtest finds it by argument-dependent lookup when it
// prints a mismatch.
std::ostream& operator<<(std::ostream& stream, const FoundRun& run) {
  return stream << "[" << run.start << ", " << run.end << ") \"" << run.bytes << "\"";
}

// What the parts make: each run with its bytes, and whether the parts came in
// order (a start, bytes, an end) with no CR LF pair split between two.
struct Collected {
  std::vector<FoundRun> runs;
  bool open = false;
  // Once false it stays false: a single part out of order marks the whole scan.
  bool ordered = true;
};

void Collect(void* context, const ReadablePart& part) {
  Collected& collected = *static_cast<Collected*>(context);
  switch (part.kind) {
    case ReadablePartKind::RunStart:
      if (collected.open) collected.ordered = false;
      // The end is unknown until RunEnd comes; 0 holds its place.
      collected.runs.push_back({part.offset, 0, {}});
      collected.open = true;
      break;
    case ReadablePartKind::RunBytes:
      if (!collected.open || part.bytes.empty()) collected.ordered = false;
      // A CR LF pair is never split between parts.
      if (!part.bytes.empty() && (part.bytes.front() == '\n' || part.bytes.back() == '\r')) collected.ordered = false;
      // Copied here, since the view is valid during the call only.
      if (collected.open) collected.runs.back().bytes += part.bytes;
      break;
    case ReadablePartKind::RunEnd:
      if (!collected.open) collected.ordered = false;
      if (collected.open) collected.runs.back().end = part.offset;
      collected.open = false;
      break;
  }
}

// The runs of span, which starts at offset, fed in pieces cut at cuts.
Collected Scan(std::string_view span, const std::vector<std::size_t>& cuts, const TextBytes& textBytes,
               std::int64_t offset = 1000) {
  // The scan keeps this object's address as its context, so it has to outlive EndReadableScan,
  // which may still deliver the last run's end.
  Collected collected;
  ReadableScan scan = BeginReadableScan(textBytes, offset, Collect, &collected);
  std::size_t from = 0;
  // The cuts must ascend and stay within the span, or cut - from would wrap around. Equal cuts are
  // allowed and feed an empty piece.
  for (const std::size_t cut : cuts) {
    FeedReadableScan(scan, span.substr(from, cut - from));
    from = cut;
  }
  FeedReadableScan(scan, span.substr(from));
  EndReadableScan(scan);
  return collected;
}

const std::string Sixteen = "sixteen letters.";  // 16 bytes
const std::string Fifteen = "fifteen letter.";   // 15 bytes
// The length is given because of the zero byte inside: built from the literal alone, the string
// would stop after three bytes.
const std::string Noise = std::string("\x01\x02\xff\x00\x1b", 5);

CharsetTable Cp1252() {
  CharsetTable table;
  // EXPECT and not ASSERT, because ASSERT returns without a value and so does not compile in a
  // function that returns one.
  EXPECT_EQ(LoadCharset("CP1252", table), "");
  return table;
}

}  // namespace

TEST(ReadableText, RunsOfASpan) {
  struct Case {
    const char* name;
    std::string span;
    bool withSet;  // CP1252, or no set
    std::vector<FoundRun> runs;
  };
  // The literal is split before the last e, which would otherwise be read as one more hex digit of
  // the escape. Without a set its longest stretch of text is the five bytes "me br", far below
  // sixteen.
  const std::string eightBit = "caf\xe9 cr\xe8me br\xfbl\xe9" "e";  // 17 bytes, four 8-bit letters
  // Expected offsets count from Scan's default of 1000: five noise bytes put the next run at 1005,
  // and its sixteen bytes end it at 1021.
  const Case cases[] = {
      {"exactly sixteen", Noise + Sixteen + Noise, false, {{1005, 1021, Sixteen}}},
      {"fifteen is too few", Noise + Fifteen + Noise, false, {}},
      {"a run to the end of the span", Noise + Sixteen, false, {{1005, 1021, Sixteen}}},
      {"a run from the start of the span", Sixteen + Noise, false, {{1000, 1016, Sixteen}}},
      {"two runs", Sixteen + Noise + Fifteen + "!" + Noise, false,
       {{1000, 1016, Sixteen}, {1021, 1037, Fifteen + "!"}}},
      {"CR LF is text", "first line\r\nsecond", false, {{1000, 1018, "first line\r\nsecond"}}},
      {"CR LF pairs make up the sixteen", "seven..\r\n\r\n\r\n...", false, {{1000, 1016, "seven..\r\n\r\n\r\n..."}}},
      {"CR LF after sixteen", Sixteen + "\r\nmore", false, {{1000, 1022, Sixteen + "\r\nmore"}}},
      {"a lone CR ends a run", Sixteen + "\rafter", false, {{1000, 1016, Sixteen}}},
      {"a lone CR splits a run", "eight b.\reight b.", false, {}},
      {"a CR at the end is no part of a run", Sixteen + "\r", false, {{1000, 1016, Sixteen}}},
      {"a lone LF ends a run", Fifteen + "\n" + Sixteen, false, {{1016, 1032, Sixteen}}},
      {"CR CR LF: the first CR ends the run", Sixteen + "\r\r\nnext", false, {{1000, 1016, Sixteen}}},
      {"a tab ends a run", "eight b.\teight b.", false, {}},
      {"delete ends a run", Sixteen + "\x7f" + Sixteen, false, {{1000, 1016, Sixteen}, {1017, 1033, Sixteen}}},
      {"8-bit letters without a set", eightBit, false, {}},
      {"8-bit letters with a set", eightBit, true, {{1000, 1017, eightBit}}},
      // CP1252 leaves 0x81 undefined (U+0081, a control); 0xA0 is a no-break
      // space, 0x93 a curly quote, 0xA9 the copyright sign: no letters.
      {"an undefined byte of the set ends a run", Sixteen + "\x81" + Sixteen, true,
       {{1000, 1016, Sixteen}, {1017, 1033, Sixteen}}},
      {"8-bit symbols end a run", Sixteen + "\xa0" + Sixteen + "\x93" + Fifteen + "\xa9", true,
       {{1000, 1016, Sixteen}, {1017, 1033, Sixteen}}},
      {"the set's letters of 0x80 to 0x9f are text", "\x8a" "ablon\x9a Fifteen.", true,
       {{1000, 1016, "\x8a" "ablon\x9a Fifteen."}}},
      {"nothing readable", Noise + Noise, true, {}},
      {"an empty span", "", false, {}},
  };
  const CharsetTable cp1252 = Cp1252();
  const TextBytes plain = TextBytesOf(nullptr);
  // The scan keeps a pointer to the TextBytes it is given, so both tables are built once here and
  // outlive every scan below.
  const TextBytes withSet = TextBytesOf(&cp1252);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TextBytes& textBytes = c.withSet ? withSet : plain;
    const Collected whole = Scan(c.span, {}, textBytes);
    EXPECT_TRUE(whole.ordered);
    EXPECT_EQ(whole.runs, c.runs);
    // Cut anywhere, once or twice, and a byte at a time: the same runs.
    for (std::size_t cut = 0; cut <= c.span.size(); ++cut) {
      // Starting at cut keeps the cuts ascending and includes an empty middle piece, which must
      // leave a CR pending from the piece before it untouched.
      for (std::size_t second = cut; second <= c.span.size(); ++second) {
        const Collected cutUp = Scan(c.span, {cut, second}, textBytes);
        EXPECT_TRUE(cutUp.ordered) << "cut at " << cut << " and " << second;
        EXPECT_EQ(cutUp.runs, c.runs) << "cut at " << cut << " and " << second;
      }
    }
    std::vector<std::size_t> bytewise;
    // Here the CR and LF of each pair always arrive in separate pieces.
    for (std::size_t cut = 1; cut < c.span.size(); ++cut) bytewise.push_back(cut);
    EXPECT_EQ(Scan(c.span, bytewise, textBytes).runs, c.runs) << "a byte at a time";
  }
}

// A long span of random text and noise, in pieces of several sizes, against
// the runs found by a plain reading of the definition.
TEST(ReadableText, PiecesOfALongSpanAgreeWithTheWhole) {
  // The fixed seed gives the same span on each run, as the standard defines this generator's
  // output.
  std::mt19937 random(7);
  std::string span;
  for (int part = 0; part < 300; ++part) {
    // Lengths of 0 to 39 put parts on both sides of the sixteen-byte minimum. Neighbouring parts
    // can join into one run, so the expected runs are read from the finished span and not noted
    // while it is built.
    const std::size_t length = random() % 40;
    const bool text = random() % 2 == 0;
    for (std::size_t index = 0; index < length; ++index) {
      if (text) {
        span += random() % 9 == 0 ? std::string("\r\n") : std::string(1, static_cast<char>(32 + random() % 95));
      } else {
        span += static_cast<char>(random() % 256);
      }
    }
  }
  // The definition read plainly: maximal stretches of 32..126 and CR LF pairs.
  std::vector<FoundRun> expected;
  std::size_t index = 0;
  while (index < span.size()) {
    std::size_t end = index;
    while (end < span.size()) {
      const auto byte = static_cast<unsigned char>(span[end]);
      if (byte >= 32 && byte <= 126) {
        end += 1;
      } else if (byte == '\r' && end + 1 < span.size() && span[end + 1] == '\n') {
        end += 2;
      } else {
        break;
      }
    }
    if (end - index >= ReadableRunMinimum) {
      expected.push_back({static_cast<std::int64_t>(index), static_cast<std::int64_t>(end), span.substr(index, end - index)});
    }
    // A stretch too short is skipped whole, as no longer one can start inside it. Where nothing
    // matched, the step of one byte keeps the loop from standing still.
    index = end > index ? end : index + 1;
  }
  // Guards against a span with so few runs that the comparisons below would prove little.
  ASSERT_GT(expected.size(), 20u);
  const TextBytes plain = TextBytesOf(nullptr);
  // 15, 16 and 17 lie around the minimum, where a run turns from held to delivered close to the
  // edge of a piece.
  for (const std::size_t pieceSize : {1u, 2u, 3u, 15u, 16u, 17u, 64u, 4096u}) {
    std::vector<std::size_t> cuts;
    for (std::size_t cut = pieceSize; cut < span.size(); cut += pieceSize) cuts.push_back(cut);
    // From offset 0, so that the offsets delivered equal the indexes in expected.
    const Collected collected = Scan(span, cuts, plain, 0);
    EXPECT_TRUE(collected.ordered) << "pieces of " << pieceSize;
    EXPECT_EQ(collected.runs, expected) << "pieces of " << pieceSize;
  }
}

TEST(ReadableText, TextEndsInNoise) {
  struct Case {
    const char* name;
    std::string text;
    bool noise;
  };
  const std::string prose = "Two eggs, a cup of flour and a pinch of salt.\r\nStir well.";
  // More than one noise byte is needed. Of eight 0xAA the fourth to the eighth count, five in all;
  // of three, none does. In the fill begun before the window, five 0xAA precede 62 letters, so the
  // window holds only the last two, but these are the fourth and fifth of their run and both
  // count.
  const Case cases[] = {
      {"prose", prose, false},
      {"prose ending in CR LF and a tab", prose + "\r\n\t", false},
      {"an empty text", "", false},
      {"a short text", "ok", false},
      {"8-bit letters", "Cr\xe8me br\xfbl\xe9" "e, caf\xe9, na\xefve, \xe0 la carte", false},
      {"a doubled 8-bit letter or two", "\xe0\xe0 and \xe9\xe9 and more prose here", false},
      {"one control byte", prose + "\x01", false},
      {"two control bytes", prose + "\x01\x02", true},
      {"control bytes before the window do not count",
       std::string("\x01\x02\x03\x04") + std::string(NoiseWindow, 'a'), false},
      {"three 0xAA are no fill", prose + "\xaa\xaa\xaa", false},
      {"a filled 8-bit run", prose + std::string(8, '\xaa'), true},
      {"a fill begun before the window counts from its first byte there",
       prose + std::string(3 + 2, '\xaa') + std::string(NoiseWindow - 2, 'a'), true},
      {"a fill that ends before the window does not count",
       prose + std::string(8, '\xaa') + std::string(NoiseWindow, 'a'), false},
      {"noise after the first zero is not shown", prose + std::string("\0\x01\x02\x03\x04\x05", 6), false},
      {"noise before the first zero", prose + std::string("\x01\x02\0tail", 7), true},
      {"delete bytes", prose + "\x7f\x7f\x7f", true},
  };
  for (const Case& c : cases) EXPECT_EQ(TextEndsInNoise(c.text), c.noise) << c.name;
}

// Letters of a set are text, its other characters are not.
TEST(ReadableText, LettersOfSets) {
  struct Case {
    const char* set;
    unsigned char byte;
    bool text;
  };
  const Case cases[] = {
      {"CP1252", 0xE9, true},       // é
      {"CP1252", 0x80, false},      // €
      {"CP1252", 0xD7, false},      // ×
      {"CP1252", 0x8D, false},      // undefined: U+008D
      {"ISO-8859-5", 0xD0, true},   // а
      {"ISO-8859-5", 0xF0, false},  // №
      {"CP437", 0x82, true},        // é
      {"CP437", 0xCD, false},       // ═
      {"CP1255", 0xE0, true},       // א
      {"CP1255", 0xC8, true},       // a vowel point, part of its letter
      {"CP1256", 0x81, true},       // پ
  };
  for (const Case& c : cases) {
    CharsetTable table;
    // Stops the test here, since the checks below mean nothing for a set that did not load.
    ASSERT_EQ(LoadCharset(c.set, table), "") << c.set;
    EXPECT_EQ(TextBytesOf(&table).text[c.byte], c.text) << c.set << " byte " << int{c.byte};
    // Holds for each case because their bytes are all 128 or above, where nothing counts as text
    // without a set. int{} makes the message show a number, not a character.
    EXPECT_FALSE(TextBytesOf(nullptr).text[c.byte]) << "without a set, byte " << int{c.byte};
  }
}
