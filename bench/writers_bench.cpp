// Micro benchmarks of the two note writers, in text bytes per second, writing
// to /dev/null through the output buffer so the inner loops are what is timed.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/bench_notes.h"
#include "converter/plain_note.h"
#include "platform/output_file.h"
#include "wrap/wrapped_note.h"

namespace {

constexpr std::uint64_t BenchSeed = 5;
constexpr std::size_t BenchNotes = 2000;

// The same mixed notes for every benchmark, and their text bytes in total.
struct BenchTexts {
  std::vector<NoteFixture> notes;
  std::size_t textBytes = 0;
};

const BenchTexts& Texts(bool shortNotes) {
  static const BenchTexts mixed = [] {
    BenchTexts texts;
    BenchRandom random(BenchSeed);
    for (std::size_t i = 1; i <= BenchNotes; ++i) texts.notes.push_back(MixedNote(random, i));
    for (const NoteFixture& note : texts.notes) texts.textBytes += note.title.size() + note.text.size();
    return texts;
  }();
  static const BenchTexts brief = [] {
    BenchTexts texts;
    BenchRandom random(BenchSeed);
    for (std::size_t i = 1; i <= BenchNotes * 10; ++i) texts.notes.push_back(ShortNote(random, i));
    for (const NoteFixture& note : texts.notes) texts.textBytes += note.title.size() + note.text.size();
    return texts;
  }();
  return shortNotes ? brief : mixed;
}

// The output as -u --eol=lf writes it: UTF-8 from CP1252, LF line ends.
const OutputConversion* Utf8Lf() {
  static CharsetTable table;
  static const OutputConversion conversion{LoadCharset("CP1252", table).empty() ? &table : nullptr, "\n"};
  return &conversion;
}

template <typename Writer>
void BenchWriter(benchmark::State& state, Writer write, bool shortNotes,
                 const OutputConversion* conversion = nullptr) {
  const BenchTexts& texts = Texts(shortNotes);
  OutputFile output;
  FileIdentity null;
  if (!IsOk(IdentifyName("/dev/null", null)) || !IsOk(OpenExistingOutputFile(output, "/dev/null", null))) {
    state.SkipWithError("cannot open /dev/null");
    return;
  }
  output.conversion = conversion;
  for (auto _ : state) {
    for (const NoteFixture& note : texts.notes) write(output, note.title, note.text);
  }
  CloseOutputFile(output);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * texts.textBytes));
}

void PlainMixed(benchmark::State& state) { BenchWriter(state, WritePlainNote, false); }
void PlainShort(benchmark::State& state) { BenchWriter(state, WritePlainNote, true); }
void WrappedMixed(benchmark::State& state) { BenchWriter(state, WriteWrappedNote, false); }
void WrappedShort(benchmark::State& state) { BenchWriter(state, WriteWrappedNote, true); }
void PlainMixedUtf8Lf(benchmark::State& state) { BenchWriter(state, WritePlainNote, false, Utf8Lf()); }
void WrappedMixedUtf8Lf(benchmark::State& state) { BenchWriter(state, WriteWrappedNote, false, Utf8Lf()); }

}  // namespace

BENCHMARK(PlainMixed);
BENCHMARK(PlainShort);
BENCHMARK(WrappedMixed);
BENCHMARK(WrappedShort);
BENCHMARK(PlainMixedUtf8Lf);
BENCHMARK(WrappedMixedUtf8Lf);

BENCHMARK_MAIN();
