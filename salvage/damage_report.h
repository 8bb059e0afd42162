// What was found wrong in a notes file, and the words the programs use for it.
#pragma once

#include <string>

#include "notesfile/damage_finding.h"

// "cut short inside its text: 1200 of 4000 bytes present", and so on.
std::string DamageReason(const DamageFinding& finding);

// One line of the damage report: "note 7 at offset 12345: " and the reason,
// or "bytes 100 to 199 could not be read as notes" (the last byte included).
std::string DamageReportLine(const DamageFinding& finding);

// The line that stands in the output before a damaged note, "[damaged note 7:
// reason]", or in place of skipped bytes, "[skipped bytes 100 to 199]".
std::string DamageMark(const DamageFinding& finding);
