/*
 * Starts programs as child processes, feeds them input, collects what they write and reports how
 * they ended. A run on pipes is one call: RunProgram builds the argument vector, starts the child
 * through Spawn or ForkUnprivileged, serves the three pipes together and then reaps it. A run on a
 * terminal is a sequence that shares a PtySession: StartOnPty fills it, ReadUntil and SendKeys
 * take turns on it, and WaitForExit comes last because it reaps the child. ProcessesIn and RunIn
 * look up processes that are still running through /proc.
 */
#include "testkit/test_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

constexpr uid_t NobodyId = 65534;

// The wrapper's words, then the program and its arguments.
std::vector<char*> ArgumentVector(const std::vector<std::string>& wrapper, const std::string& program,
                                  const std::vector<std::string>& arguments) {
  // The pointers lead into the caller's strings, which must stay alive and unchanged until the
  // child has started. With a wrapper of "w -q" the vector is w, -q, program, arguments, null, so
  // argv[0] is then the wrapper.
  std::vector<char*> argv;
  for (const std::string& word : wrapper) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// Gives the exit status, or -1 with the signal's number in signal. A normal exit leaves signal as
// the caller set it.
int WaitStatus(pid_t pid, int& signal) {
  int status = 0;
  // A signal handled by this process can interrupt the wait; without the retry the child would
  // stay unreaped and status would say nothing about it.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return -1;
}

// The child's environment: ours, with the entries of options replacing or adding.
std::vector<char*> ChildEnvironment(const RunOptions& options) {
  std::vector<char*> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view current(*entry);
    bool replaced = false;
    for (const std::string& added : options.environment) {
      const std::size_t equals = added.find('=');
      // Compares the name together with its equals sign, so every added entry needs one. For
      // "HOME=/x" the first 5 characters must be "HOME=", which leaves "HOMEPAGE=y" in place.
      replaced = replaced || current.substr(0, equals + 1) == std::string_view(added).substr(0, equals + 1);
    }
    if (!replaced) entries.push_back(*entry);
  }
  for (const std::string& added : options.environment) entries.push_back(const_cast<char*>(added.c_str()));
  entries.push_back(nullptr);
  return entries;
}

// Starts the child without copying our address space (which a sanitizer makes
// large), its standard streams on the pipes.
pid_t Spawn(std::vector<char*>& argv, const int in[2], const int out[2], const int err[2],
            const RunOptions& options) {
  // The child carries these actions out in the order they are added here, so the order of the
  // calls below matters.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  // The child must not keep the pipe ends under their first numbers: holding in[1] itself, it
  // would never see the end of its own standard input.
  for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) posix_spawn_file_actions_addclose(&actions, fd);
  // Comes before the files are opened, so relative names of the output and input files are looked
  // up in this directory.
  if (!options.directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.directory.c_str());
  // Has to follow the dup2 actions, which would open these streams again.
  for (int fd : options.closedStreams) posix_spawn_file_actions_addclose(&actions, fd);
  if (!options.outputFile.empty()) {
    // There is no O_CREAT or O_TRUNC, so the file must exist already and its old bytes stay until
    // they are overwritten.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, options.outputFile.c_str(), O_WRONLY, 0);
  }
  // Must follow the opening of the output file; earlier, standard error would still go to the pipe
  // of standard output.
  if (options.errorWithOutput) posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  if (!options.inputFile.empty()) {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, options.inputFile.c_str(), O_RDONLY, 0);
  }
  std::vector<char*> environment = ChildEnvironment(options);
  pid_t pid = -1;
  const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environment.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns its error number, while KitFailure reads errno.
  if (failed != 0) errno = failed;
  return failed ? -1 : pid;
}

