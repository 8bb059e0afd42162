// Whole writes to a descriptor, as every output of the run makes them.
#pragma once

#include <cstddef>

#include "platform/result.h"

// Writes all of bytes to the descriptor, carrying on after partial and
// interrupted writes: a write that moves nothing or finds the disk full
// (FailedWriteStatus) is short.
Status WriteAllBytes(int descriptor, const char* bytes, std::size_t count);
