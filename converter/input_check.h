// The start of every walk of an open input: the walk begins, reading the file
// header, and the input is refused when it is no notes file of a version the
// programs convert, or its header cannot be read.
#pragma once

#include "converter/run.h"
#include "notesfile/note_walk.h"
#include "salvage/salvage_walk.h"

// What the walks of run read: run.source, or the open input.
ByteReader RunSource(ConversionRun& run);

// From the salvage walk's start, when run.readsTrustedChainAhead, a large
// input (ReadAheadThreadMinimum bytes or more) is read ahead by the reader
// thread while the walk reads forward (the chain from the first note checked
// ahead of it: ReadInputAheadWhileForward), up to where it first comes back
// (a short notes' chain checked to its end, the search after damage).
void ReadSalvageWalkAhead(ConversionRun& run);

// Called after each item of the salvage walk. A damaged note or skipped bytes
// have the input read at need (the search after damage goes back and forth,
// and the chain checked from a note after it reads headers alone). Once the
// walk follows a chain trusted to the end, it reads the rest of the file once,
// in order, as the plain walk does: from there a large input is read ahead
// again, for good.
void ReadTrustedChainAhead(ConversionRun& run, const Salvage& salvage, const SalvageItem& item);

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