// As Spawn, but the child drops root for nobody first.
pid_t ForkUnprivileged(std::vector<char*>& argv, const int in[2], const int out[2], const int err[2],
                       const RunOptions& options) {
  // Made before the fork, so that the child need not allocate memory for it.
  std::vector<char*> environment = ChildEnvironment(options);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    // A step that fails in the child ends it with status 127, which the test sees as the exit
    // status. _exit keeps the child from running the test's exit handlers or writing out its
    // copied stream buffers.
    if (!options.directory.empty() && chdir(options.directory.c_str()) != 0) _exit(127);
    for (int fd : options.closedStreams) close(fd);
    if (!options.outputFile.empty()) {
      const int output = open(options.outputFile.c_str(), O_WRONLY);
      if (output < 0 || dup2(output, STDOUT_FILENO) < 0) _exit(127);
      close(output);
    }
    if (options.errorWithOutput && dup2(STDOUT_FILENO, STDERR_FILENO) < 0) _exit(127);
    if (!options.inputFile.empty()) {
      const int input = open(options.inputFile.c_str(), O_RDONLY);
      if (input < 0 || dup2(input, STDIN_FILENO) < 0) _exit(127);
      close(input);
    }
    // Comes after the directory and the files have been reached with root's rights. The group goes
    // first, because once the user is nobody the process may no longer change its group.
    if (setgid(NobodyId) != 0 || setuid(NobodyId) != 0) _exit(127);
    execvpe(argv[0], argv.data(), environment.data());
    _exit(127);
  }
  return pid;
}

}  // namespace

RunOptions InDirectory(const std::string& directory, const std::string& typed) {
  RunOptions options;
  options.directory = directory;
  options.input = typed;
  return options;
}

// Ends the test process when the test kit itself cannot go on, saying which
// call failed and why, so that such an abort is never a silent one.
namespace {

// Reads errno, so call it directly after the call that failed, before anything else can change it.
[[noreturn]] void KitFailure(const char* call) {
  std::fprintf(stderr, "test kit: %s failed: %s\n", call, std::strerror(errno));
  std::abort();
}

}  // namespace

std::vector<std::string> TestWrapper() {
  std::vector<std::string> words;
  std::istringstream wrapper(std::getenv("LMN_TEST_WRAPPER") ? std::getenv("LMN_TEST_WRAPPER") : "");
  // Splits at white space only and knows no quotes, so a path with a blank in it becomes two
  // words. Unset or empty gives no words, and the program is then started directly.
  for (std::string word; wrapper >> word;) words.push_back(word);
  return words;
}

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/lmn-test-XXXXXX";
  // mkdtemp writes the chosen name over the six X characters in place and creates the directory
  // with access for its owner only. A child run as nobody therefore cannot use it until a test
  // changes its mode.
  if (mkdtemp(pattern.data()) == nullptr) KitFailure("mkdtemp");
  path = pattern;
}

TempDir::~TempDir() {
  // Taking the error code keeps remove_all from throwing file system errors, which would end the
  // process when thrown from a destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  // Copies until the end of the stream instead of asking for a size, which also suits the files in
  // /proc that report size 0. A file that cannot be opened gives an empty string, just as an empty
  // one does.
  bytes << file.rdbuf();
  return bytes.str();
}

bool PathExists(const std::string& path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0;
}

std::set<std::string> DirectoryEntries(const std::string& path) {
  std::set<std::string> names;
  DIR* directory = opendir(path.c_str());
  if (directory == nullptr) return names;
  while (const dirent* entry = readdir(directory)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.insert(name);
  }
  closedir(directory);
  return names;
}

// Each step runs only when those before it succeeded, and the first failure sets problem. Exactly
// one of problem and unmount is filled in the end, and the destructor goes by unmount. The paths
// stand in single quotes in the shell commands, so they must not contain one.
FatMount::FatMount(const TempDir& dir) : image(dir / "fat.img"), point(dir / "fat") {
  if (geteuid() != 0) {
    problem = "mounting needs root";
  } else if (mkdir(point.c_str(), 0777) != 0 || std::system(("truncate -s 4M '" + image + "'").c_str()) != 0) {
    problem = "cannot make the image";
  } else if (std::system(("mkfs.vfat '" + image + "' >/dev/null 2>&1").c_str()) != 0) {
    problem = "mkfs.vfat (dosfstools) is not installed";
  } else if (std::system(("mount -t vfat -o loop '" + image + "' '" + point + "' >/dev/null 2>&1").c_str()) == 0) {
    unmount = "umount '" + point + "'";
  } else if (std::system(("fusefat -o rw+ '" + image + "' '" + point + "' >/dev/null 2>&1").c_str()) == 0) {
    unmount = "fusermount -u '" + point + "'";
  } else {
    problem = "no FAT file system can be mounted here (no loop device or FAT driver, no fusefat)";
  }
}

