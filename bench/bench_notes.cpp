/*
 * Builds random titles and texts for benchmark notes from a generator the caller owns. MixedNotes
 * calls MixedNote, which calls Prose for title and text; ShortNote calls Prose directly. The
 * generator is the only shared state, so adding or reordering a draw changes what follows for the
 * same seed.
 */
#include "bench/bench_notes.h"

#include <algorithm>

namespace {

constexpr std::size_t LongestText = 65535;

std::size_t Between(BenchRandom& random, std::size_t low, std::size_t high) {
  // Both ends are included, and low must not exceed high.
  return std::uniform_int_distribution<std::size_t>(low, high)(random);
}

// Letters of a word: lower-case ASCII, and one in eightBitEvery an 8-bit letter.
char Letter(BenchRandom& random, std::size_t eightBitEvery) {
  static constexpr char Letters[] = "etaoinshrdlucmfwypvbgkjqxz";
  // eightBitEvery must be at least 1, since 0 would wrap. With 200, pick 27 gives index 1, 't'.
  const std::size_t pick = Between(random, 0, eightBitEvery - 1);
  if (pick == 0) return static_cast<char>(0xE9);
  return Letters[pick % (sizeof Letters - 1)];
}

// Text sizes: mostly short and medium notes, some long, a few near the largest.
std::size_t MixedTextLength(BenchRandom& random) {
  const std::size_t kind = Between(random, 0, 999);
  if (kind < 800) return Between(random, 0, 2000);
  if (kind < 950) return Between(random, 2000, 6000);
  if (kind < 995) return Between(random, 6000, 30000);
  return Between(random, 30000, LongestText);
}

}  // namespace

std::string Prose(BenchRandom& random, std::size_t length, std::size_t eightBitEvery) {
  std::string text;
  // The last pass adds at most 261 bytes (word 250, mark 3, breaks and indent 8), so the text
  // never reallocates.
  text.reserve(length + 300);
  std::size_t paragraphLeft = Between(random, 40, 900);
  while (text.size() < length) {
    const bool longWord = Between(random, 0, 499) == 0;
    const std::size_t word = longWord ? Between(random, 100, 250) : Between(random, 1, 11);
    for (std::size_t i = 0; i < word; ++i) text += Letter(random, eightBitEvery);
    const std::size_t mark = Between(random, 0, 11);
    if (mark == 0) {
      text += ".  ";
    } else if (mark == 1) {
      text += ", ";
    } else {
      text += ' ';
    }
    if (text.size() >= paragraphLeft) {
      text += "\r\n";
      if (Between(random, 0, 9) == 0) text += "\r\n";
      if (Between(random, 0, 14) == 0) text += "    ";
      // A total size, not a remainder: at 500 bytes, a draw of 100 puts the next break at 600 or
      // just after.
      paragraphLeft = text.size() + Between(random, 40, 900);
    }
  }
  text.resize(std::min(length, LongestText));
  return text;
}

NoteFixture MixedNote(BenchRandom& random, std::size_t number, std::size_t eightBitEvery) {
  NoteFixture note;
  // The blank after the number stays even when the prose is empty; ModelNotes searches for it to
  // renumber titles.
  note.title = std::string("Note ") + std::to_string(number) + " " + Prose(random, Between(random, 0, 60), eightBitEvery);
  note.text = Prose(random, MixedTextLength(random), eightBitEvery);
  if (Between(random, 0, 9) == 0) note.extraBlocks = static_cast<std::uint8_t>(Between(random, 1, 4));
  return note;
}

NoteFixture MixedNote(BenchRandom& random, std::size_t number) { return MixedNote(random, number, 200); }

std::vector<NoteFixture> MixedNotes(BenchRandom& random, std::size_t count, std::size_t longestText) {
  std::vector<NoteFixture> notes;
  for (std::size_t number = 1; number <= count; ++number) {
    NoteFixture note = MixedNote(random, number);
    // Cutting after the draws keeps the random sequence independent of longestText.
    if (note.text.size() > longestText) note.text.resize(longestText);
    notes.push_back(note);
  }
  return notes;
}

NoteFixture ShortNote(BenchRandom& random, std::size_t number) {
  NoteFixture note;
  note.title = std::to_string(number);
  note.title.insert(note.title.begin(), 'N');
  note.text = Prose(random, Between(random, 5, 60));
  return note;
}

