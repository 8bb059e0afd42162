// Titles (the bytes after the first, split at each byte 0xFF) made into file
// names, as 8-bit titles or as UTF-8 (the first byte's lowest bit): every name
// is safe (not empty, at most MaxSafeNameSize bytes, no "/", no control bytes,
// no leading or trailing blank or dot, no byte above 127 of an 8-bit title,
// valid UTF-8 of a UTF-8 one) and stays itself when made safe again, and its
// portable, ASCII and numbered forms are what they say. With the first byte's
// second bit the titles are exported into a directory of their own: each note
// gets a file of its own, and the index has one line per note, of four fields,
// naming that file and the title.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "converter/plain_note.h"
#include "export/note_export.h"
#include "export/note_file_names.h"
#include "fuzz/fuzz_memory.h"
#include "platform/terminal_text.h"
#include "testkit/test_support.h"

namespace {

std::string* exportPath = nullptr;

[[noreturn]] void Finding(const char* what) { FuzzFinding("note names", what); }

bool IsControl(unsigned char byte) { return byte < 32 || byte == 127; }

void CheckSafe(std::string_view name, TitleBytes bytes) {
  if (name.empty() || name.size() > MaxSafeNameSize) Finding("a name empty or too long");
  if (name.find('/') != std::string_view::npos) Finding("a name with a slash");
  for (std::size_t at = 0; at < name.size(); ++at) {
    const auto byte = static_cast<unsigned char>(name[at]);
    if (IsControl(byte)) Finding("a name with a control byte");
    if (bytes == TitleBytes::EightBit && byte > 127) Finding("an 8-bit name with a byte above 127");
    if (bytes == TitleBytes::Utf8 && IsUtf8C1Control(name, at)) Finding("a name with a C1 control");
  }
  if (name.front() == '.' || name.front() == ' ') Finding("a name that starts with a dot or a blank");
  if (name.back() == '.' || name.back() == ' ') Finding("a name that ends with a dot or a blank");
  if (bytes == TitleBytes::Utf8 && !ValidUtf8(name)) Finding("a name that is no UTF-8");
}

void CheckName(std::string_view title, TitleBytes bytes) {
  const std::string name = SafeFileName(title, bytes);
  CheckSafe(name, bytes);
  if (SafeFileName(name, bytes) != name) Finding("a safe name made safe again changes");
  const std::string portable = PortableFileName(name);
  if (portable.size() != name.size() || portable.find_first_of("\\:*?\"<>|") != std::string::npos) {
    Finding("a portable name keeps what FAT refuses");
  }
  const std::string ascii = AsciiFileName(portable);
  for (const char byte : ascii) {
    if (static_cast<unsigned char>(byte) > 127 || IsControl(static_cast<unsigned char>(byte)) || byte == '/') {
      Finding("an ASCII name with other bytes");
    }
  }
  if (NumberedFileName(name, 1, ".txt") != name + ".txt") Finding("the first of a name is numbered");
  const std::string numbered = NumberedFileName(name, 65535, ".txt");
  if (numbered != name + " (65535).txt" || numbered.size() > 255) Finding("a numbered name differs");
}

// An index field back as written: \\ \t \r \n undone.
bool Unescaped(std::string_view field, std::string& bytes) {
  for (std::size_t at = 0; at < field.size(); ++at) {
    if (field[at] == '\t' || field[at] == '\r' || field[at] == '\n') return false;
    if (field[at] != '\\') {
      bytes += field[at];
      continue;
    }
    if (++at == field.size()) return false;
    const char next = field[at];
    if (next != '\\' && next != 't' && next != 'r' && next != 'n') return false;
    bytes += next == '\\' ? '\\' : next == 't' ? '\t' : next == 'r' ? '\r' : '\n';
  }
  return true;
}

std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  for (std::size_t tab = line.find('\t'); tab != std::string_view::npos; tab = line.find('\t', start)) {
    fields.push_back(line.substr(start, tab - start));
    start = tab + 1;
  }
  fields.push_back(line.substr(start));
  return fields;
}

