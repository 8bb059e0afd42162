// The input file as a byte source for the walks, read through its read-ahead.
#pragma once

#include "platform/input_file.h"
#include "salvage/byte_source.h"

// A source over file as it is now (its size asked once). A failed or short
// read is fatal.
ByteSource InputFileByteSource(InputFile& file);
