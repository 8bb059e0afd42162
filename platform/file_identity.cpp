/*
 * Asks the system for a file's device, inode and kind, by name or by descriptor, so that two hard
 * links compare as one file.
 */
#include "platform/file_identity.h"

#include <cerrno>

FileIdentity IdentityOf(const struct stat& status) {
  return FileIdentity{status.st_dev, status.st_ino, S_ISREG(status.st_mode), S_ISDIR(status.st_mode)};
}

bool NameReachesSystem(const std::string& name) { return name.find('\0') == std::string::npos; }

// Inode numbers repeat across devices, so both must match.
bool SameFile(const FileIdentity& a, const FileIdentity& b) { return a.device == b.device && a.inode == b.inode; }

Status IdentifyName(const std::string& name, FileIdentity& identity) {
  if (!NameReachesSystem(name)) return FailedStatus(ENOENT);
  struct stat status {};
  if (stat(name.c_str(), &status) != 0) return FailedStatus(errno);
  // Set only on success: a failed lookup leaves the caller's identity as it was.
  identity = IdentityOf(status);
  return StatusOk;
}

Status IdentifyDescriptor(int descriptor, FileIdentity& identity) {
  struct stat status {};
  if (fstat(descriptor, &status) != 0) return FailedStatus(errno);
  identity = IdentityOf(status);
  return StatusOk;
}

bool IsDanglingLink(const std::string& name) {
  struct stat status {};
  if (!NameReachesSystem(name) || lstat(name.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return false;
  // Unlike lstat, stat follows the link; a loop (ELOOP) or a barred directory (EACCES) gives
  // false.
  return stat(name.c_str(), &status) != 0 && errno == ENOENT;
}
