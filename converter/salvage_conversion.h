// Converting a damaged input (--salvage): every note that can be found is
// written; the damaged ones and the bytes skipped are marked in the output
// and reported on standard error.
#pragma once

#include "converter/run.h"
#include "converter/note_sink.h"

// Validates the open input and salvages its notes into sink: a dot per note
// found (unless quiet), "[damaged note N: reason]" before a damaged note,
// "[skipped bytes X to Y]" in place of bytes in which no note was found (in
// the output only), and each finding on standard error as "PROGRAM: INPUT: "
// and its report line. Shows the summary with one more line, "W of them whole
// and D damaged; K bytes could not be read as notes." Returns ExitConverted
// when nothing was damaged or skipped, ExitInputRejected otherwise, and
// ExitRunFailed for a stream or when the export could not create a note's file.
int SalvageInput(ConversionRun& run, NoteSink& sink);
