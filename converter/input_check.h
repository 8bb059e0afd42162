// The start of every walk of an open input: the walk begins, reading the file
// header, and the input is refused when it is no notes file of a version the
// programs convert, or its header cannot be read.
#pragma once

#include "converter/run.h"
#include "notesfile/note_walk.h"
#include "salvage/salvage_walk.h"

// What the walks of run read: run.source, or the open input.
ByteReader RunSource(ConversionRun& run);

// Once salvage follows a chain trusted to the end, it reads the rest of the
// file once, in order, as the plain walk does: from there a large input
// (ReadAheadThreadMinimum bytes or more) is read ahead by the reader thread,
// when run.readsTrustedChainAhead. Before that the walk may come back over
// what it read (the chain's check, the search after damage), and chunks read
// ahead would be let go and read again.
void ReadTrustedChainAhead(ConversionRun& run, const Salvage& salvage);

// Begins walk over run's open input (readsTexts as the walk asks). Returns
// ExitConverted with the walk at its first note, or else sets the run's
// reason, shows the console's message when showMessages, and returns
// ExitInputRejected. A read that fails at the signature is fatal.
int BeginInputWalk(ConversionRun& run, bool showMessages, NoteWalk& walk);

// When the accepted input holds no note, says so on the console: true.
bool ShowWhenEmpty(ConversionRun& run, NoteWalk& walk);

// The reason for a walk that stopped at a read that failed or came up short:
// "reading note 3: Input/output error", "cut short in note 3 at byte 1234".
void SetWalkReason(ConversionRun& run, const NoteWalk& walk);
