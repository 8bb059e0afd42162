// What a run tells of how it went: the reason it did not convert completely,
// on standard error, and the counts of the summary on the console.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "converter/run.h"

// Sets run's reason to "name: why" (name escaped as for standard error);
// onlyRepeats when the console's message already says all of it.
void SetReason(ConversionRun& run, std::string_view name, std::string_view why, bool onlyRepeats);

// Writes run's reason, if it has one, as "PROGRAM: NAME: reason" on standard error.
void WriteReason(const ConversionRun& run);

// A console line of before, the name as the console shows names, and after.
void ShowAboutInput(std::string_view before, const std::string& name, std::string_view after);

// The summary after the dots: an empty line and "N notes were converted."
void ShowConvertedCount(std::uint32_t notes);

// Shows and sets the reason for a note's file the export could not create.
void ShowExportFailure(ConversionRun& run, const NoteExport& exported, Status exporting);
