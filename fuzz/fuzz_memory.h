// What the fuzz targets share: anonymous memory files that stand in for the
// console and for an output, so that a run writes and is read back without a
// file system, and the way a target reports a finding.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/output_file.h"

[[noreturn]] inline void FuzzFinding(const char* target, const char* what) {
  std::fprintf(stderr, "%s: %s\n", target, what);
  std::abort();
}

// A memory file: its descriptor, written from offset 0 on.
inline int MakeMemoryFile(const char* name) {
  const int descriptor = memfd_create(name, MFD_CLOEXEC);
  if (descriptor < 0) FuzzFinding(name, "no memory file");
  return descriptor;
}

// Everything written to descriptor since the last call: the bytes before its
// position, which goes back to the start. Nothing is truncated, so that the
// file's pages serve again rather than be freed and faulted in each time.
// From is where the bytes wanted start.
inline std::string TakeMemoryFile(int descriptor, off_t from = 0) {
  const off_t length = lseek(descriptor, 0, SEEK_CUR) - from;
  if (length < 0) FuzzFinding("memory file", "shorter than expected");
  std::string text(static_cast<std::size_t>(length), '\0');
  if (length > 0 && pread(descriptor, text.data(), text.size(), from) != length) FuzzFinding("memory file", "unreadable");
  if (lseek(descriptor, 0, SEEK_SET) != 0) FuzzFinding("memory file", "not reset");
  return text;
}

// Standard output replaced with a memory file, where the console then
// writes; returns the file's own descriptor, which stays open when a run
// closes standard output (as a listing does). StandardOutputIntoMemory puts
// it back as standard output.
inline void StandardOutputIntoMemory(int console) {
  if (dup2(console, STDOUT_FILENO) < 0) FuzzFinding("console", "no stand-in");
}

inline int ConsoleIntoMemory() {
  const int console = MakeMemoryFile("console");
  StandardOutputIntoMemory(console);
  return console;
}

// An output the run created, written into the memory file descriptor (a
// copy of it is taken, which the closing closes). kept holds the output's one
// buffer between runs, which even the run's own closing keeps, so that no
// run maps a buffer of its own (256 KiB, mapped and faulted in anew by the
// sanitizer's allocator each time).
inline void OpenMemoryOutput(OutputFile& output, OutputFile& kept, int descriptor) {
  output = std::move(kept);
  kept = OutputFile{};
  if (!IsOk(AdoptCreatedOutput(output, dup(descriptor)))) FuzzFinding("output", "not adopted");
  output.keepsBuffer = true;
}

// Closes the output, its bytes then in the memory file, and keeps its buffer.
inline void CloseMemoryOutput(OutputFile& output, OutputFile& kept) {
  if (OutputIsOpen(output)) CloseOutputFileKeepingBuffer(output);
  kept = std::move(output);
  output = OutputFile{};
}
