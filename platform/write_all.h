// Whole writes to a descriptor, as every output of the run makes them.
#pragma once

#include <cstddef>

#include "platform/result.h"

// Writes all of bytes to the descriptor, carrying on after partial and
// interrupted writes; a write that moves nothing or finds the disk full is short.
IoResult WriteAllBytes(int descriptor, const char* bytes, std::size_t count);

// A failed write or close: a full disk, or a file grown to its size limit,
// counts as short, its error kept.
IoResult WriteFailure(int error);
