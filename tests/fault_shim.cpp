// A preload library that fails chosen system calls on a run's two files.
//
// LMN_FAULT_INPUT, LMN_FAULT_OUTPUT: the names the program opens them by (for
//   a file opened in a directory by descriptor, its name in the directory).
//   LMN_FAULT_REPLACEMENT, when set, names a third file, "replacement": the
//   new file that replaces an existing output.
// LMN_FAULT_PLAN: faults as "FILE.CALL:N:ACTION" separated by commas, FILE being
//   input, output or replacement, CALL one of stat lstat open fstat read write truncate close
//   unlink flock, N the call's occurrence on that file from 1, ACTION an error
//   name (EIO, ENOSPC, EDQUOT, EACCES, EINTR, ENOENT, ENOLCK, EWOULDBLOCK),
//   "eof" (nothing transferred), "pause" (see LMN_FAULT_PAUSE), "quit" (SIGQUIT
//   sent, as Ctrl+\ would, then the call as usual), "interrupt"
//   (SIGINT sent to the process, then the call as usual), or "at-most-K"
//   (at most K bytes transferred). "memory.alloc:SIZE:ENOMEM" fails every
//   allocation of exactly SIZE bytes (malloc, aligned_alloc or an anonymous
//   mapping),
//   "memory.alloc:SIZE:only-N" the Nth only.
// The clock the programs read moves on a second at every reading, so that no
// progress dot is ever held back and the logged console bytes are exact.
// LMN_FAULT_PAUSE: "N,M", two inherited descriptors: at a "pause" the call
//   first writes one byte to N and waits for one from M, then goes on as usual.
// LMN_FAULT_LOG: each call on the two files is appended as
//   "FILE.CALL N CONSOLE MAIN" with CONSOLE the bytes written to standard output
//   so far and MAIN 1 when the call came from the main thread, 0 otherwise.
// LMN_FAULT_NO_THREADS: when set, no thread can be started (EAGAIN).
// LMN_FAULT_THREADS: N, the first N threads are started, later ones refused.
#include <dlfcn.h>
#include <pthread.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" void* __libc_malloc(std::size_t size);
extern "C" void* __libc_memalign(std::size_t alignment, std::size_t size);

namespace {

enum FileKind { InputKind, OutputKind, ReplacementKind, FileKinds };
enum CallKind {
  StatCall, LstatCall, OpenCall, FstatCall, ReadCall, WriteCall, TruncateCall, CloseCall, UnlinkCall, FlockCall,
  CallKinds
};

const char* const FileNames[FileKinds] = {"input", "output", "replacement"};
const char* const CallNames[CallKinds] = {"stat",  "lstat", "open",   "fstat", "read",
                                          "write", "truncate", "close", "unlink", "flock"};

constexpr int MaxFaults = 8;
constexpr int MaxDescriptors = 1024;
constexpr long NoLimit = -1;

struct Fault {
  int file = -1;  // FileKind
  int call = -1;  // CallKind
  long occurrence = 0;
  int error = 0;        // errno to fail with, or 0
  long limit = NoLimit;  // bytes to transfer at most, when error is 0
  bool pause = false;    // wait for the test instead of failing
  bool interrupt = false;  // send SIGINT instead of failing
  bool quit = false;       // send SIGQUIT instead of failing
};

struct ShimState {
  const char* names[FileKinds] = {nullptr, nullptr, nullptr};
  Fault faults[MaxFaults];
  int faultCount = 0;
  long counts[FileKinds][CallKinds] = {};
  signed char descriptors[MaxDescriptors] = {};  // 1 + FileKind per open descriptor, 0 for others
  // Read by calls from other threads too.
  std::atomic<long> consoleBytes = 0;
  bool refuseThreads = false;
  long threadsLeft = -1;  // threads that can still be started; -1: any number
  int log = -1;
  std::size_t allocSize = 0;  // fail allocations of this size; 0: none
  long allocOnly = 0;         // only the one with this number from 1; 0: every one
  long allocCount = 0;
  long clockReadings = 0;
  int pauseNotify = -1;
  int pauseResume = -1;

