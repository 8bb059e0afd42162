// Writes the seed corpus of the fuzz targets: make_corpus DIRECTORY, which
// gets a folder per target with one small file per seed, and the dictionaries
// of the command line's and the notes file's tokens (TARGET.dict).
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "notesfile/notes_format.h"
#include "testkit/damaged_files.h"
#include "testkit/notes_builder.h"

namespace {

// False when the file cannot be opened, written in full or closed. fclose comes first in the
// condition so that the file is closed even after a short write, and its result counts because
// buffered bytes may only reach the disk then.
bool WriteSeed(const std::string& path, const std::string& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written;
}

std::vector<std::pair<std::string, std::string>> NoteWalkSeeds() {
  const NoteFixture shopping{"Shopping", "eggs\r\nmilk", 0, {}};
  const NoteFixture blocks{"Two blocks",
                           "A paragraph after the blocks that is long enough to be wrapped: it runs on past "
                           "the soft width and ends\r\nbefore a second one.",
                           2, {}};
  const NoteFixture empty{"Empty", "", 1, {}};
  // The explicit length of 12 keeps the zero and what follows it; built from the literal alone,
  // the string would stop at "kept".
  const NoteFixture zero{"Zero inside", std::string("kept\0dropped", 12), 0, {}};
  const std::string three = NotesFileBytes(20, {shopping, blocks, zero});
  // The seed that ends inside a block is 21 + 2 * 257 + 10 + 300 = 845 bytes long: the file
  // header, both note headers, the ten bytes of the first text and 300 of the 582 bytes of the
  // empty note's block. Version 16 lies between the two convertible ones and is neither.
  return {
      {"header-alone", NotesFileHeaderBytes(20)},
      {"one-note", NotesFileBytes(15, {shopping})},
      {"three-notes", three},
      {"cut-in-a-text", three.substr(0, three.size() - 3)},
      {"empty-note-blocks-past-the-end", NotesFileBytes(20, {shopping, empty}).substr(0, NotesFileHeaderSize + NoteHeaderSize * 2 + 10 + 300)},
      {"declared-too-long", NotesFileBytes(20, {{"Liar", "short", 0, std::uint16_t{500}}})},
      {"old-version", NotesFileBytes(16, {shopping})},
  };
}

// The seeds reach the different ways a line can end. In "blank-runs" the first blank after 59
// letters is the 60th byte and ends the line, which leaves three blanks before the carriage
// return.
std::vector<std::pair<std::string, std::string>> WrappedNoteSeeds() {
  return {
      {"paragraphs", "    An indented first line that runs on well past the soft width of sixty bytes, "
                     "and then some more.\r\n\r\nA second paragraph.\r\n"},
      {"no-blanks", std::string(250, 'x')},
      {"blank-runs", std::string(59, 'a') + "    \r\nnext" + std::string(70, ' ') + "end"},
      {"lone-returns", "ab\rcd\r\r\n\n\tend\r"},
  };
}

// Damaged files of a dozen notes, one of each kind of damage; with fill in
// the header bytes no converter interprets, each name after prefix.
void AddSalvageSeeds(std::vector<std::pair<std::string, std::string>>& seeds, HeaderFill fill,
                     const std::string& prefix) {
  // Each damage below starts again from this layout, so the offsets in middle stay right and no
  // seed inherits another's damage.
  const LaidOutFile file = LayOutNotesFile(20, DamageTestNotes(), fill);
  const NotePlace& middle = file.places[file.places.size() / 2];
  seeds.push_back({prefix + "intact", file.bytes});
  DamagedFile cut = Undamaged(file);
  CutAt(cut, static_cast<std::size_t>(middle.textStart + 5));
  seeds.push_back({prefix + "cut-in-a-text", cut.bytes});
  DamagedFile zeros = Undamaged(file);
  // Covers bytes 120 to 519 of the note, which takes in the text length at 131 and the block count
  // at 248 and runs on past the 257-byte header.
  OverwriteWithZeros(zeros, static_cast<std::size_t>(middle.offset + 120), 400);
  seeds.push_back({prefix + "zeros-over-a-header", zeros.bytes});
  DamagedFile noise = Undamaged(file);
  // Stops at byte 100, short of the text length at 131, so that field survives.
  OverwriteWithNoise(noise, static_cast<std::size_t>(middle.offset), 100, 1);
  seeds.push_back({prefix + "noise-over-a-header", noise.bytes});
  DamagedFile length = Undamaged(file);
  ChangeTextLength(length, middle, 3000);
  seeds.push_back({prefix + "text-length-changed", length.bytes});
  DamagedFile header = Undamaged(file);
  HeaderFromText(header, middle, file.places[3]);
  seeds.push_back({prefix + "header-of-text", header.bytes});
  const DamagedFile several = SeveralRegionDamage(file, 1, 3).front();
  seeds.push_back({prefix + "several-regions", several.bytes});
}

std::vector<std::pair<std::string, std::string>> SalvageSeeds() {
  std::vector<std::pair<std::string, std::string>> seeds;
  AddSalvageSeeds(seeds, HeaderFill::Pattern, "");
  // Zeros there make headers read a few bytes off look like small notes.
  AddSalvageSeeds(seeds, HeaderFill::Zeros, "zeros-");
  // A constant or random bytes there, as other writers leave them.
  AddSalvageSeeds(seeds, HeaderFill::Constant, "aa-");
  AddSalvageSeeds(seeds, HeaderFill::Random, "random-");
  return seeds;
}

// The salvage's seeds behind the conversion's first byte: note blocks, and
// JSON Lines (bit 0) for those without zeros in the header.
std::vector<std::pair<std::string, std::string>> SalvageConversionSeeds() {
  std::vector<std::pair<std::string, std::string>> seeds;
  for (const auto& [name, bytes] : SalvageSeeds()) {
    seeds.push_back({"blocks-" + name, '\0' + bytes});
    if (name.rfind("zeros-", 0) != 0) seeds.push_back({"json-" + name, '\1' + bytes});
  }
  // Skipped bytes: the last note cut inside its header, and a note's header
  // overwritten between two notes; line ends LF (bit 1); the input a stream (bit 2).
  const LaidOutFile file = LayOutNotesFile(20, DamageTestNotes(), HeaderFill::Pattern);
  const NotePlace& last = file.places.back();
  const std::string cutHeader = file.bytes.substr(0, static_cast<std::size_t>(last.offset + 40));
  seeds.push_back({"blocks-cut-in-a-header", '\0' + cutHeader});
  seeds.push_back({"lf-blocks-cut-in-a-header", '\2' + cutHeader});
  seeds.push_back({"json-cut-in-a-header", '\1' + cutHeader});
  DamagedFile noise = Undamaged(file);
  OverwriteWithNoise(noise, static_cast<std::size_t>(file.places[1].offset), NoteHeaderSize + 40, 2);
  seeds.push_back({"lf-blocks-noise-between-notes", '\2' + noise.bytes});
  seeds.push_back({"stream-intact", '\4' + file.bytes});
  return seeds;
}

// The walk's seeds behind the offset (two bytes, little-endian) from which
// reads fail: in the file header, in the first note's header, in a text,
// past the end; with EIO, and short (the second byte's top bit).
std::vector<std::pair<std::string, std::string>> ReadFailureSeeds() {
  std::vector<std::pair<std::string, std::string>> seeds;
  for (const auto& [name, bytes] : NoteWalkSeeds()) {
    for (const int from : {10, 30, 400, 9000}) {
      for (const int shrinks : {0, 0x80}) {
        const std::string offset{static_cast<char>(from & 0xFF), static_cast<char>((from >> 8) | shrinks)};
        seeds.push_back({std::string(shrinks ? "short-" : "") + "from-" + std::to_string(from) + "-" + name, offset + bytes});
      }
    }
  }
  return seeds;
}

// The bytes given, as a target's leading settings.
std::string Prefix(std::initializer_list<int> bytes) {
  std::string text;
  for (const int byte : bytes) text += static_cast<char>(byte);
  return text;
}

// Argument vectors, each argument ended by a zero byte.
std::string Arguments(const std::vector<std::string>& words) {
  std::string bytes;
  for (const std::string& word : words) {
    bytes += word;
    bytes += '\0';
  }
  return bytes;
}

std::vector<std::pair<std::string, std::string>> CommandLineSeeds() {
  return {
      {"names", Arguments({"notes.lmn", "notes.txt"})},
      {"grouped", Arguments({"-qy", "-cKOI8-R", "--eol=lf", "in", "out"})},
      {"separate-values", Arguments({"--charset", "CP437", "--eol", "crlf", "--", "-in", "-out"})},
      {"list-json", Arguments({"--list", "--json", "in.lmn"})},
      {"check", Arguments({"--check", "-q", "in.lmn"})},
      {"split-markdown", Arguments({"--split=out", "--markdown", "--salvage", "a.lmn", "b.lmn"})},
      {"output-dir", Arguments({"--output-dir", "out", "-n", "a", "b"})},
      {"abbreviated", Arguments({"--sal", "--no", "--ch=x", "in", "out"})},
      {"help-after-names", Arguments({"in", "out", "--help"})},
      {"unknown", Arguments({"--bogus", "-x"})},
  };
}

// The first byte picks the set and the line end (and the buffer's start),
// pieces end at 0xFF, a line end follows where 0xFE stands after one.
std::vector<std::pair<std::string, std::string>> OutputConversionSeeds() {
  std::string all;
  for (int byte = 0; byte < 255; ++byte) all += static_cast<char>(byte);
  return {
      {"plain-crlf", Prefix({0x00, 0x00, 0x00}) + "line one\r\nline two\r\n"},
      {"lf-at-buffer-end", Prefix({0x00, 0x01, 0x05}) + "ab\r\ncd\r\n\r\r\n\n"},
      {"every-byte-cp1252", Prefix({0x00, 0x02, 0x00}) + all},
      {"every-byte-koi8", Prefix({0x05, 0x03, 0x07}) + all},
      {"pieces-with-line-ends", Prefix({0x03, 0x00, 0x10}) + "first\r\xFF\xFE\nsecond\xFF\xFEthird\r\n"},
      {"syllables", Prefix({0x09, 0x00, 0x02}) + all.substr(128)},
  };
}

// The listing's first byte: bit 0 JSON, bit 1 titles decoded as KOI8-R,
// bit 2 a check instead.
std::vector<std::pair<std::string, std::string>> ListingSeeds() {
  std::vector<std::pair<std::string, std::string>> seeds;
  const NoteFixture plain{"Shopping", "eggs\r\nmilk", 0, {}};
  const NoteFixture controls{std::string("Tab\there \\ \"quoted\" \x01\x1b\x7f\x81\xe9"), "text", 1, {}};
  const std::string archive = NotesFileBytes(20, {plain, controls});
  for (const char form : {'\0', '\1', '\2', '\3'}) {
    const std::string name = std::string(form & 1 ? "json-" : "tsv-") + (form & 2 ? "koi8-" : "");
    seeds.push_back({name + "two-notes", form + archive});
    seeds.push_back({name + "cut", form + archive.substr(0, archive.size() - 3)});
  }
  const LaidOutFile file = LayOutNotesFile(20, DamageTestNotes(), HeaderFill::Pattern);
  DamagedFile zeros = Undamaged(file);
  OverwriteWithZeros(zeros, static_cast<std::size_t>(file.places[2].offset + 120), 400);
  seeds.push_back({"tsv-damaged", '\0' + zeros.bytes});
  seeds.push_back({"json-damaged", '\1' + zeros.bytes});
  seeds.push_back({"json-empty", '\1' + NotesFileHeaderBytes(15)});
  seeds.push_back({"check-two-notes", '\4' + archive});
  seeds.push_back({"check-cut", '\4' + archive.substr(0, archive.size() - 3)});
  seeds.push_back({"check-damaged", '\4' + zeros.bytes});
  DamagedFile header = Undamaged(file);
  OverwriteWithNoise(header, 4, 10, 3);
  seeds.push_back({"check-damaged-file-header", '\4' + header.bytes});
  return seeds;
}

// The first byte: bit 0 UTF-8 titles, bit 1 an export too; titles end at 0xFF.
std::vector<std::pair<std::string, std::string>> NoteNamesSeeds() {
  return {
      {"eight-bit", Prefix({0x00}) + "Shopping\xFF" "a/b\xFF..hidden\xFF  blanks  \xFF" "caf\xe9\xFF\x01\x7f"},
      {"utf8", Prefix({0x01}) + "caf\xc3\xa9\xFF\xc2\x85next\xFF" "bad \xc3\x28\xFF\xe2\x82\xac"},
      {"export-same-titles", Prefix({0x02}) + "Ideas\xFFIdeas\xFFideas\xFF\xFF.\xFFtab\there\r\n"},
      {"export-utf8", Prefix({0x03}) + "Fa\xc3\xa7" "ade\xFF" "a:b*c?\xFF" + std::string(230, 'x')},
      {"long", Prefix({0x00}) + std::string(199, 'a') + " bcd\xFF" + std::string(198, 'b') + "\xc3\xa9z"},
  };
}

// Title, text, archive name and damage mark, each ended by 0xFF: every
// construct the escaping must keep from being Markdown, at a line's start and
// inside it, and YAML's characters.
std::vector<std::pair<std::string, std::string>> MarkdownSeeds() {
  return {
      {"plain", "Shopping\xFF" "eggs\r\nmilk\r\n\r\nbread\xFF" "notes.lmn\xFF"},
      {"line-starts", "# Not a heading\xFF" "# h\r\n> quote\r\n- item\r\n+ item\r\n* item\r\n1. one\r\n2) two\r\n"
                      "===\r\n---\r\n___\r\n```\r\n~~~\r\n<div>\r\n| a | b |\r\n[x]: /url\r\n$$\r\n"
                      "    code\r\n\tcode\r\n  two\xFF" "a.lmn\xFF"},
      {"inline", "*a* _b_ `c`\xFF" "**bold** [link](u) ![img](u) <http://x> &amp; \\ ~~s~~ ==m== ^sup^ ~sub~ $x$ [[wiki]]"
                 "\rlone CR\nlone LF\r\n\r\n\r\nend \\\xFF" "x\xFF"},
      {"front-matter", "Tab\there \"quoted\" \\ \x01\x7f\xc2\x85\xe2\x80\xa8\xef\xbb\xbf\xFF"
                       "text\xFF" "arch\xc3\xa9ive \xe9.lmn\xFF" "[damaged note 2: cut short]"},
      {"title-breaks", "\r\nTitle\rwith\nbreaks\xFF" "1.5 is a number\r\n12345678901)\r\n-1\xFF\xFF"},
  };
}

// The formats' first byte: bit 0 --salvage, bit 1 KOI8-R, bit 2 --eol=lf.
std::vector<std::pair<std::string, std::string>> FormatSeeds() {
  std::vector<std::pair<std::string, std::string>> seeds;
  const NoteFixture plain{"Shopping", "eggs\r\nmilk\r\n\r\nbread", 0, {}};
  const NoteFixture markup{"<b>&amp;\"q\"</b> ]]> \x01\x1f\x7f\x81\xe9", "a < b && c > d ]]> e\r\n\r\n\x02\tend\r", 1, {}};
  const NoteFixture lines{std::string("lines\rand\nbreaks\0hidden", 23), std::string("one\rtwo\nthree\r\n\0after", 21), 0, {}};
  const NoteFixture empty{"", "", 0, {}};
  const std::string archive = NotesFileBytes(20, {plain, markup, lines, empty});
  for (const int form : {0, 1, 2, 4, 7}) {
    const std::string name = std::string(form & 1 ? "salvage-" : "") + (form & 2 ? "koi8-" : "") + (form & 4 ? "lf-" : "");
    seeds.push_back({name + "four-notes", static_cast<char>(form) + archive});
  }
  seeds.push_back({"cut-in-a-text", '\0' + archive.substr(0, archive.size() - 3)});
  seeds.push_back({"header-alone", '\0' + NotesFileHeaderBytes(20)});
  seeds.push_back({"old-version", '\1' + NotesFileBytes(15, {plain})});
  return seeds;
}

std::vector<std::string> MarkdownTokens() {
  return {"\xFF", "\r\n", "\r", "\n", "#", "> ", "- ", "* ", "+ ", "1. ", "9) ", "===", "---", "```", "~~~", "    ", "\t",
          "<div>", "|", "[x]: ", "&amp;", "&#32;", "\\", "`", "$$", "\xc2\x85", "\xe2\x80\xa8", "\xef\xbb\xbf"};
}

// libFuzzer's dictionary: one quoted token a line, bytes as \xNN.
std::string Dictionary(const std::vector<std::string>& tokens) {
  std::string text;
  for (const std::string& token : tokens) {
    text += '"';
    for (const char byte : token) {
      const auto value = static_cast<unsigned char>(byte);
      if (value < 32 || value > 126 || byte == '"' || byte == '\\') {
        char escape[5];
        std::snprintf(escape, sizeof escape, "\\x%02X", value);
        text += escape;
      } else {
        text += byte;
      }
    }
    text += "\"\n";
  }
  return text;
}

std::vector<std::string> CommandLineTokens() {
  std::vector<std::string> tokens;
  for (const char* option : {"help", "version", "yes", "no-clobber", "quiet", "utf8", "charset=", "eol=", "list",
                             "json", "check", "salvage", "split=", "markdown", "output-dir="}) {
    tokens.push_back(std::string(1, '\0') + "--" + option);
  }
  for (const char* word : {"-h", "-y", "-n", "-q", "-u", "-c", "--", "-"}) tokens.push_back(std::string(1, '\0') + word);
  for (const char* word : {"lf", "crlf", "CP1252"}) tokens.push_back(word);
  return tokens;
}

std::vector<std::string> NotesFileTokens() {
  const std::string signature(NotesSignature.begin(), NotesSignature.end());
  return {signature + '\x14', signature + '\x0f', signature, std::string(4, '\0'), "\r\n", std::string(1, '\xFF')};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_corpus DIRECTORY\n");
    return 2;
  }
  const std::string directory = argv[1];
  for (const auto& [name, bytes] : NoteWalkSeeds()) {
    if (!WriteSeed(directory + "/note_walk/" + name, bytes)) {
      std::perror(name.c_str());
      return 1;
    }
  }
  for (const auto& [name, bytes] : WrappedNoteSeeds()) {
    if (!WriteSeed(directory + "/wrapped_note/" + name, bytes)) {
      std::perror(name.c_str());
      return 1;
    }
  }
  for (const auto& [name, bytes] : SalvageSeeds()) {
    if (!WriteSeed(directory + "/salvage/" + name, bytes)) {
      std::perror(name.c_str());
      return 1;
    }
  }
  const std::pair<std::string, std::vector<std::pair<std::string, std::string>>> targets[] = {
      {"command_line", CommandLineSeeds()},
      {"output_conversion", OutputConversionSeeds()},
      {"listing", ListingSeeds()},
      {"note_names", NoteNamesSeeds()},
      {"markdown", MarkdownSeeds()},
      {"enex", FormatSeeds()},
      {"json_lines", FormatSeeds()},
      {"salvage_conversion", SalvageConversionSeeds()},
      {"read_failure", ReadFailureSeeds()},
  };
  for (const auto& [target, seeds] : targets) {
    for (const auto& [name, bytes] : seeds) {
      if (!WriteSeed(directory + "/" + target + "/" + name, bytes)) {
        std::perror(name.c_str());
        return 1;
      }
    }
  }
  if (!WriteSeed(directory + "/command_line.dict", Dictionary(CommandLineTokens())) ||
      !WriteSeed(directory + "/notes_file.dict", Dictionary(NotesFileTokens())) ||
      !WriteSeed(directory + "/markdown.dict", Dictionary(MarkdownTokens()))) {
    std::perror("dictionary");
    return 1;
  }
  return 0;
}
