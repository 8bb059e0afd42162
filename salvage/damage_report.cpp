/*
 * Turns a damage finding into the words shown to the user. DamageReason picks a phrase by the
 * finding's kind and reads just the fields that kind needs, so the others may hold anything.
 * DamageReportLine and DamageMark wrap that phrase with the note's number, except for skipped
 * bytes, which belong to no note and are named by their range instead.
 */
#include "salvage/damage_report.h"

namespace {

std::string Number(std::int64_t value) { return std::to_string(value); }

// "1 byte", "2 bytes".
std::string Bytes(std::int64_t value) { return Number(value) + (value == 1 ? " byte" : " bytes"); }

// finding.end is one past the last byte, so offset 100 and end 200 give "bytes 100 to 199". An
// empty range would read backwards.
std::string SkippedRange(const DamageFinding& finding) {
  return "bytes " + Number(finding.offset) + " to " + Number(finding.end - 1);
}

}  // namespace

std::string DamageReason(const DamageFinding& finding) {
  switch (finding.kind) {
    case DamageKind::CutInHeader:
      return "cut short inside its header";
    case DamageKind::ExtraBlocksPastEnd:
      return "extra blocks run past the end";
    case DamageKind::CutInText:
      return "cut short inside its text: " + Number(finding.textPresent) + " of " + Bytes(finding.textLength) +
             " present";
    case DamageKind::TextPastEnd:
      return "its text ends " + Bytes(finding.beyondEnd) + " past the end of the file";
    case DamageKind::ExtraBlocksIntoNote:
      return "extra blocks run into the next note";
    case DamageKind::TextIntoNote:
      return "its text runs into the next note: " + Number(finding.textPresent) + " of " +
             Bytes(finding.textLength) + " kept";
    // The unit follows the kept count here, but the declared length in the two cases above that
    // print "of": 1 kept of 0 declared gives "1 byte kept instead of 0".
    case DamageKind::TextShortOfNote:
      return "its text ends before the next note: " + Bytes(finding.textPresent) + " kept instead of " +
             Number(finding.textLength);
    case DamageKind::BlocksMiscounted:
      return "its header says " + Number(finding.blocksDeclared) + " extra blocks, but " + Number(finding.blocksFound) +
             " lie before its text";
    case DamageKind::NoisyTextEnd:
      return "its text ends in bytes that do not read as text";
    case DamageKind::SkippedBytes:
      return "could not be read as notes";
  }
  // Reached just by a value that is none of the enumerators.
  return "";
}

std::string DamageReportLine(const DamageFinding& finding) {
  if (finding.kind == DamageKind::SkippedBytes) return SkippedRange(finding) + " " + DamageReason(finding);
  return "note " + Number(finding.note) + " at offset " + Number(finding.offset) + ": " + DamageReason(finding);
}

std::string DamageMark(const DamageFinding& finding) {
  if (finding.kind == DamageKind::SkippedBytes) return "[skipped " + SkippedRange(finding) + "]";
  return "[damaged note " + Number(finding.note) + ": " + DamageReason(finding) + "]";
}