// Must run before the TempDir is removed, so declare the mount after its directory: locals are
// destroyed in reverse order.
FatMount::~FatMount() {
  if (unmount.empty()) return;
  // A busy mount is tried again for a while; one left behind would keep the
  // temporary directory from going, so that ends the tests.
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (std::system((unmount + " >/dev/null 2>&1").c_str()) == 0) return;
    // With 100 attempts and 100 ms between them, a busy mount gets at least 10 seconds.
    usleep(100 * 1000);
  }
  std::abort();
}

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const RunOptions& options) {
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) KitFailure("pipe");
  if (options.closedConsole) {
    // Standard output becomes a pipe whose reading end is already closed.
    int gone[2];
    if (pipe(gone) != 0) KitFailure("pipe");
    close(gone[0]);
    // Takes the place of the writing end of out, whose last copy closes here. The child's writes
    // then find no reader, and reading out[0] reports the end at once, so run.out stays empty.
    dup2(gone[1], out[1]);
    close(gone[1]);
  }
  const std::vector<std::string> wrapper = TestWrapper();
  std::vector<char*> argv = ArgumentVector(wrapper, program, arguments);
  const pid_t pid = options.unprivileged && geteuid() == 0 ? ForkUnprivileged(argv, in, out, err, options)
                                                            : Spawn(argv, in, out, err, options);
  if (pid < 0) KitFailure("fork");
  // Our copies of the child's ends must go: while this process held out[1] or err[1], the reads
  // below would never see an end.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // A child may end before it has read all its input. Writing to it then fails with an error,
  // where the signal would end the test process. The setting stays in force after the return.
  signal(SIGPIPE, SIG_IGN);

  ProgramRun run;
  std::string_view pending = options.input;
  if (pending.empty()) {
    // Closing the pipe is what ends the child's standard input, and -1 marks it as done for the
    // loop.
    close(in[1]);
    in[1] = -1;
  } else {
    // Fed as the child takes it, while its output is read: a child may write
    // much before it has read all its input.
    fcntl(in[1], F_SETFL, O_NONBLOCK);
  }
  pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in[1], POLLOUT, 0}};
  // Counts the output pipes not yet at their end. The loop runs until both have ended and the
  // input is closed, so a background job that still holds one of them keeps it going.
  int open = 2;
  while (open > 0 || in[1] >= 0) {
    // poll skips negative descriptors, so a closed pipe drops out of the set without moving the
    // others.
    fds[2].fd = in[1];
    // The limit is 60 seconds without any event, not for the whole run; each piece of output
    // starts it again.
    if (poll(fds, 3, 60000) <= 0) {
      kill(pid, SIGKILL);  // a hung child fails its test instead of the whole run
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // Takes any event, not just POLLIN: a hang-up without data must also reach the read, whose 0
      // closes the pipe.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[65536];
      const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      } else {
        (i == 0 ? run.out : run.err).append(buffer, static_cast<std::size_t>(got));
      }
    }
    if (in[1] >= 0 && fds[2].revents != 0) {
      const ssize_t put = (fds[2].revents & POLLOUT) ? write(in[1], pending.data(), pending.size()) : -1;
      if (put > 0) pending.remove_prefix(static_cast<std::size_t>(put));
      // A full pipe is no failure; the rest waits for the next round. If a write takes 65536 of
      // 100000 bytes, 34464 stay pending. Any other failure, or nothing left to send, closes the
      // input.
      const bool full = put < 0 && errno == EAGAIN;
      if ((put <= 0 && !full) || pending.empty()) {
        close(in[1]);
        in[1] = -1;
      }
    }
  }
  // Pipes are still open here only when the loop was left early.
  for (int i = 0; i < 2; ++i) {
    if (fds[i].fd >= 0) close(fds[i].fd);
  }
  if (in[1] >= 0) close(in[1]);
  // After a time-out kill this gives status -1 and signal SIGKILL.
  run.status = WaitStatus(pid, run.signal);
  return run;
}

