// Writes of whole output buffers, handed over to a thread of their own so that
// the kernel's copy of one buffer runs while the next is being filled.
#pragma once

#include <cstddef>

#include "platform/files.h"

// Writes all of bytes to the descriptor, carrying on after partial and
// interrupted writes; a write that moves nothing or finds the disk full is short.
IoResult WriteAllBytes(int descriptor, const char* bytes, std::size_t count);

// A failed write or close: a full disk, or a file grown to its size limit,
// counts as short, its error kept.
IoResult WriteFailure(int error);

// The most writes handed over and not yet collected.
inline constexpr std::size_t MostWritesHandedOver = 4;

// Hands bytes over to be written to the descriptor by the writer thread, which
// is started at the first call; the writes are made in the order handed over.
// The bytes must stay untouched until the write is collected; at most
// MostWritesHandedOver writes are handed over and not collected. Once a write
// has failed, those handed over after it are not made. When no thread can be
// started, the write is made here and now, its result kept for the collection.
void HandOverWrite(int descriptor, const char* bytes, std::size_t count);

// How many writes handed over have not been collected.
std::size_t WritesHandedOver();

// Waits for the oldest write handed over and not collected to be done and
// returns how it ended; complete when there is none.
IoResult CollectWrite();
