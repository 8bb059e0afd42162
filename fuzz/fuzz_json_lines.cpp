// Arbitrary bytes walked as --json converts them (the first byte's settings as
// fuzz_format_walk.h says, the rest the archive): the output is one line per
// note, each ended by LF whatever the run's line end, each a JSON object that
// parses (nlohmann's parser) with exactly the fields "note" (1, 2, ...),
// "title" and "text", and "damage" (null: read whole) with --salvage; title and
// text read back to the note's as decoded. A note's line with a damage mark
// carries the mark as it is.
#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_format_walk.h"
#include "salvage/note_listing.h"

namespace {

FormatPlace* place = nullptr;

[[noreturn]] void Finding(const char* what) { FuzzFinding("json lines", what); }

nlohmann::json Parsed(std::string_view line) {
  if (line.empty() || line.front() != '{' || line.back() != '}') Finding("a line that is not one object");
  nlohmann::json object = nlohmann::json::parse(line, nullptr, false);
  if (object.is_discarded() || !object.is_object()) Finding("a line that does not parse");
  return object;
}

void CheckJsonLines(const std::string& output, const std::vector<Utf8Note>& notes, const FormatSettings&, bool salvage) {
  if (output.back() != '\n') Finding("an output that does not end a line");
  std::size_t start = 0;
  std::size_t number = 0;
  while (start < output.size()) {
    const std::size_t end = output.find('\n', start);
    const std::string_view line = std::string_view(output).substr(start, end - start);
    start = end + 1;
    if (number == notes.size()) Finding("more lines than notes");
    const Utf8Note& note = notes[number++];
    const nlohmann::json object = Parsed(line);
    if (object.size() != (salvage ? 4u : 3u)) Finding("another set of fields");
    if (!object.contains("note") || object["note"] != number) Finding("a line numbered other than its place");
    if (!object.contains("title") || !object["title"].is_string() || !object.contains("text") || !object["text"].is_string()) {
      Finding("a line without its title or text");
    }
    if (object["title"].get<std::string>() != note.title) Finding("a title that reads back as another");
    if (object["text"].get<std::string>() != note.text) Finding("a text that reads back as another");
    if (salvage && (!object.contains("damage") || !object["damage"].is_null())) Finding("a whole note with damage");
  }
  if (number != notes.size()) Finding("fewer lines than notes");
  // A damaged note's line, its mark taken from the first title: any UTF-8.
  if (notes[0].title.empty()) return;
  const nlohmann::json marked = Parsed(NoteJsonLine(1, notes[0].text, notes[0].title, true, notes[0].title));
  if (!marked.contains("damage") || !marked["damage"].is_string() || marked["damage"].get<std::string>() != notes[0].title) {
    Finding("a damage mark that reads back as another");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  place = MakeFormatPlace("json lines");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  CheckFormatWalk(*place, "json lines", data, size, FormatKind::JsonLines, CheckJsonLines);
  return 0;
}
