// WriteWrappedNote on arbitrary text: every output line is checked against the
// text as it goes (where it must end, what it holds, what was trimmed), and the
// whole block against the pending-line model and its size against the bound.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz/fuzz_memory.h"
#include "notesfile/notes_format.h"
#include "testkit/reference_model.h"
#include "wrap/wrapped_note.h"

namespace {

constexpr std::string_view Title = "Fuzzed";
constexpr std::string_view LineEnd = "\r\n";

int output = -1;             // memory file the block is written into
OutputFile* kept = nullptr;  // the output's buffer between runs

[[noreturn]] void Finding(const char* what) {
  std::fprintf(stderr, "wrapped note: %s\n", what);
  std::abort();
}

void Require(bool holds, const char* what) {
  if (!holds) Finding(what);
}

enum class LineEnding { Paragraph, Soft, Cut, TextEnd };

// Checks the lines of the block's body against the text, one at a time.
void CheckLines(std::string_view text, std::string_view body) {
  std::size_t position = 0;
  bool afterBreak = true;
  while (!body.empty()) {
    const std::size_t end = body.find(LineEnd);
    Require(end != std::string_view::npos, "line without its line end");
    const std::string_view line = body.substr(0, end);
    body.remove_prefix(end + LineEnd.size());
    Require(position < text.size(), "more lines than the text holds");
    Require(line.size() <= HardLineWidth, "line longer than the hard width");
    Require(line.find('\r') == std::string_view::npos, "carriage return inside a line");

    // The raw line runs from position to the first carriage return, the first
    // blank that makes it 60 bytes or more, its 100th byte, or the text's end.
    std::size_t length = 0;
    LineEnding ending = LineEnding::TextEnd;
    while (position + length < text.size()) {
      const char byte = text[position + length];
      if (byte == '\r') {
        ending = LineEnding::Paragraph;
        break;
      }
      length += 1;
      if (length >= SoftLineWidth && byte == ' ') {
        ending = LineEnding::Soft;
        break;
      }
      if (length >= HardLineWidth) {
        ending = LineEnding::Cut;
        break;
      }
    }
    std::string_view raw = text.substr(position, length);
    if (ending == LineEnding::Soft) Require(raw.size() >= SoftLineWidth && raw.back() == ' ', "soft break misplaced");
    if (ending == LineEnding::Cut) Require(raw.size() == HardLineWidth, "cut misplaced");
    if (!afterBreak) {
      const std::size_t first = raw.find_first_not_of(' ');
      raw.remove_prefix(first == std::string_view::npos ? raw.size() : first);
      Require(line.empty() || line.front() != ' ', "continuation line keeps leading blanks");
    }
    Require(line == raw, "line differs from its text");
    position += length + (ending == LineEnding::Paragraph ? 2 : 0);
    afterBreak = ending == LineEnding::Paragraph;
  }
  Require(position >= text.size(), "text left unwritten");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  output = MakeMemoryFile("output");
  kept = new OutputFile;
  return 0;
}

// What write makes of text, read back from the memory output.
template <typename Writer>
std::string Written(std::string_view text, Writer write) {
  OutputFile file;
  OpenMemoryOutput(file, *kept, output);
  write(file, Title, text);
  CloseMemoryOutput(file, *kept);
  return TakeMemoryFile(output);
}

// The block written over its own title and text, placed in the buffer beyond
// the room the block may grow by over them and the longest single copy (the
// title, or 112 bytes of a line), as the notes written aside place each note
// (converter/notes_aside.cpp): no write may reach a byte not yet read.
std::string WrittenOverItself(std::string_view text) {
  constexpr std::size_t longestCopy = 512;
  static OutputFile* over = nullptr;
  if (over == nullptr) {
    over = new OutputFile;
    over->buffer = ReservePageAligned<char>(OutputBufferSize);
  }
  char* const buffer = over->buffer.get();
  char* const at = buffer + (WrappedNoteBound(Title.size(), text.size()) - Title.size() - text.size()) + longestCopy;
  std::memcpy(at, Title.data(), Title.size());
  std::memcpy(at + Title.size(), text.data(), text.size());
  over->used = 0;
  WriteWrappedNote(*over, std::string_view(at, Title.size()), std::string_view(at + Title.size(), text.size()));
  return std::string(buffer, over->used);
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const std::string_view text = TextBeforeZero(data, size);
  const std::string block = Written(text, WriteWrappedNote);
  const std::string head = std::string(Title) + "\r\n\r\n";
  const std::string tail = "\r\n\r\n";
  Require(block.size() >= head.size() + tail.size(), "block too short");
  Require(block.size() <= WrappedNoteBound(Title.size(), size), "block larger than its bound");
  Require(block.compare(0, head.size(), head) == 0, "title lines differ");
  Require(block.compare(block.size() - tail.size(), tail.size(), tail) == 0, "closing empty lines missing");
  CheckLines(text, std::string_view(block).substr(head.size(), block.size() - head.size() - tail.size()));
  Require(block == ReferenceWrappedBlock(Title, text), "block differs from the model");
  Require(WrittenOverItself(text) == block, "block written over its text differs");
  return 0;
}