void CheckExport(const std::vector<std::string_view>& titles, TitleBytes bytes) {
  NoteExport exported;
  exported.titleBytes = bytes;
  exported.writeBody = WritePlainNoteBody;
  if (!IsOk(OpenNoteExport(exported, *exportPath))) Finding("export directory not opened");
  std::uint32_t number = 0;
  for (const std::string_view title : titles) {
    ExportedNote note;
    note.number = ++number;
    note.title = title;
    note.nameTitle = title;
    note.text = title;
    if (!IsOk(ExportNote(exported, note))) Finding("a note's file not created");
  }
  CloseNoteExport(exported);

  std::set<std::string> entries;
  if (DIR* directory = opendir(exportPath->c_str())) {
    while (const dirent* entry = readdir(directory)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") entries.insert(name);
    }
    closedir(directory);
  }
  const std::string indexName = std::string(IndexBaseName) + std::string(IndexExtension);
  const std::string index = titles.empty() ? std::string() : ReadFile(*exportPath + "/" + indexName);
  std::set<std::string> named;
  std::size_t start = 0;
  std::size_t line = 0;
  while (start < index.size()) {
    // The index is a file for tools: its lines end in LF.
    const std::size_t end = index.find('\n', start);
    if (end == std::string::npos) Finding("an index line without its line end");
    const std::vector<std::string_view> fields = Fields(std::string_view(index).substr(start, end - start));
    if (end > start && index[end - 1] == '\r') Finding("an index line ending in CR LF");
    start = end + 1;
    if (line == titles.size()) Finding("more index lines than notes");
    const std::string_view title = titles[line++];
    if (fields.size() != 4) Finding("an index line of another field count");
    std::string fileName;
    std::string indexTitle;
    if (!Unescaped(fields[1], fileName) || !Unescaped(fields[2], indexTitle)) Finding("an index field escaped wrongly");
    if (fields[0] != std::to_string(line) || fields[3] != std::to_string(title.size())) Finding("an index line's numbers");
    if (indexTitle != title) Finding("an index line with another title");
    if (entries.count(fileName) == 0 || fileName == indexName) Finding("an index line naming no note's file");
    if (!named.insert(fileName).second) Finding("two notes in one file");
    std::string text(title);
    text += "\r\n";
    if (ReadFile(*exportPath + "/" + fileName) != text) Finding("a note's file holds another text");
    // The title's safe name, numbered when taken already (the file system
    // here takes every safe name, so no portable or ASCII form is needed).
    const std::string safe = SafeFileName(title, bytes);
    const std::string_view extension = TextFileExtension;
    bool fromTitle = fileName == safe + std::string(extension);
    const std::string prefix = safe + " (";
    const std::string suffix = ")" + std::string(extension);
    if (!fromTitle && fileName.size() > prefix.size() + suffix.size() && fileName.compare(0, prefix.size(), prefix) == 0 &&
        fileName.compare(fileName.size() - suffix.size(), suffix.size(), suffix) == 0) {
      const std::string number = fileName.substr(prefix.size(), fileName.size() - prefix.size() - suffix.size());
      fromTitle = number.size() <= 9 && number.find_first_not_of("0123456789") == std::string::npos && number.front() != '0' &&
                  std::stoul(number) >= 2;
    }
    if (!fromTitle) Finding("a note's file named other than from its title");
  }
  if (line != titles.size()) Finding("fewer index lines than notes");
  if (entries.size() != titles.size() + (titles.empty() ? 0 : 1)) Finding("other files in the export");
  for (const std::string& entry : entries) unlink((*exportPath + "/" + entry).c_str());
  rmdir(exportPath->c_str());
}

void RemoveExport() { rmdir(exportPath->c_str()); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/lmn-fuzz-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) Finding("no temporary directory");
  exportPath = new std::string(pattern);
  RemoveExport();  // made by the export, each time
  std::atexit(RemoveExport);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  if (size == 0) return 0;
  const TitleBytes bytes = (data[0] & 1) != 0 ? TitleBytes::Utf8 : TitleBytes::EightBit;
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  std::vector<std::string_view> titles;
  for (std::size_t start = 0; start <= rest.size();) {
    std::size_t end = rest.find('\xFF', start);
    if (end == std::string_view::npos) end = rest.size();
    titles.push_back(rest.substr(start, end - start));
    start = end + 1;
  }
  for (const std::string_view title : titles) CheckName(title, bytes);
  // An export of a few notes at most: each costs files.
  if ((data[0] & 2) != 0 && titles.size() <= 8) CheckExport(titles, bytes);
  return 0;
}
