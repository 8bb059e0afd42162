// One archive's conversion, from its opened files to their closing: the walk
// of the input (the plain walk, or the salvage with --salvage) into a note
// sink, the summary, the closing and erasing of the files, and the reason.
#pragma once

#include "converter/run.h"
#include "converter/note_sink.h"

// The sink for run's open output, or for noteExport when the notes go one
// per file (null: into the output).
NoteSink RunSink(ConversionRun& run, const ConverterProfile& profile, NoteExport* noteExport);

// Walks the open input into sink, showing the dots and messages; returns the
// exit status and sets the run's reason when that is not ExitConverted. After
// a complete walk the sink is closed before the summary; otherwise it is left
// open. run.noteCount is the count of notes the sink took.
int WalkInput(ConversionRun& run, NoteSink& sink);

// Whether the walk has a large input read ahead (readAheadWhenLarge): as the
// profile says, or where its notes are written aside (note blocks into the
// output: not --split, --enex or --json), but not from the start for the salvage, which reads the
// input through two readers and comes back over it, so that chunks read
// ahead are let go and read again (lmnplain --salvage of the damaged 256 MiB
// bench archive: 86 ms read ahead, 65 ms at need). It reads ahead once it
// settles on a chain trusted to the end (readsTrustedChainAhead).
bool ReadsAhead(const ConversionRun& run, const ConverterProfile& profile);

// Whether the output goes through run.conversion: only when an option asks.
bool ConvertsOutput(const ConversionRun& run);

// Points the open output at the conversion its bytes go through: the
// formats' (UTF-8 already, line ends only), the run's, or none.
void ChooseOutputConversion(ConversionRun& run);

// The conversion of the files the dialogue opened: the walk into the output,
// the closing (and erasing) of the files and the reason on standard error,
// if any. Returns the run's exit status.
int ConvertOpenFiles(ConversionRun& run, const ConverterProfile& profile);

// Closes both files, the output first, and, when no note was converted,
// erases an output that this run created while its name is still that file.
// Failures are fatal.
void CloseFiles(ConversionRun& run);