bool StartOnPty(PtySession& session, const std::string& program, const std::vector<std::string>& arguments,
                const std::string& directory, const std::string& term,
                const std::vector<std::string>& environment) {
  // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test process.
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return false;
  const std::string slaveName = ptsname(master);
  const std::vector<std::string> wrapper = TestWrapper();
  std::vector<char*> argv = ArgumentVector(wrapper, program, arguments);
  const pid_t pid = fork();
  if (pid == 0) {
    // Only the leader of a new session without a terminal can take one with TIOCSCTTY. With it,
    // keys such as Ctrl-C reach the child as signals.
    setsid();
    const int slave = open(slaveName.c_str(), O_RDWR);
    if (slave < 0) _exit(127);
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, STDIN_FILENO);
    dup2(slave, STDOUT_FILENO);
    dup2(slave, STDERR_FILENO);
    if (slave > STDERR_FILENO) close(slave);
    close(master);
    // Unlike in RunOptions, the directory cannot be left empty: chdir would fail and the child end
    // with 127.
    if (chdir(directory.c_str()) != 0) _exit(127);
    setenv("TERM", term.c_str(), 1);
    // putenv keeps the pointer and copies nothing, which is enough here because the strings live
    // in the child's memory until the exec.
    for (const std::string& setting : environment) putenv(const_cast<char*>(setting.c_str()));
    execvp(argv[0], argv.data());
    _exit(127);
  }
  session.pid = pid;
  session.master = master;
  // True says only that the fork succeeded. A program that could not be started shows later, as
  // status 127 from WaitForExit.
  return pid > 0;
}

bool ReadUntil(PtySession& session, std::string_view needle, int timeoutMilliseconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
  // Searches everything received since the start, so a needle split between two reads is found,
  // but one that appeared earlier matches at once. To wait for a repeated prompt, use text that is
  // new.
  while (session.transcript.find(needle) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd fd{session.master, POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) return false;
    char buffer[4096];
    const ssize_t got = read(session.master, buffer, sizeof buffer);
    if (got <= 0) return false;
    session.transcript.append(buffer, static_cast<std::size_t>(got));
  }
  return true;
}

void SendKeys(PtySession& session, std::string_view keys) {
  while (!keys.empty()) {
    const ssize_t put = write(session.master, keys.data(), keys.size());
    if (put <= 0) return;
    keys.remove_prefix(static_cast<std::size_t>(put));
  }
}

int WaitForExit(PtySession& session, int timeoutMilliseconds) {
  // Reads until the terminal closes (EIO once the child is gone), then reaps it.
  ReadUntil(session, std::string_view("\xff\xfe never printed \xfe\xff"), timeoutMilliseconds);
  int status = 0;
  pid_t reaped = 0;
  // The child can close its terminal a little before it ends, so it gets up to 500 waits of 10 ms,
  // about 5 seconds, before it is killed.
  for (int tries = 0; tries < 500 && reaped == 0; ++tries) {
    reaped = waitpid(session.pid, &status, WNOHANG);
    if (reaped == 0) usleep(10000);
  }
  if (reaped == 0) {
    kill(session.pid, SIGKILL);
    waitpid(session.pid, &status, 0);
    return -1;
  }
  close(session.master);
  session.master = -1;
  session.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The processes whose working directory is directory: a run and its jobs.
std::vector<pid_t> ProcessesIn(const std::string& directory) {
  std::vector<pid_t> found;
  // The cwd links in /proc hold resolved paths, so a directory reached through a symbolic link
  // would not match unresolved. canonical throws when the directory does not exist.
  const std::string wanted = std::filesystem::canonical(directory).string();
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return found;
  while (const dirent* entry = readdir(proc)) {
    const std::string name = entry->d_name;
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    char target[4096];
    // readlink adds no closing zero, hence the string built from length. It fails for a process
    // that has just ended or may not be inspected, and such a process is passed over.
    const ssize_t length = readlink(("/proc/" + name + "/cwd").c_str(), target, sizeof target);
    if (length > 0 && std::string(target, static_cast<std::size_t>(length)) == wanted) found.push_back(std::stoi(name));
  }
  closedir(proc);
  return found;
}

// The one process in directory whose parent is this test: the run itself.
pid_t RunIn(const std::string& directory) {
  for (const pid_t pid : ProcessesIn(directory)) {
    std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    // The program's name stands in parentheses and may itself contain blanks or ")", so the last
    // one counts. In "12 (a) b) S 77 1" the text 4 characters on starts with 77, the parent. A
    // process that has ended meanwhile gives empty text and is skipped.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    // ") S PPID ...": the state, then the parent.
    if (std::stoi(stat.substr(close + 4)) == getpid()) return pid;
  }
  return -1;
}
