#include "export/note_export.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "export/note_formats.h"
#include "platform/console.h"
#include "platform/fatal.h"
#include "platform/signals.h"
#include "platform/terminal_text.h"

namespace {

// Creates a file from base and extension in the directory; where the file system
// refuses the name for its characters (FAT refuses ":" and "?", for instance:
// the kernel's driver with EINVAL, the FUSE one with EPERM), once more with
// those characters replaced, and then, for a driver without Unicode names,
// with every character beyond ASCII replaced too.
Status CreateNamedFile(NoteExport& exported, const std::string& base, std::string_view extension, OutputFile& file,
                         std::string& name) {
  int descriptor = -1;
  Status result = CreateUniqueFile(exported.directory, base, extension, name, descriptor);
  const std::string portable = PortableFileName(base);
  std::string tried = base;
  for (const std::string& other : {portable, AsciiFileName(portable)}) {
    if ((result.error != EINVAL && result.error != EPERM) || other == tried) continue;
    result = CreateUniqueFile(exported.directory, other, extension, name, descriptor);
    tried = other;
  }
  if (!IsOk(result)) {
    exported.failedName = name;
    return result;
  }
  return AdoptCreatedOutput(file, descriptor);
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

// A Markdown note: the front matter (UTF-8 already, so written without the
// character set), the heading, and the mark and the text as Markdown that
// renders as written.
void WriteMarkdownNote(NoteExport& exported, const ExportedNote& note) {
    exported.frontMatterConversion.lineEnd = exported.conversion != nullptr ? exported.conversion->lineEnd : OutputLineEnd;
  exported.note.conversion = &exported.frontMatterConversion;
  WriteOutput(exported.note, FrontMatterBlock({note.nameTitle, note.number, exported.archiveName, note.mark}));
  exported.note.conversion = exported.conversion;
  WriteOutputLine(exported.note, MarkdownHeading(note.title));
  WriteOutputLineEnd(exported.note);
  if (!note.mark.empty()) {
    std::string marked(note.mark);
    marked += "\r\n";
    marked += note.text;
    WriteOutput(exported.note, MarkdownText(marked));
  } else {
    WriteOutput(exported.note, MarkdownText(note.text));
  }
}

// ExportNote's work: the index created with the first note, the note's file,
// then its index line, written out at once, so that a run that ends early
// still has the line of every note whose file it wrote.
Status WriteNoteFile(NoteExport& exported, const ExportedNote& note) {
  if (exported.index.descriptor < 0) {
    const Status result =
        CreateNamedFile(exported, std::string(IndexBaseName), IndexExtension, exported.index, exported.indexName);
    if (!IsOk(result)) return result;
    // The index's bytes are its own (names and converted titles), and it is
    // a file for tools: its lines end in LF whatever the notes' do.
    exported.index.conversion = &exported.indexConversion;
    exported.indexReportName = ConsoleVisibleName(EntryPath(exported.directory, exported.indexName), ConsoleChannel::Error);
  }
  const std::string base = SafeFileName(note.nameTitle, exported.titleBytes);
  std::string name;
  const Status result = CreateNamedFile(exported, base, exported.markdown ? MarkdownFileExtension : TextFileExtension,
                                          exported.note, name);
  if (!IsOk(result)) return result;
  // Until its index line is written, a failure takes the file away again.
  RemoveIfUnfinished(exported.directory.descriptor, name);
  exported.note.conversion = exported.conversion;
  NameFatalReportOutput(ConsoleVisibleName(EntryPath(exported.directory, name), ConsoleChannel::Error));
  if (exported.markdown) {
    WriteMarkdownNote(exported, note);
  } else {
    if (!note.mark.empty()) WriteOutputLine(exported.note, note.mark);
    exported.writeBody(exported.note, note.text);
  }
  CloseOutputFileKeepingBuffer(exported.note);
  NameFatalReportOutput(exported.indexReportName);
  WriteIndexLine(exported.index, note, name);
  WriteOutOutput(exported.index);
  ForgetUnfinishedFile();
  exported.notesWritten += 1;
  return StatusOk;
}

}  // namespace

std::string IndexField(std::string_view bytes) { return TabSeparatedField(bytes, FieldControls::AsTheyAre); }

Status OpenNoteExport(NoteExport& exported, const std::string& path) {
  return OpenExportDirectory(exported.directory, path);
}

bool HoldsEarlierExport(const NoteExport& exported) {
  const std::string index = std::string(IndexBaseName) + std::string(IndexExtension);
  struct stat entry {};
  return fstatat(exported.directory.descriptor, index.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0;
}

Status ExportNote(NoteExport& exported, const ExportedNote& note) {
  // An interrupt waits until the note's file is whole and in the index: the
  // run never leaves a file half written, nor one that the index does not list.
  HoldInterrupts();
  const Status result = WriteNoteFile(exported, note);
  ReleaseInterrupts();
  return result;
}

void CloseNoteIndex(NoteExport& exported) {
  if (exported.index.descriptor >= 0) CloseOutputFile(exported.index);
}

void CloseNoteExport(NoteExport& exported) {
  CloseNoteIndex(exported);
  CloseExportDirectory(exported.directory);
}
