#include "converter/name_completion.h"

#include "platform/file_identity.h"
#include "platform/home_directory.h"

std::string ExpandHomeDirectory(const std::string& typed) {
  if (typed.empty() || typed[0] != '~') return typed;
  const std::size_t slash = typed.find('/');
  if (slash == std::string::npos) return typed;
  std::string home;
  if (!HomeDirectory(std::string_view(typed).substr(1, slash - 1), home)) return typed;
  return home + typed.substr(slash);
}

namespace {

// True when name is an existing entry that is neither a regular file nor a directory.
bool IsSpecialFile(const std::string& name) {
  FileIdentity identity;
  return IsOk(IdentifyName(name, identity)) && !identity.regular && !identity.directory;
}

}  // namespace

std::string CompleteInputName(const std::string& name) {
  // A pipe, FIFO or device is named exactly (as /dev/fd/63 for a process
  // substitution): only a name that is no such entry gets the extension.
  if (HasExtension(name) || IsSpecialFile(name)) return name;
  const std::string lowerCase = name + std::string(InputExtension);
  if (FileExists(lowerCase)) return lowerCase;
  const std::string upperCase = name + std::string(InputExtensionUpperCase);
  return FileExists(upperCase) ? upperCase : lowerCase;
}

std::string_view OutputExtensionFor(bool enex, bool json) {
  return enex ? EnexExtension : json ? JsonLinesExtension : OutputExtension;
}

std::string CompleteOutputName(const std::string& name, std::string_view extension) {
  // As for the input: a pipe, FIFO or device (/dev/null, /dev/stdout, the
  // /dev/fd/63 of a process substitution) is written as named.
  return HasExtension(name) || IsSpecialFile(name) ? name : name + std::string(extension);
}

std::string_view FinalPathComponent(std::string_view name) {
  std::size_t separator = name.find_last_of("/\\");
  if (separator == std::string_view::npos) separator = name.find_last_of(':');
  return separator == std::string_view::npos ? name : name.substr(separator + 1);
}

bool HasExtension(std::string_view name) { return FinalPathComponent(name).find('.') != std::string_view::npos; }

bool FileExists(const std::string& name) {
  FileIdentity identity;
  return IsOk(IdentifyName(name, identity)) && !identity.directory;
}
