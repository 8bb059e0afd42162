// The information options: --help (or -h) and --version.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "converter/run.h"

// The version every program and document of this build carries.
inline constexpr std::string_view ProgramVersion = LMN_VERSION;

// The usage text: synopsis, the arguments, the prompts and the exit statuses.
std::string UsageText(const ConverterProfile& profile);

// The version text: the program's name and version, then the licence.
std::string VersionText(const ConverterProfile& profile);

// The exit status when the help or version text could not be written.
inline constexpr int ExitInformationUnwritten = 1;

// When the command line asks for help or the version, writes that text on
// standard output and returns true with status ExitConverted, or, when the
// text could not be written, with the reason on standard error and status
// ExitInformationUnwritten. Otherwise writes nothing and returns false.
bool AnswerInformationRequest(const ConverterProfile& profile, const CommandLine& line, int& status);
