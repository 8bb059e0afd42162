#include "export/note_export.h"

#include <unistd.h>

#include <cerrno>

namespace {

// Makes file the open output on descriptor, with a buffer; false when there is
// no memory for one (the descriptor is then closed).
bool AdoptOutput(OutputFile& file, int descriptor) {
  if (!ReserveOutputBuffer(file)) {
    close(descriptor);
    return false;
  }
  file.descriptor = descriptor;
  file.used = 0;
  return true;
}

// Creates a file from base and extension in the directory; where the file system
// refuses the name for its characters (FAT refuses ":" and "?", for instance),
// once more with those characters replaced.
int CreateNamedFile(NoteExport& exported, const std::string& base, std::string_view extension, OutputFile& file,
                    std::string& name) {
  int descriptor = -1;
  int failure = CreateUniqueFile(exported.directory, base, extension, name, descriptor);
  const std::string portable = PortableFileName(base);
  if ((failure == EINVAL || failure == EPERM) && portable != base) {
    failure = CreateUniqueFile(exported.directory, portable, extension, name, descriptor);
  }
  if (failure != 0) return failure;
  return AdoptOutput(file, descriptor) ? 0 : ENOMEM;
}

void WriteIndexLine(OutputFile& index, const ExportedNote& note, std::string_view fileName) {
  std::string line = std::to_string(note.number);
  line += '\t';
  line += IndexField(fileName);
  line += '\t';
  line += IndexField(note.nameTitle);
  line += '\t';
  line += std::to_string(note.text.size());
  WriteOutputLine(index, line);
}

}  // namespace

std::string IndexField(std::string_view bytes) {
  std::string field;
  field.reserve(bytes.size());
  for (const char byte : bytes) {
    switch (byte) {
      case '\\': field += "\\\\"; break;
      case '\t': field += "\\t"; break;
      case '\r': field += "\\r"; break;
      case '\n': field += "\\n"; break;
      default: field += byte;
    }
  }
  return field;
}

int OpenNoteExport(NoteExport& exported, const std::string& path) { return OpenExportDirectory(exported.directory, path); }

int ExportNote(NoteExport& exported, const ExportedNote& note) {
  if (exported.index.descriptor < 0) {
    const int failure =
        CreateNamedFile(exported, std::string(IndexBaseName), IndexExtension, exported.index, exported.indexName);
    if (failure != 0) return failure;
  }
  const std::string base = SafeFileName(note.nameTitle, exported.titleBytes);
  std::string name;
  const int failure = CreateNamedFile(exported, base, exported.markdown ? MarkdownFileExtension : TextFileExtension,
                                      exported.note, name);
  if (failure != 0) return failure;
  if (exported.markdown) {
    WriteOutput(exported.note, note.title.empty() ? "#" : "# ");
    WriteOutputLine(exported.note, note.title);
    WriteOutputLineEnd(exported.note);
  }
  exported.writeBody(exported.note, note.text);
  CloseOutputFile(exported.note);
  WriteIndexLine(exported.index, note, name);
  exported.notesWritten += 1;
  return 0;
}

void CloseNoteExport(NoteExport& exported) {
  if (exported.index.descriptor >= 0) CloseOutputFile(exported.index);
  CloseExportDirectory(exported.directory);
}
