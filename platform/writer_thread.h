// The writer thread: writes of whole output buffers, made by a thread of their
// own so that the kernel's copy of one buffer runs while the next is filled.
//
// The output (output_file) hands over a full buffer and goes on filling
// another; it collects the write, and so learns how it ended, before it fills
// that buffer again. Writes are made one after another in the order handed
// over, to whichever descriptor each names. There is one writer per process,
// started at the first hand-over; when no thread can be started, each write
// is made at once by the caller and its outcome kept for the collection. A
// fatal end waits for the writes under way, so that it leaves the output as a
// run without the thread would.
#pragma once

#include <cstddef>

#include "platform/result.h"

// The most writes handed over and not yet collected.
inline constexpr std::size_t MostWritesHandedOver = 4;

// Hands bytes over to be written to the descriptor by the writer thread, which
// is started at the first call; the writes are made in the order handed over.
// The bytes must stay untouched until the write is made (AwaitWriteMade) or
// collected; at most
// MostWritesHandedOver writes are handed over and not collected. Once a write
// has failed, those handed over after it are not made. When no thread can be
// started, the write is made here and now, its result kept for the collection.
void HandOverWrite(int descriptor, const char* bytes, std::size_t count);

// How many writes handed over have not been collected.
std::size_t WritesHandedOver();

// Waits for the oldest write handed over and not collected to be done and
// returns how it ended; done when there is none.
Status CollectWrite();

// Waits until the writes handed over and not collected, from the oldest to
// the one at index (0: the oldest), have been made, so that their bytes can be
// used again; how they ended stays for their collection, which then does not
// wait. There must be more than index of them.
void AwaitWriteMade(std::size_t index);

// Waits until the writes handed over, if any, are done and ignores how they ended,
// so that a fatal end leaves the output as a run without the writer thread
// would. Registered with the fatal report at the first hand-over.
void AwaitHandedOverWrites();
