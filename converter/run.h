// The run's record, the profile that tells the two programs apart, and the
// statuses a run ends with: what every part of converter/ shares.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "charset/charset.h"
#include "converter/note_sink.h"
#include "export/note_export.h"
#include "options/command_line.h"
#include "platform/byte_reader.h"
#include "platform/input_file.h"
#include "platform/output_file.h"

// Exit statuses of a run that ends normally.
inline constexpr int ExitConverted = 0;      // complete conversion, or a file with no notes
inline constexpr int ExitRunFailed = 1;      // the run could not do what was asked: a usage error, the
                                             // dialogue ended, a file that could not be opened or made
inline constexpr int ExitInputRejected = 2;  // not a notes file, unknown version, a read failed, or damage found

struct ConverterProfile {
  std::string_view consoleTitle;
  WriteNoteOperation writeNote;
  std::string_view programName;  // as the user types it, for --help and --version
  std::string_view layout;       // how a note is written, for --help: whole lines, each ending in "\n"
  WriteNoteBodyOperation writeNoteBody = nullptr;  // the note block without title and closing lines
  // A large input's chunks are read ahead by the reader thread
  // (platform/input_file.h). Worth it where the main thread waits on the
  // writer thread (the plain copy); where the note writer kept the main
  // thread busy (the wrapping, each note written by the walk), the reads
  // made aside measured slower (see HACKING.md, Benchmarks).
  bool readsAhead = false;
  // Set where the note writer would keep the main thread busy (the
  // wrapping): the plain walk of a large input has the blocks written aside
  // by worker threads, whose memory this bound keeps from filling
  // (converter/notes_aside.h), and then reads ahead as well.
  NoteBlockBoundOperation noteBlockBound = nullptr;
};

// Everything a run owns from start to exit.
struct ConversionRun {
  std::string_view programName;
  CommandLine commandLine;
  CharsetTable charset;         // filled when the command line names a set
  OutputConversion conversion;  // the output's, when an option asks for one
  OutputConversion formatConversion;  // an ENEX or JSON Lines output's: line ends only
  std::string inputName;
  std::string outputName;
  // An output made in a folder the run holds open (--output-dir): the
  // folder's handle and the entry in it; links there are not followed.
  int outputFolder = -1;
  std::string outputEntry;
  InputFile input;
  // What the walks read: the open input, unless this is set (bytes held in
  // memory, which outlive the run).
  const ByteReader* source = nullptr;
  // The salvage walk has a large input read ahead from where it settles on a
  // chain trusted to the end (ReadTrustedChainAhead).
  bool readsTrustedChainAhead = false;
  OutputFile output;
  std::uint32_t noteCount = 0;  // notes the run's sink took, for the summary and the erasing
  // Why the run did not convert completely, as "NAME: reason", for standard
  // error; onlyRepeats when the console's message already says all of it.
  std::string reason;
  bool reasonOnlyRepeats = false;
  // Set where the whole run must end at once, whatever is still to do: the
  // console's own file named as a file to convert or write.
  bool endsRun = false;
};
