// How often TextEndsInNoise's count of noise bytes passes each threshold, on
// texts of benchmark shape and the sample's, whole and with their last bytes
// overwritten by random bytes or by 0xAA: the figures NoiseBytesAllowed was
// chosen by. Prints a Markdown table.
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_notes.h"
#include "salvage/readable_text.h"

namespace {

constexpr std::size_t Thresholds = 5;  // noise bytes allowed: 0 to 4

struct Row {
  std::string name;
  std::size_t texts = 0;
  std::size_t passing[Thresholds] = {};  // texts with more noise bytes than the threshold
};

void Count(Row& row, const std::string& text) {
  const std::size_t noise = NoiseBytesAtEnd(text);
  row.texts += 1;
  for (std::size_t allowed = 0; allowed < Thresholds; ++allowed) {
    if (noise > allowed) row.passing[allowed] += 1;
  }
}

// The letters of a text moved to the upper half, each to one 8-bit byte of
// its own: a text in an alphabet of an 8-bit set, doubling as often as the
// generator's words do.
std::string EightBitLetters(std::string text) {
  for (char& byte : text) {
    if (byte >= 'a' && byte <= 'z') byte = static_cast<char>(0xE0 + (byte - 'a'));
  }
  return text;
}

void Print(const Row& row) {
  std::printf("| %s | %zu |", row.name.c_str(), row.texts);
  for (const std::size_t passing : row.passing) {
    std::printf(" %.4f |", row.texts == 0 ? 0.0 : static_cast<double>(passing) / static_cast<double>(row.texts));
  }
  std::printf("\n");
}

}  // namespace

int main() {
  BenchRandom random(20270102);
  std::vector<std::string> texts;
  for (std::size_t number = 1; number <= 20000; ++number) {
    const NoteFixture note = MixedNote(random, number);
    if (note.text.size() >= 32) texts.push_back(note.text);
  }
  for (const NoteFixture& note : SampleNotes()) {
    if (note.text.size() >= 32) texts.push_back(note.text);
  }

  std::vector<Row> rows;
  Row whole{"whole texts"};
  Row eightBit{"whole texts, letters 8-bit"};
  for (const std::string& text : texts) {
    Count(whole, text);
    Count(eightBit, EightBitLetters(text));
  }
  rows.push_back(whole);
  rows.push_back(eightBit);
  std::uniform_int_distribution<int> byteValue(0, 255);
  for (const std::size_t overwritten : {4u, 8u, 16u, 32u, 110u}) {
    Row noisy{"last " + std::to_string(overwritten) + " bytes random"};
    Row filled{"last " + std::to_string(overwritten) + " bytes 0xAA"};
    for (const std::string& text : texts) {
      if (text.size() < overwritten) continue;
      std::string damaged = text;
      for (std::size_t index = text.size() - overwritten; index < text.size(); ++index) {
        damaged[index] = static_cast<char>(byteValue(random));
      }
      Count(noisy, damaged);
      damaged.replace(text.size() - overwritten, overwritten, overwritten, '\xAA');
      Count(filled, damaged);
    }
    rows.push_back(noisy);
    rows.push_back(filled);
  }
  std::printf("Share of texts called noisy, by the noise bytes allowed in the last %zu shown bytes\n\n", NoiseWindow);
  std::printf("| texts | count |");
  for (std::size_t allowed = 0; allowed < Thresholds; ++allowed) std::printf(" %zu |", allowed);
  std::printf("\n| --- | --- |");
  for (std::size_t allowed = 0; allowed < Thresholds; ++allowed) std::printf(" --- |");
  std::printf("\n");
  for (const Row& row : rows) Print(row);
  return 0;
}
