// The open input file as a byte reader for the walks, read through its
// read-ahead, so that a walk's views cost no copy.
#pragma once

#include "platform/byte_reader.h"
#include "platform/input_file.h"

// A reader over file from its start; its size is asked once here (-1 for a
// stream). A failed size query is fatal, as everywhere else. A regular file
// of ReadAheadThreadMinimum bytes or more is read ahead from here on when the
// run asked for it (readAheadWhenLarge).
ByteReader InputFileReader(InputFile& file);
