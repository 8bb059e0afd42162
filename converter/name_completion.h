// Names as the dialogue completes them: home directories in typed names, and
// the default extensions.
#pragma once

#include <string>
#include <string_view>

inline constexpr std::string_view InputExtension = ".lmn";
inline constexpr std::string_view OutputExtension = ".txt";
inline constexpr std::string_view EnexExtension = ".enex";
inline constexpr std::string_view JsonLinesExtension = ".jsonl";
// The input's extension as the notes program's own system wrote it.
inline constexpr std::string_view InputExtensionUpperCase = ".LMN";

// A typed name starting with "~/" or "~USER/" with the home directory in
// place of "~" or "~USER", as the shell expands it; otherwise, and for a user
// without a home directory, as typed.
std::string ExpandHomeDirectory(const std::string& typed);

// name with InputExtension when its final path component has no full stop
// and it names no pipe, FIFO or device; but with InputExtensionUpperCase when
// only that file exists.
std::string CompleteInputName(const std::string& name);

// The extension an OUTPUT gets: OutputExtension, or the format's (--enex, --json).
std::string_view OutputExtensionFor(bool enex, bool json);

// name with extension when its final path component has no full stop.
std::string CompleteOutputName(const std::string& name, std::string_view extension);

// The text after the last "/" or "\"; where there is neither, after the last ":".
std::string_view FinalPathComponent(std::string_view name);

// True when the final path component holds a full stop.
bool HasExtension(std::string_view name);

// False when the name cannot be looked up or is a directory; true otherwise.
bool FileExists(const std::string& name);
