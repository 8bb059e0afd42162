// Writes of whole output buffers, handed over to a thread of their own so that
// the kernel's copy of one buffer runs while the next is being filled.
#pragma once

#include <cstddef>

#include "platform/files.h"

// Writes all of bytes to the descriptor, carrying on after partial and
// interrupted writes; a write that moves nothing or finds the disk full is short.
IoResult WriteAllBytes(int descriptor, const char* bytes, std::size_t count);

// A failed write or close: a full disk counts as short.
IoResult WriteFailure(int error);

// Hands bytes over to be written to the descriptor by the writer thread, which
// is started at the first call. The bytes must stay untouched until the write
// is collected; at most one write is handed over at a time. When no thread can
// be started, the write is made here and now, its result kept for the collection.
void HandOverWrite(int descriptor, const char* bytes, std::size_t count);

// True while a write handed over has not been collected.
bool WriteHandedOver();

// Waits for the write handed over to be done and returns how it ended;
// complete when there is none.
IoResult CollectWrite();
