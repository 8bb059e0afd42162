#include "export/note_export.h"

#include <unistd.h>

#include <cerrno>
#include <new>

#include "platform/console.h"

namespace {

// Makes file the open output on descriptor, a file just created, with its
// buffer; failed with ENOMEM (the descriptor then closed) without memory for it.
IoResult AdoptOutput(OutputFile& file, int descriptor) {
  file.buffer.reset(new (std::nothrow) char[OutputBufferSize]);
  if (!file.buffer) {
    close(descriptor);
    return IoFailed(ENOMEM);
  }
  file.descriptor = descriptor;
  file.used = 0;
  file.sizeAtOpening = 0;
  return IoComplete;
}

// Creates a file from base and extension in the directory; where the file system
// refuses the name for its characters (FAT refuses ":" and "?", for instance:
// the kernel's driver with EINVAL, the FUSE one with EPERM), once more with
// those characters replaced.
IoResult CreateNamedFile(NoteExport& exported, const std::string& base, std::string_view extension, OutputFile& file,
                         std::string& name) {
  int descriptor = -1;
  IoResult result = CreateUniqueFile(exported.directory, base, extension, name, descriptor);
  const std::string portable = PortableFileName(base);
  if ((result.error == EINVAL || result.error == EPERM) && portable != base) {
    result = CreateUniqueFile(exported.directory, portable, extension, name, descriptor);
  }
  if (!IsComplete(result)) {
    exported.failedName = name;
    return result;
  }
  return AdoptOutput(file, descriptor);
}

// The note's line of the index: number, file name, title, text length.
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

std::string IndexField(std::string_view bytes) { return TabSeparatedField(bytes, FieldControls::AsTheyAre); }

IoResult OpenNoteExport(NoteExport& exported, const std::string& path) {
  return OpenExportDirectory(exported.directory, path);
}

IoResult ExportNote(NoteExport& exported, const ExportedNote& note) {
  if (exported.index.descriptor < 0) {
    const IoResult result =
        CreateNamedFile(exported, std::string(IndexBaseName), IndexExtension, exported.index, exported.indexName);
    if (!IsComplete(result)) return result;
    // The index's bytes are its own (names and converted titles): only its
    // line ends follow the program's.
    exported.indexConversion.charset = nullptr;
    if (exported.indexConversion.lineEnd != OutputLineEnd) exported.index.conversion = &exported.indexConversion;
  }
  const std::string base = SafeFileName(note.nameTitle, exported.titleBytes);
  std::string name;
  const IoResult result = CreateNamedFile(exported, base, exported.markdown ? MarkdownFileExtension : TextFileExtension,
                                          exported.note, name);
  if (!IsComplete(result)) return result;
  exported.note.conversion = exported.conversion;
  if (exported.markdown) {
    WriteOutput(exported.note, note.title.empty() ? "#" : "# ");
    WriteOutputLine(exported.note, note.title);
    WriteOutputLineEnd(exported.note);
  }
  if (!note.mark.empty()) WriteOutputLine(exported.note, note.mark);
  exported.writeBody(exported.note, note.text);
  CloseOutputFile(exported.note);
  WriteIndexLine(exported.index, note, name);
  exported.notesWritten += 1;
  return IoComplete;
}

void CloseNoteExport(NoteExport& exported) {
  if (exported.index.descriptor >= 0) CloseOutputFile(exported.index);
  CloseExportDirectory(exported.directory);
}