  int (*realOpen)(const char*, int, ...) = nullptr;
  int (*realOpenat)(int, const char*, int, ...) = nullptr;
  int (*realStat)(const char*, struct stat*) = nullptr;
  int (*realLstat)(const char*, struct stat*) = nullptr;
  int (*realFstat)(int, struct stat*) = nullptr;
  ssize_t (*realPread)(int, void*, std::size_t, off_t) = nullptr;
  ssize_t (*realWrite)(int, const void*, std::size_t) = nullptr;
  int (*realFtruncate)(int, off_t) = nullptr;
  int (*realClose)(int) = nullptr;
  int (*realUnlink)(const char*) = nullptr;
  int (*realPthreadCreate)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) = nullptr;
  int (*realFlock)(int, int) = nullptr;
};

// Constant-initialized, so that no constructor can reset it after the first call.
constinit ShimState shim;

template <typename Function>
void Bind(Function& function, const char* name) {
  function = reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

int ErrorNamed(const char* name, std::size_t length) {
  struct Named {
    const char* name;
    int error;
  };
  static const Named known[] = {{"EIO", EIO}, {"ENOSPC", ENOSPC}, {"EDQUOT", EDQUOT}, {"EACCES", EACCES},
                                {"ENOMEM", ENOMEM}, {"EINTR", EINTR}, {"ENOENT", ENOENT}, {"ENOLCK", ENOLCK},
                                {"EWOULDBLOCK", EWOULDBLOCK}};
  for (const Named& entry : known) {
    if (std::strlen(entry.name) == length && std::strncmp(entry.name, name, length) == 0) return entry.error;
  }
  return 0;
}

int IndexOf(const char* const* names, int count, const char* text, std::size_t length) {
  for (int i = 0; i < count; ++i) {
    if (std::strlen(names[i]) == length && std::strncmp(names[i], text, length) == 0) return i;
  }
  return -1;
}

// Reads one "FILE.CALL:N:ACTION" entry; false when it is malformed.
bool ParseFault(const char* entry, std::size_t length) {
  const char* end = entry + length;
  const char* dot = static_cast<const char*>(std::memchr(entry, '.', length));
  const char* colon = dot ? static_cast<const char*>(std::memchr(dot, ':', static_cast<std::size_t>(end - dot))) : nullptr;
  const char* second = colon ? static_cast<const char*>(std::memchr(colon + 1, ':', static_cast<std::size_t>(end - colon - 1))) : nullptr;
  if (!second) return false;
  const char* action = second + 1;
  const auto actionLength = static_cast<std::size_t>(end - action);
  const long number = std::strtol(colon + 1, nullptr, 10);
  if (std::strncmp(entry, "memory.alloc:", 13) == 0) {
    shim.allocSize = static_cast<std::size_t>(number);
    if (actionLength > 5 && std::strncmp(action, "only-", 5) == 0) shim.allocOnly = std::strtol(action + 5, nullptr, 10);
    return true;
  }
  if (shim.faultCount == MaxFaults) return false;
  Fault fault;
  fault.file = IndexOf(FileNames, FileKinds, entry, static_cast<std::size_t>(dot - entry));
  fault.call = IndexOf(CallNames, CallKinds, dot + 1, static_cast<std::size_t>(colon - dot - 1));
  fault.occurrence = number;
  if (actionLength == 3 && std::strncmp(action, "eof", 3) == 0) {
    fault.limit = 0;
  } else if (actionLength == 5 && std::strncmp(action, "pause", 5) == 0) {
    fault.pause = true;
  } else if (actionLength == 9 && std::strncmp(action, "interrupt", 9) == 0) {
    fault.interrupt = true;
  } else if (actionLength == 4 && std::strncmp(action, "quit", 4) == 0) {
    fault.quit = true;
  } else if (actionLength > 8 && std::strncmp(action, "at-most-", 8) == 0) {
    fault.limit = std::strtol(action + 8, nullptr, 10);
  } else {
    fault.error = ErrorNamed(action, actionLength);
    if (fault.error == 0) return false;
  }
  if (fault.file < 0 || fault.call < 0 || fault.occurrence < 1) return false;
  shim.faults[shim.faultCount++] = fault;
  return true;
}

bool started = false;

// Runs before the first call it intercepts, which can come before constructors.
void StartShim() {
  if (started) return;
  started = true;
  Bind(shim.realOpen, "open");
  Bind(shim.realOpenat, "openat");
  Bind(shim.realStat, "stat");
  Bind(shim.realLstat, "lstat");
  Bind(shim.realFstat, "fstat");
  Bind(shim.realPread, "pread");
  Bind(shim.realWrite, "write");
  Bind(shim.realFtruncate, "ftruncate");
  Bind(shim.realClose, "close");
  Bind(shim.realUnlink, "unlink");
  Bind(shim.realPthreadCreate, "pthread_create");
  shim.refuseThreads = std::getenv("LMN_FAULT_NO_THREADS") != nullptr;
  if (const char* threads = std::getenv("LMN_FAULT_THREADS")) shim.threadsLeft = std::strtol(threads, nullptr, 10);
  Bind(shim.realFlock, "flock");
  shim.names[InputKind] = std::getenv("LMN_FAULT_INPUT");
  shim.names[OutputKind] = std::getenv("LMN_FAULT_OUTPUT");
  shim.names[ReplacementKind] = std::getenv("LMN_FAULT_REPLACEMENT");
  if (const char* log = std::getenv("LMN_FAULT_LOG")) {
    shim.log = shim.realOpen(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  }
  if (const char* pause = std::getenv("LMN_FAULT_PAUSE")) {
    char* comma = nullptr;
    shim.pauseNotify = static_cast<int>(std::strtol(pause, &comma, 10));
    if (comma && *comma == ',') shim.pauseResume = static_cast<int>(std::strtol(comma + 1, nullptr, 10));
  }
  const char* plan = std::getenv("LMN_FAULT_PLAN");
  while (plan && *plan) {
    const char* comma = std::strchr(plan, ',');
    const std::size_t length = comma ? static_cast<std::size_t>(comma - plan) : std::strlen(plan);
    if (!ParseFault(plan, length)) {
      static const char message[] = "fault shim: malformed LMN_FAULT_PLAN\n";
      shim.realWrite(STDERR_FILENO, message, sizeof message - 1);
      _exit(126);
    }
    plan = comma ? comma + 1 : nullptr;
  }
}

__attribute__((constructor)) void StartAtLoad() { StartShim(); }

int FileNamed(const char* name) {
  for (int file = 0; file < FileKinds; ++file) {
    if (shim.names[file] && name && std::strcmp(shim.names[file], name) == 0) return file;
  }
  return -1;
}

int FileOn(int descriptor) {
  return descriptor >= 0 && descriptor < MaxDescriptors ? shim.descriptors[descriptor] - 1 : -1;
}

// Counts the call, logs it, and returns the fault planned for it, if any.
const Fault* Reached(int file, int call) {
  if (file < 0) return nullptr;
  const long occurrence = ++shim.counts[file][call];
  if (shim.log >= 0) {
    char line[96];
    const int length = std::snprintf(line, sizeof line, "%s.%s %ld %ld %d\n", FileNames[file], CallNames[call],
                                     occurrence, shim.consoleBytes.load(), gettid() == getpid() ? 1 : 0);
    if (length > 0) shim.realWrite(shim.log, line, static_cast<std::size_t>(length));
  }
  for (int i = 0; i < shim.faultCount; ++i) {
    const Fault& fault = shim.faults[i];
    if (fault.file != file || fault.call != call || fault.occurrence != occurrence) continue;
    if (fault.interrupt || fault.quit) {
      kill(getpid(), fault.quit ? SIGQUIT : SIGINT);
      return nullptr;
    }
    if (!fault.pause) return &fault;
    // Tells the test that the call is reached, and waits until it says go on.
    char signal = 'p';
    if (shim.realWrite(shim.pauseNotify, &signal, 1) == 1) {
      while (read(shim.pauseResume, &signal, 1) < 0 && errno == EINTR) {
      }
    }
    return nullptr;
  }
  return nullptr;
}

int Fail(int error) {
  errno = error;
  return -1;
}

std::size_t Limited(const Fault* fault, std::size_t count) {
  return fault && fault->limit != NoLimit && static_cast<std::size_t>(fault->limit) < count
             ? static_cast<std::size_t>(fault->limit)
             : count;
}

// True when an allocation of size is to fail, with errno set.
bool AllocationFails(std::size_t size) {
  if (shim.allocSize == 0 || size != shim.allocSize || (shim.allocOnly != 0 && ++shim.allocCount != shim.allocOnly)) {
    return false;
  }
  errno = ENOMEM;
  return true;
}

// An open of name, counted and perhaps failed; opening makes the real call.
template <typename Opening>
int Opened(const char* name, Opening opening) {
  const int file = FileNamed(name);
  const Fault* fault = Reached(file, OpenCall);
  if (fault && fault->error) return Fail(fault->error);
  const int descriptor = opening();
  if (descriptor >= 0 && descriptor < MaxDescriptors) shim.descriptors[descriptor] = static_cast<signed char>(file + 1);
  return descriptor;
}

}  // namespace

extern "C" {

int open(const char* name, int flags, ...) {
  StartShim();
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = (flags & O_CREAT) ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
  va_end(arguments);
  return Opened(name, [&] { return shim.realOpen(name, flags, mode); });
}

int openat(int directory, const char* name, int flags, ...) {
  StartShim();
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = (flags & O_CREAT) ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
  va_end(arguments);
  return Opened(name, [&] { return shim.realOpenat(directory, name, flags, mode); });
}

int stat(const char* name, struct stat* status) noexcept {
  StartShim();
  const Fault* fault = Reached(FileNamed(name), StatCall);
  if (fault && fault->error) return Fail(fault->error);
  return shim.realStat(name, status);
}

int lstat(const char* name, struct stat* status) noexcept {
  StartShim();
  const Fault* fault = Reached(FileNamed(name), LstatCall);
  if (fault && fault->error) return Fail(fault->error);
  return shim.realLstat(name, status);
}

int fstat(int descriptor, struct stat* status) noexcept {
  StartShim();
  const Fault* fault = Reached(FileOn(descriptor), FstatCall);
  if (fault && fault->error) return Fail(fault->error);
  return shim.realFstat(descriptor, status);
}

ssize_t pread(int descriptor, void* destination, std::size_t count, off_t offset) {
  StartShim();
  const Fault* fault = Reached(FileOn(descriptor), ReadCall);
  if (fault && fault->error) return Fail(fault->error);
  const std::size_t allowed = Limited(fault, count);
  if (allowed == 0 && count > 0) return 0;
  return shim.realPread(descriptor, destination, allowed, offset);
}

ssize_t write(int descriptor, const void* bytes, std::size_t count) {
  StartShim();
  const Fault* fault = Reached(FileOn(descriptor), WriteCall);
  if (fault && fault->error) return Fail(fault->error);
  const std::size_t allowed = Limited(fault, count);
  if (allowed == 0 && count > 0) return 0;
  const ssize_t written = shim.realWrite(descriptor, bytes, allowed);
  if (descriptor == STDOUT_FILENO && written > 0) shim.consoleBytes += written;
  return written;
}

int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*), void* argument) {
  StartShim();
  if (shim.refuseThreads || shim.threadsLeft == 0) return EAGAIN;
  if (shim.threadsLeft > 0) shim.threadsLeft -= 1;
  return shim.realPthreadCreate(thread, attributes, start, argument);
}

