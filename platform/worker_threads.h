// Worker threads: jobs handed over are run by a few threads of the run's own,
// so that work on pieces independent of each other runs beside the main
// thread, and collected in the order handed over.
//
// A job belongs to the workers from its hand-over to its collection; the
// caller does not touch what it works on in between, and after the collection
// sees everything the job wrote. The threads are started once per process,
// with every signal blocked (a child forked from the process starts its own);
// a fatal end or an interrupt ends the process under them, which destroys
// nothing, so a job under way works on memory that is still there.
#pragma once

#include <cstddef>

// The most jobs handed over and not yet collected.
inline constexpr std::size_t MostJobsHandedOver = 8;

// Runs one job on a worker thread.
using JobOperation = void (*)(void* job);

// Starts worker threads up to count (at most MostJobsHandedOver) unless as
// many run already; returns how many run, 0 when none can be started.
std::size_t StartWorkerThreads(std::size_t count);

// Hands job over to the worker threads, which must have been started; at
// most MostJobsHandedOver jobs are handed over and not collected.
void HandOverJob(JobOperation run, void* job);

// How many jobs handed over have not been collected.
std::size_t JobsHandedOver();

// Waits for the oldest job handed over and not collected to be done; none: returns at once.
void CollectJob();
