// Converting a damaged input (--salvage): every note that can be found is
// written; the damaged ones and the bytes skipped are marked in the output
// and reported on standard error.
#pragma once

#include "converter/conversion_run.h"
#include "salvage/salvage_walk.h"

// Salvages the notes of the open input (a notes file of a version the
// programs convert) with profile's writer, into the output or the export: a
// dot per note found (unless quiet), "[damaged note N: reason]" before a
// damaged note, "[skipped bytes X to Y]" in place of bytes in which no note
// was found (in the output only), and each finding on standard error as
// "PROGRAM: INPUT: " and its report line. Counts the notes written in
// run.noteCount and sets totals; failed when the export could not create a
// note's file.
Status SalvageNotes(ConversionRun& run, const ConverterProfile& profile, SalvageTotals& totals);

// As ConvertInput, salvaging: validates the input, salvages its notes and
// shows the summary with one more line, "W of them whole and D damaged; K
// bytes could not be read as notes." Returns ExitConverted when nothing was
// damaged or skipped, ExitInputRejected otherwise.
int SalvageInput(ConversionRun& run, const ConverterProfile& profile);
