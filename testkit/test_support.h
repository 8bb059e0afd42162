// Helpers for tests that run the built programs: temporary directories, files,
// and child processes on pipes or on a pseudo-terminal.
#pragma once

#include <sys/types.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

// A fresh directory, removed with everything in it when the record goes.
struct TempDir {
  std::string path;
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string operator/(std::string_view name) const { return path + "/" + std::string(name); }
};

void WriteFile(const std::string& path, std::string_view bytes);
std::string ReadFile(const std::string& path);
bool PathExists(const std::string& path);  // lstat: links count as themselves
// The names in a directory, "." and ".." left out; empty when it cannot be read.
std::set<std::string> DirectoryEntries(const std::string& path);

// A FAT file system image in dir, mounted at dir/fat for the record's life:
// through a loop device where the kernel has FAT, otherwise through the FUSE
// FAT driver. problem tells why there is none (not root, no mkfs.vfat, no
// driver); a test then skips.
struct FatMount {
  std::string image, point, unmount, problem;
  explicit FatMount(const TempDir& dir);
  ~FatMount();
  FatMount(const FatMount&) = delete;
  FatMount& operator=(const FatMount&) = delete;
};

struct RunOptions {
  std::string directory;       // working directory of the child
  std::string input;           // written to its standard input, which then ends
  bool unprivileged = false;   // when run as root, run the child as nobody
  std::vector<std::string> environment;  // NAME=value entries added to the child's
  std::vector<int> closedStreams;        // standard descriptors the child starts without
  bool closedConsole = false;           // standard output is a pipe that nobody reads
  std::string outputFile;               // standard output goes to this file, opened for writing
  std::string inputFile;                // standard input comes from this file, opened for reading
  bool errorWithOutput = false;         // standard error goes where standard output goes, as with 2>&1
};

// Options for a run in directory with typed as its standard input; the rest
// stay as they are by default.
RunOptions InDirectory(const std::string& directory, const std::string& typed = "");

// LMN_TEST_WRAPPER, when set, is a command (words separated by blanks) that runs
// every program the tests start, such as a memory checker.
std::vector<std::string> TestWrapper();

struct ProgramRun {
  std::string out;
  std::string err;
  int status = -1;     // exit status, or -1 when it did not exit normally
  int signal = 0;      // the signal that ended it, if any
};

// Runs program with arguments, its standard input fed from options.input.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const RunOptions& options);

// A child on a pseudo-terminal, as a person at a terminal would run it.
struct PtySession {
  pid_t pid = -1;
  int master = -1;
  std::string transcript;  // everything the child wrote so far
  int signal = 0;          // the signal that ended it, once WaitForExit has seen it end
};

// environment: further NAME=VALUE settings for the child.
bool StartOnPty(PtySession& session, const std::string& program, const std::vector<std::string>& arguments,
                const std::string& directory, const std::string& term,
                const std::vector<std::string>& environment = {});
// Reads until the transcript holds needle; false on time-out or end.
bool ReadUntil(PtySession& session, std::string_view needle, int timeoutMilliseconds = 10000);
void SendKeys(PtySession& session, std::string_view keys);
// Reads to the end and waits; returns the exit status, or -1 when killed by a signal.
int WaitForExit(PtySession& session, int timeoutMilliseconds = 10000);

// The processes whose working directory is directory: a run and its jobs.
std::vector<pid_t> ProcessesIn(const std::string& directory);

// The one process in directory whose parent is this process: the run itself;
// -1 when there is none.
pid_t RunIn(const std::string& directory);
