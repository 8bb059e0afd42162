/*
 * Computes what a conversion should give, for comparison with a real run. PredictConversion walks
 * the file note by note and gathers console text, reason, status and notes, stopping at the first
 * note that is cut short. The block and output functions turn titles and texts into the expected
 * plain or wrapped bytes, and ReferenceReadableRuns lists the stretches of readable text in a byte
 * range. They share no changing state, so they can be called in any order.
 */
#include "testkit/reference_model.h"

#include <cstdint>
#include <string>

#include "notesfile/notes_format.h"

namespace {

// The signature as bytes of a string, to compare with the file's start.
const std::string_view SignatureBytes(reinterpret_cast<const char*>(NotesSignature.data()), NotesSignature.size());

std::string BeforeZero(std::string_view bytes) { return std::string(bytes.substr(0, bytes.find('\0'))); }

PredictedRun Rejected(std::string console, std::string reason) {
  PredictedRun run;
  run.console = std::move(console);
  run.reason = std::move(reason);
  run.status = 2;
  run.outputErased = true;
  return run;
}

}  // namespace

PredictedRun PredictConversion(std::string_view file, std::string_view inputName) {
  const std::string name(inputName);
  // The size is tested first, so the reads of the header below stay inside the file.
  if (file.size() < NotesFileHeaderSize || file.substr(0, SignatureBytes.size()) != SignatureBytes) {
    return Rejected("Input file " + name + " isn't an LMN file or has been damaged.\n", name + ": not a notes file\n");
  }
  const auto version = static_cast<unsigned char>(file[VersionOffset]);
  if (version != OlderConvertibleVersion && version != NewerConvertibleVersion) {
    return Rejected("Input file " + name + " is a version this program can't convert.\n",
                    name + ": version " + std::to_string(version) + " cannot be converted (only 15 and 20)\n");
  }
  PredictedRun run;
  if (file.size() == NotesFileHeaderSize) {
    run.console = "The input file " + name + " contains no notes.\n";
    run.outputErased = true;
    return run;
  }
  // Positions are 64-bit: even 255 blocks per note cannot wrap them.
  std::uint64_t position = NotesFileHeaderSize;
  const std::string cut = " at byte " + std::to_string(file.size()) + "\n";
  while (position < file.size()) {
    // The dot comes before the note is read, so a note that is cut short has one too: two whole
    // notes and a cut third give three dots, then the error.
    run.console += '.';
    const std::string note = name + ": cut short in note " + std::to_string(run.notes.size() + 1);
    if (file.size() - position < NoteHeaderSize) {
      run.console += "Error reading input file.\n";
      run.status = 2;
      run.reason = note + cut;
      break;
    }
    const std::string_view header = file.substr(position, NoteHeaderSize);
    position += NoteHeaderSize;
    // The blocks are skipped without a look at the file's end. Only a note with text is checked
    // for that below; with length 0 it still counts, and the loop then ends.
    position += ExtraBlockSize * static_cast<unsigned char>(header[ExtraBlockCountOffset]);
    const std::size_t length = static_cast<unsigned char>(header[TextLengthOffset]) |
                               (static_cast<std::size_t>(static_cast<unsigned char>(header[TextLengthOffset + 1])) << 8);
    std::string text;
    if (length > 0) {
      // The position may already lie past the end, and the unsigned subtraction would then wrap to
      // a huge number, so that case is tested first.
      if (position > file.size() || file.size() - position < length) {
        run.console += "Error reading input file.\n";
        run.status = 2;
        run.reason = note + cut;
        break;
      }
      // The text ends at its first zero, but the position moves on by the full declared length, or
      // the next header would be read from the wrong place.
      text = BeforeZero(file.substr(position, length));
      position += length;
    }
    run.notes.push_back({BeforeZero(header), text});
  }
  if (run.status == 0) {
    run.console += "\n\n";
    run.console += run.notes.size() == 1 ? std::string("One note was converted.")
                                         : std::to_string(run.notes.size()) + " notes were converted.";
    run.console += '\n';
  }
  // Notes read before a failure keep the output; it is erased only when there are none.
  run.outputErased = run.notes.empty();
  return run;
}

std::string ReferencePlainBlock(std::string_view title, std::string_view text) {
  return std::string(title) + "\r\n\r\n" + std::string(text) + "\r\n\r\n\r\n";
}

std::string ReferenceWrappedBlock(std::string_view title, std::string_view text) {
  std::string block = std::string(title) + "\r\n\r\n";
  std::string pending;
  // True while the pending line starts the text or follows a line break of its own. Its leading
  // spaces are then kept; after a wrap they are trimmed.
  bool afterBreak = true;
  auto emit = [&](bool trim) {
    std::size_t first = 0;
    if (trim) {
      while (first < pending.size() && pending[first] == ' ') ++first;
    }
    block += pending.substr(first);
    block += "\r\n";
    pending.clear();
  };
  std::size_t index = 0;
  while (index < text.size()) {
    if (text[index] == '\r') {
      // Skips the carriage return and the byte after it, which is taken for the line feed without
      // a look.
      index += 2;
      emit(!afterBreak);
      afterBreak = true;
      continue;
    }
    pending += text[index];
    // A line ends at the first space that is its 60th character or later, and that space stays on
    // it. Without one it is cut at 100, so 250 letters give lines of 100, 100 and 50.
    if (pending.size() >= 60 && text[index] == ' ') {
      emit(!afterBreak);
      afterBreak = false;
    } else if (pending.size() >= 100) {
      emit(!afterBreak);
      afterBreak = false;
    }
    index += 1;
  }
  if (!pending.empty()) emit(!afterBreak);
  return block + "\r\n\r\n";
}

std::string ReferencePlainOutput(const std::vector<ConvertedNote>& notes) {
  std::string bytes;
  for (const ConvertedNote& note : notes) bytes += ReferencePlainBlock(note.title, note.text);
  return bytes;
}

std::string ReferenceWrappedOutput(const std::vector<ConvertedNote>& notes) {
  std::string bytes;
  for (const ConvertedNote& note : notes) bytes += ReferenceWrappedBlock(note.title, note.text);
  return bytes;
}

// The range is from up to but not including to, and must lie inside the file, as nothing here
// checks it. Without eightBitText only printable ASCII counts as text.
std::string ReferenceReadableRuns(std::string_view file, std::int64_t from, std::int64_t to,
                                  bool (*eightBitText)(unsigned char)) {
  const auto last = static_cast<std::size_t>(to);
  const auto text = [&](std::size_t at) {
    const auto byte = static_cast<unsigned char>(file[at]);
    return (byte >= 32 && byte <= 126) || (eightBitText != nullptr && byte >= 128 && eightBitText(byte));
  };
  std::string runs;
  auto at = static_cast<std::size_t>(from);
  while (at < last) {
    std::size_t end = at;
    while (end < last) {
      if (text(end)) {
        end += 1;
      } else if (file[end] == '\r' && end + 1 < last && file[end + 1] == '\n') {
        end += 2;
      } else {
        break;
      }
    }
    // Line breaks count towards the 16 bytes. The closing label names the last byte of the run, so
    // 16 bytes from 40 on are labelled 40 to 55.
    if (end - at >= 16) {
      runs += "[unverified text from byte " + std::to_string(at) + "]\r\n" + std::string(file.substr(at, end - at)) +
              "\r\n[unverified text to byte " + std::to_string(end - 1) + "]\r\n";
    }
    // An empty run moves on by one byte, or the loop would never end.
    at = end > at ? end : at + 1;
  }
  return runs;
}
