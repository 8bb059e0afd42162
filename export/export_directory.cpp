#include "export/export_directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "export/note_file_names.h"

Status OpenExportDirectory(ExportDirectory& directory, const std::string& path) {
  const bool inParent = directory.parent >= 0;
  const int at = inParent ? directory.parent : AT_FDCWD;
  const char* name = inParent ? directory.entry.c_str() : path.c_str();
  directory.createdHere = mkdirat(at, name, 0777) == 0;
  if (!directory.createdHere && errno != EEXIST) return FailedStatus(errno);
  const int descriptor = openat(at, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | (directory.followLink ? 0 : O_NOFOLLOW));
  if (descriptor < 0) return FailedStatus(errno);
  directory.descriptor = descriptor;
  directory.path = path;
  return StatusOk;
}

Status CreateUniqueFile(ExportDirectory& directory, std::string_view base, std::string_view extension, std::string& name,
                     int& descriptor) {
  const std::string unnumbered = NumberedFileName(base, 1, extension);
  const auto hint = directory.nextNumber.find(unnumbered);
  for (std::uint32_t number = hint == directory.nextNumber.end() ? 1 : hint->second;; ++number) {
    std::string candidate = NumberedFileName(base, number, extension);
    const int opened = openat(directory.descriptor, candidate.c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
    name = std::move(candidate);
    if (opened >= 0) {
      // Only a name found taken twice or more is remembered: distinct titles,
      // also in a second run into the same directory, keep no entry per note.
      if (number > 2) directory.nextNumber[unnumbered] = number + 1;
      descriptor = opened;
      return StatusOk;
    }
    if (errno == EINTR) {
      --number;
      continue;
    }
    if (errno != EEXIST || number == std::numeric_limits<std::uint32_t>::max()) return FailedStatus(errno);
  }
}

std::string EntryPath(const ExportDirectory& directory, std::string_view name) {
  std::string path = directory.path;
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  return path;
}

void CloseExportDirectory(ExportDirectory& directory) {
  // A directory opened for reading has nothing to write out, so its close
  // cannot lose anything.
  close(directory.descriptor);
  directory.descriptor = -1;
  // rmdir removes only an empty directory: a file in it, ours or not, keeps it.
  if (!directory.createdHere) return;
  if (directory.parent >= 0) {
    unlinkat(directory.parent, directory.entry.c_str(), AT_REMOVEDIR);
  } else {
    rmdir(directory.path.c_str());
  }
}
