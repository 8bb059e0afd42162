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

// The conversion alone (WriteOutputConverted) over mixed texts with one
// letter in eightBitEvery an 8-bit one (200: mostly ASCII; 40: one in about
// every line), through the wide vector path or the portable one.
void Conversion(benchmark::State& state, const OutputConversion& conversion, std::size_t eightBitEvery) {
  static std::string texts[2];
  std::string& text = texts[eightBitEvery == 200 ? 0 : 1];
  if (text.empty()) {
    BenchRandom random(BenchSeed);
    for (std::size_t i = 1; i <= BenchNotes; ++i) text += MixedNote(random, i, eightBitEvery).text;
  }
  OutputFile output;
  FileIdentity null;
  if (!IsOk(IdentifyName("/dev/null", null)) || !IsOk(OpenExistingOutputFile(output, "/dev/null", null))) {
    state.SkipWithError("cannot open /dev/null");
    return;
  }
  output.conversion = &conversion;
  for (auto _ : state) WriteOutputConverted(output, text);
  CloseOutputFile(output);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// -u (CP1252 to UTF-8), --eol=lf, or both; wide or portable.
void ConvertedText(benchmark::State& state) {
  static CharsetTable table;
  static const bool loaded = LoadCharset("CP1252", table).empty();
  const bool utf8 = state.range(0) != 1;
  const bool lf = state.range(0) != 0;
  OutputConversion conversion{utf8 && loaded ? &table : nullptr, lf ? "\n" : "\r\n", state.range(1) != 0};
  Conversion(state, conversion, static_cast<std::size_t>(state.range(2)));
}

}  // namespace

// Arguments: 0 -u, 1 --eol=lf, 2 both; 1 wide, 0 portable; one 8-bit letter in N.
BENCHMARK(ConvertedText)->ArgsProduct({{0, 1, 2}, {1, 0}, {200, 40}});

BENCHMARK(PlainMixed);
BENCHMARK(PlainShort);
BENCHMARK(WrappedMixed);
BENCHMARK(WrappedShort);
BENCHMARK(PlainMixedUtf8Lf);
BENCHMARK(WrappedMixedUtf8Lf);

BENCHMARK_MAIN();