int ftruncate(int descriptor, off_t length) noexcept {
  StartShim();
  const Fault* fault = Reached(FileOn(descriptor), TruncateCall);
  if (fault && fault->error) return Fail(fault->error);
  return shim.realFtruncate(descriptor, length);
}

int close(int descriptor) {
  StartShim();
  const Fault* fault = Reached(FileOn(descriptor), CloseCall);
  if (descriptor >= 0 && descriptor < MaxDescriptors) shim.descriptors[descriptor] = 0;
  const int result = shim.realClose(descriptor);
  // The descriptor is gone either way, as with a close that reports an error.
  if (fault && fault->error) return Fail(fault->error);
  return result;
}

int unlink(const char* name) noexcept {
  StartShim();
  const Fault* fault = Reached(FileNamed(name), UnlinkCall);
  if (fault && fault->error) return Fail(fault->error);
  return shim.realUnlink(name);
}

int flock(int descriptor, int operation) noexcept {
  StartShim();
  const Fault* fault = Reached(FileOn(descriptor), FlockCall);
  if (fault && fault->error) return Fail(fault->error);
  return shim.realFlock(descriptor, operation);
}

void* malloc(std::size_t size) noexcept {
  if (AllocationFails(size)) return nullptr;
  return __libc_malloc(size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
  if (AllocationFails(size)) return nullptr;
  return __libc_memalign(alignment, size);
}

// The system call made directly: the mapping of memory comes before the
// shim could look up the next definition.
void* mmap(void* address, std::size_t length, int protection, int flags, int descriptor, off_t offset) noexcept {
  if ((flags & MAP_ANONYMOUS) != 0 && AllocationFails(length)) return MAP_FAILED;
  return reinterpret_cast<void*>(syscall(SYS_mmap, address, length, protection, flags, descriptor, offset));
}

int clock_gettime(clockid_t, struct timespec* now) noexcept {
  now->tv_sec = ++shim.clockReadings;
  now->tv_nsec = 0;
  return 0;
}

}  // extern "C"
