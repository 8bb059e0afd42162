// Which file a name or an open file refers to, and names as the system takes them.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

#include "platform/result.h"

struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool regular = false;
  bool directory = false;
};

bool SameFile(const FileIdentity& a, const FileIdentity& b);

// The identity of the file status describes.
FileIdentity IdentityOf(const struct stat& status);

// A file name reaches the system as a C string: one holding a zero byte
// would end early and name another file.
bool NameReachesSystem(const std::string& name);

// Identifies the file that name refers to (symbolic links followed); failed
// when the name cannot be looked up. A name holding a zero byte names no file.
Status IdentifyName(const std::string& name, FileIdentity& identity);

// Identifies the file open as descriptor; failed when it is not open.
Status IdentifyDescriptor(int descriptor, FileIdentity& identity);

// True when name is a symbolic link whose target does not exist.
bool IsDanglingLink(const std::string& name);
