/*
 * Starts a detached thread by masking signals in the caller around its creation, and retries
 * semaphore waits that a signal handler interrupts.
 */
#include "platform/helper_thread.h"

#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <cstddef>

namespace {

// The threads need a few pages of stack; the sanitizers' bookkeeping more.
#ifdef LMN_SANITIZE
constexpr std::size_t HelperStackSize = 1024 * 1024;
#else
constexpr std::size_t HelperStackSize = 64 * 1024;
#endif

}  // namespace

bool StartHelperThread(void* (*body)(void*)) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  bool started = pthread_attr_setstacksize(&attributes, HelperStackSize) == 0 &&
                 pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED) == 0;
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  // A new thread inherits its creator's mask: blocked only inside body, a signal could still reach
  // it first.
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  pthread_t thread;
  started = started && pthread_create(&thread, &attributes, body, nullptr) == 0;
  // Reached on failure too, so the caller always gets its own mask back.
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  pthread_attr_destroy(&attributes);
  return started;
}

void WaitOn(sem_t& semaphore) {
  // An interrupted sem_wait has not lowered the count, so the retry takes it only once.
  while (sem_wait(&semaphore) != 0 && errno == EINTR) {
  }
}
