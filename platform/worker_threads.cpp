#include "platform/worker_threads.h"

#include <pthread.h>
#include <semaphore.h>

#include <atomic>

#include "platform/helper_thread.h"

namespace {

struct HandedJob {
  JobOperation run = nullptr;
  void* job = nullptr;
  sem_t done;
};

// The workers of the process and the jobs handed to them, a ring in the order
// handed over. A worker let through a wait on handed takes the next job
// (taken counts them), which is its from then to its post of done. The job it
// takes may be one whose post let another worker through: the count is taken
// with acquire and release, so that it sees the job as handed over all the same.
struct WorkerPool {
  std::size_t started = 0;
  bool ready = false;  // the semaphores are set up
  sem_t handed;
  std::atomic<std::size_t> taken{0};
  HandedJob jobs[MostJobsHandedOver];
  std::size_t oldest = 0;  // the next to be collected
  std::size_t count = 0;   // handed over and not collected
};

WorkerPool pool;

// Waits on semaphore, first looking at it again and again for a while (some
// tens of microseconds): a job takes about as long as a sleeping thread takes
// to wake. With batches of 48 KiB of notes (converter/notes_aside.h), lmnwrap
// took 63.8 ms on the 256 MiB bench archive against 107.9 ms waiting at once.
constexpr int LooksBeforeWaiting = 2000;
void AwaitPost(sem_t& semaphore) {
  for (int i = 0; i < LooksBeforeWaiting; ++i) {
    if (sem_trywait(&semaphore) == 0) return;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  WaitOn(semaphore);
}

void* RunHandedOverJobs(void*) {
  for (;;) {
    AwaitPost(pool.handed);
    HandedJob& handed = pool.jobs[pool.taken.fetch_add(1, std::memory_order_acq_rel) % MostJobsHandedOver];
    handed.run(handed.job);
    sem_post(&handed.done);
  }
  return nullptr;
}

// A child forked from the process has no worker threads: it starts its own
// when it needs them, with no job handed over.
void ForgetWorkersInChild() {
  pool.started = 0;
  pool.ready = false;
  pool.taken.store(0, std::memory_order_relaxed);
  pool.oldest = 0;
  pool.count = 0;
}

bool PreparePool() {
  if (pool.ready) return true;
  static bool forkHandled = false;
  if (!forkHandled) forkHandled = pthread_atfork(nullptr, nullptr, ForgetWorkersInChild) == 0;
  if (!forkHandled || sem_init(&pool.handed, 0, 0) != 0) return false;
  for (HandedJob& job : pool.jobs) {
    if (sem_init(&job.done, 0, 0) != 0) return false;
  }
  pool.ready = true;
  return true;
}

}  // namespace

std::size_t StartWorkerThreads(std::size_t count) {
  if (count > MostJobsHandedOver) count = MostJobsHandedOver;
  if (pool.started >= count || !PreparePool()) return pool.started;
  while (pool.started < count && StartHelperThread(RunHandedOverJobs)) pool.started += 1;
  return pool.started;
}

void HandOverJob(JobOperation run, void* job) {
  HandedJob& handed = pool.jobs[(pool.oldest + pool.count) % MostJobsHandedOver];
  pool.count += 1;
  handed.run = run;
  handed.job = job;
  sem_post(&pool.handed);
}

std::size_t JobsHandedOver() { return pool.count; }

void CollectJob() {
  if (pool.count == 0) return;
  HandedJob& handed = pool.jobs[pool.oldest];
  pool.oldest = (pool.oldest + 1) % MostJobsHandedOver;
  pool.count -= 1;
  AwaitPost(handed.done);
}
