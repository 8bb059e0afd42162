// A file whose own header is damaged: its signature or version overwritten,
// its first sector zeroed. The notes after byte 21 do not depend on those
// bytes, so a rescue, a listing or a check looks for them there.
#pragma once

#include <string>

#include "platform/byte_reader.h"

// True when source's header is no notes file's of a version the programs
// convert (no signature, or another version), and notes with evidence follow
// its 21 bytes: the chain from byte 21 runs to the end of the file
// (ArchiveChainReachesEnd), or a note with evidence starts at byte 21 or
// after it (FindNextNote). A file of fewer bytes than the file header and
// one note header holds none.
bool NotesFollowDamagedHeader(const ByteReader& source);

// The report line of such a header: "bytes 0 to 20, the file header, are
// damaged: notes were looked for from byte 21".
std::string DamagedHeaderReportLine();
