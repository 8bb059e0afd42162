// Converting a damaged input: every note that can be found is written; the
// damaged ones and the bytes skipped are marked in the output and reported.
#pragma once

#include <string_view>

#include "converter/conversion_run.h"
#include "salvage/damage_report.h"
#include "salvage/salvage_walk.h"

// Receives one finding of the damage report.
using ReportFindingOperation = void (*)(const DamageFinding& finding);

// Salvages the notes of the open input (a notes file of a version the
// programs convert) into the output with profile's writer: one dot per note
// found, "[damaged note N: reason]" before a damaged note, "[skipped bytes X
// to Y]" in place of bytes in which no note was found, and each finding
// handed to report as it is met. Counts the notes written in run.noteCount.
SalvageTotals SalvageNotes(ConversionRun& run, const ConverterProfile& profile, ReportFindingOperation report);
