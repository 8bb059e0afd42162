// An independent model of what a run makes of a notes file, written from the
// file layout alone (its constants are the format's own): the console lines,
// the exit status and the notes that must come out. Used by the sweeps and the
// fuzz targets as their oracle.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct ConvertedNote {
  std::string title;  // the header's bytes before its first zero (all 257 without one)
  std::string text;   // the stored text before its first zero
};

struct PredictedRun {
  std::string console;  // from after the dialogue to before the closing banner
  int status = 0;
  std::vector<ConvertedNote> notes;  // every note that must be in the output
  bool outputErased = false;         // true when no note was converted
  std::string reason;  // the standard-error line after "PROGRAM: ", with its line end; empty for a complete run
};

PredictedRun PredictConversion(std::string_view fileBytes, std::string_view inputName);

// One note block as the plain writer makes it.
std::string ReferencePlainBlock(std::string_view title, std::string_view text);

// One note block as the wrapping writer makes it, collected in a pending line
// step by step: soft break after a blank from 60 bytes on, cut at 100, a
// carriage return and the byte after it ending a paragraph.
std::string ReferenceWrappedBlock(std::string_view title, std::string_view text);

std::string ReferencePlainOutput(const std::vector<ConvertedNote>& notes);
std::string ReferenceWrappedOutput(const std::vector<ConvertedNote>& notes);

// The readable runs of bytes [from, to) of file as a salvage writes them after
// the mark of skipped bytes: each run of 16 or more bytes of text (32 to 126,
// CR LF as a pair, and the 8-bit bytes eightBitText accepts, when given)
// between "[unverified text from byte X]" and "[unverified text to byte Y]"
// lines, with CR LF line ends.
std::string ReferenceReadableRuns(std::string_view file, std::int64_t from, std::int64_t to,
                                  bool (*eightBitText)(unsigned char) = nullptr);
