// What the reader and the writer thread share: how a thread of the run's own
// is started, and the wait on the semaphores that hand work to it and back.
#pragma once

#include <semaphore.h>

// Starts a detached thread running body, with a stack of a few pages (which
// count towards the run's memory once touched) and every signal blocked, so
// that interrupts are handled on the main thread only. False when it cannot
// be started.
bool StartHelperThread(void* (*body)(void*));

// Waits on semaphore, again after each wait an interrupt cut short.
void WaitOn(sem_t& semaphore);
