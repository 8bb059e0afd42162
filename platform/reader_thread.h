// The reader thread: reads of the input made ahead of the walk by a thread of
// its own, so that the kernel's copy of the next piece of the file runs while
// the walk works through the piece before it.
//
// The input (input_file) hands over a read into memory it owns and goes on
// with bytes it holds already; the memory belongs to the reader from the
// hand-over to the collection, and the input does not touch it in between.
// Reads are made one after another in the order handed over and collected in
// that order; a collection waits for its read and returns how it ended: done,
// short (the file ended first: what arrived is counted) or failed (the
// system's error number). A failed or short read is only handed over: the
// input decides what it means when it needs those bytes, as it would had it
// read them itself then. There is one reader per process, started by
// StartReaderThread, with every signal blocked, so that interrupts reach the
// main thread only (a child forked from the process starts its own); a fatal end or an interrupt ends the process under it
// (nothing is destroyed at the end, so a read under way writes into memory
// that is still there). Without the thread (or before the input asks for it)
// a read handed over is made at its collection, by the caller: exactly when,
// and in the order in which, the input needs its bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/result.h"

// The most reads handed over and not yet collected.
inline constexpr std::size_t MostReadsHandedOver = 4;

// Reads count bytes at offset into bytes until they all arrived or the file
// ended; delivered is what arrived: done, short or failed.
Status ReadAllAt(int descriptor, unsigned char* bytes, std::size_t count, std::int64_t offset, std::size_t& delivered);

// Starts the reader thread unless it runs already: true when it runs, false
// when no thread can be started (reads are then made at their collection).
bool StartReaderThread();

// Hands over a read of count bytes at offset into bytes; ahead: by the reader
// thread, now (once it was started), else at the collection. At most
// MostReadsHandedOver reads are handed over and not collected.
void HandOverRead(int descriptor, unsigned char* bytes, std::size_t count, std::int64_t offset, bool ahead);

// How many reads handed over have not been collected.
std::size_t ReadsHandedOver();

// Waits for the oldest read handed over and not collected (making it first
// when it was not handed to the thread) and returns how it ended, with the
// bytes that arrived in delivered; done with nothing when there is none.
Status CollectRead(std::size_t& delivered);

// Lets go of every read handed over and not collected: those with the thread
// are waited for, the others are never made. Afterwards the memory they were
// given is the caller's again.
void DropHandedOverReads();
