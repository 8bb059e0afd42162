// The directory that notes are exported into, and files created in it without
// ever replacing one that is there.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/result.h"

struct ExportDirectory {
  int descriptor = -1;
  std::string path;
  bool createdHere = false;  // made by this run, not found
  // Set before the opening: whether a symbolic link by the directory's name
  // is followed (the name the user gave) or refused (a name the run made).
  bool followLink = true;
  // Set before the opening to make it as entry in the folder open as parent
  // (kept open by the caller), path then naming it in messages only.
  int parent = -1;
  std::string entry;
  // For each unnumbered name found taken twice or more, the first number worth
  // trying: the ones below it were taken when last tried. Only a hint; O_EXCL
  // decides.
  std::unordered_map<std::string, std::uint32_t> nextNumber;
};

// Opens path as a directory, creating it when it is missing (its parents are
// not created). Fails with ENOENT for a missing parent, ENOTDIR when path is
// something other than a directory (a symbolic link that is not to be
// followed included).
Status OpenExportDirectory(ExportDirectory& directory, const std::string& path);

// Creates base + extension in the directory for writing, or, when that name is
// taken, the first of "base (2)" + extension, "base (3)" + extension, ... that
// is free. "Taken" is what the file system says (O_CREAT|O_EXCL, so names are
// compared as it compares them; a symbolic link counts as taken). Done with
// name and descriptor set, or failed with name the one tried last.
Status CreateUniqueFile(ExportDirectory& directory, std::string_view base, std::string_view extension, std::string& name,
                     int& descriptor);

// The path of the entry name in the directory, for messages: "DIR/NAME".
std::string EntryPath(const ExportDirectory& directory, std::string_view name);

// Closes the directory; when this run created it and nothing was put in it,
// removes it again.
void CloseExportDirectory(ExportDirectory& directory);
