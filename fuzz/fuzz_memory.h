// What the fuzz targets share: anonymous memory files that stand in for the
// console and for an output, so that a run writes and is read back without a
// file system, and the way a target reports a finding.
#pragma once

#include <fcntl.h>
#include <sanitizer/common_interface_defs.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/output_file.h"

// Where findings are reported: standard error as the process got it, even
// while a run's standard error goes into memory (StandardErrorIntoMemory).
inline int findingReports = STDERR_FILENO;

[[noreturn]] inline void FuzzFinding(const char* target, const char* what) {
  dprintf(findingReports, "%s: %s\n", target, what);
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

// A memory file for runs that report on standard error: StandardErrorIntoMemory
// puts it in standard error's place for a run, StandardErrorBack puts the
// process's own back (libFuzzer writes its statistics there). Findings, and
// the sanitizers' reports, go to the process's own all along.
struct StandardErrorStandIn {
  int memory = -1;
  int own = -1;  // the process's standard error, under another descriptor
};

inline StandardErrorStandIn MakeStandardErrorStandIn() {
  StandardErrorStandIn standIn{MakeMemoryFile("standard error"), dup(STDERR_FILENO)};
  if (standIn.own < 0) FuzzFinding("standard error", "not kept");
  findingReports = standIn.own;
  __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<std::intptr_t>(standIn.own)));
  return standIn;
}

inline void StandardErrorIntoMemory(const StandardErrorStandIn& standIn) {
  if (dup2(standIn.memory, STDERR_FILENO) < 0) FuzzFinding("standard error", "no stand-in");
}

inline void StandardErrorBack(const StandardErrorStandIn& standIn) {
  if (dup2(standIn.own, STDERR_FILENO) < 0) FuzzFinding("standard error", "not put back");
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
  // Only the buffer is kept: the conversion belonged to the run that ended.
  kept.conversion = nullptr;
  output = OutputFile{};
}

// code as UTF-8 onto out: the targets' own encoder, to read back what the
// writers escaped (numeric references, say) without the programs' code.
inline void AppendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// The character at text[at] in strict UTF-8 (shortest form, no surrogate,
// at most U+10FFFF) into code, at moved past it; false when none starts there.
inline bool NextUtf8Char(std::string_view text, std::size_t& at, char32_t& code) {
  const auto lead = static_cast<unsigned char>(text[at]);
  const std::size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
  if (length == 0 || text.size() - at < length) return false;
  code = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t next = 1; next < length; ++next) {
    const auto byte = static_cast<unsigned char>(text[at + next]);
    if ((byte & 0xC0) != 0x80) return false;
    code = (code << 6) | (byte & 0x3F);
  }
  const char32_t least = length == 1 ? 0 : length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
  at += length;
  return true;
}

// True when text is strict UTF-8 throughout.
inline bool ValidUtf8(std::string_view text) {
  char32_t code = 0;
  for (std::size_t at = 0; at < text.size();) {
    if (!NextUtf8Char(text, at, code)) return false;
  }
  return true;
}
