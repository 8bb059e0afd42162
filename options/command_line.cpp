#include "options/command_line.h"

#include <array>

#include "platform/terminal_text.h"

namespace {

enum class Argument { None, Required };

// True when a and b differ at most in the case of ASCII letters.
bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t at = 0; at < a.size(); ++at) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[at]) != lower(b[at])) return false;
  }
  return true;
}

// A word of the command line as an error quotes it: its control bytes as
// escapes, so that the error stays one line and cannot steer a terminal.
std::string Shown(std::string_view word) { return VisibleControlBytes(word); }

// One option: its short letter (0 for none), its long name, whether it takes
// an argument, and what it does to the record: returns "" or an error.
struct OptionRow {
  char letter;
  std::string_view name;
  Argument argument;
  // A plain function pointer will do, as the functions in the table capture nothing and reach the
  // record through their parameter.
  std::string (*apply)(CommandLine& line, std::string_view value);
};

// To add an option: add its field to CommandLine, one row here, and its lines
// to the usage text (converter/usage.cpp) and the manual page. Rows are looked
// up by exact name first, then by unambiguous prefix.
constexpr std::array Options = {
    OptionRow{'h', "help", Argument::None, [](CommandLine& l, std::string_view) { l.help = true; return std::string(); }},
    OptionRow{0, "version", Argument::None, [](CommandLine& l, std::string_view) { l.version = true; return std::string(); }},
    OptionRow{'y', "yes", Argument::None, [](CommandLine& l, std::string_view) { l.yes = true; return std::string(); }},
    OptionRow{'n', "no-clobber", Argument::None,
              [](CommandLine& l, std::string_view) { l.noClobber = true; return std::string(); }},
    OptionRow{'q', "quiet", Argument::None, [](CommandLine& l, std::string_view) { l.quiet = true; return std::string(); }},
    OptionRow{'u', "utf8", Argument::None,
              [](CommandLine& l, std::string_view) { l.charset = "CP1252"; return std::string(); }},
    OptionRow{'c', "charset", Argument::Required,
              [](CommandLine& l, std::string_view value) {
                if (value.empty()) return std::string("option '--charset' needs a character set name");
                l.charset = std::string(value);
                return std::string();
              }},
    OptionRow{0, "eol", Argument::Required,
              [](CommandLine& l, std::string_view value) {
                if (EqualIgnoringCase(value, "crlf")) {
                  l.lineEnds = LineEnds::CrLf;
                } else if (EqualIgnoringCase(value, "lf")) {
                  l.lineEnds = LineEnds::Lf;
                } else {
                  return "invalid argument '" + Shown(value) + "' for '--eol' (crlf or lf)";
                }
                return std::string();
              }},
    OptionRow{0, "list", Argument::None, [](CommandLine& l, std::string_view) { l.list = true; return std::string(); }},
    OptionRow{0, "json", Argument::None, [](CommandLine& l, std::string_view) { l.json = true; return std::string(); }},
    OptionRow{0, "check", Argument::None, [](CommandLine& l, std::string_view) { l.check = true; return std::string(); }},
    OptionRow{0, "salvage", Argument::None,
              [](CommandLine& l, std::string_view) { l.salvage = true; return std::string(); }},
    OptionRow{0, "split", Argument::Required,
              [](CommandLine& l, std::string_view value) {
                if (value.empty()) return std::string("option '--split' needs a directory name");
                l.split = std::string(value);
                return std::string();
              }},
    OptionRow{0, "markdown", Argument::None,
              [](CommandLine& l, std::string_view) { l.markdown = true; return std::string(); }},
    OptionRow{0, "enex", Argument::None, [](CommandLine& l, std::string_view) { l.enex = true; return std::string(); }},
    OptionRow{0, "output-dir", Argument::Required,
              [](CommandLine& l, std::string_view value) {
                if (value.empty()) return std::string("option '--output-dir' needs a directory name");
                l.outputDirectory = std::string(value);
                return std::string();
              }},
    OptionRow{'j', "jobs", Argument::Required,
              [](CommandLine& l, std::string_view value) {
                unsigned number = 0;
                bool digits = !value.empty() && value.size() <= 4;
                for (const char c : value) {
                  digits = digits && c >= '0' && c <= '9';
                  if (digits) number = number * 10 + static_cast<unsigned>(c - '0');
                }
                if (!digits || number > MostJobs) {
                  return "invalid argument '" + Shown(value) + "' for '--jobs' (0 to " + std::to_string(MostJobs) +
                         ", 0: one per processor)";
                }
                l.jobs = number;
                return std::string();
              }},
};

const OptionRow* FindLetter(char letter) {
  for (const OptionRow& row : Options) {
    // Rows without a letter hold 0; the first test keeps a zero byte inside an argument from
    // matching one of them.
    if (row.letter != 0 && row.letter == letter) return &row;
  }
  return nullptr;
}

// The row named name exactly, or the only one it is a prefix of; error tells
// why there is none.
const OptionRow* FindName(std::string_view name, std::string& error) {
  const OptionRow* found = nullptr;
  std::string candidates;
  int matches = 0;
  for (const OptionRow& row : Options) {
    if (row.name == name) return &row;
    if (row.name.substr(0, name.size()) == name) {
      found = &row;
      ++matches;
      candidates += " '--" + std::string(row.name) + "'";
    }
  }
  if (matches == 1) return found;
  error = matches == 0 ? "unrecognized option '--" + Shown(name) + "'"
                       : "option '--" + Shown(name) + "' is ambiguous; possibilities:" + candidates;
  return nullptr;
}

// Once this is true the rest is left unread, even within a group of letters: "-hx" asks for help
// and the x is not reported.
bool Ends(const CommandLine& line) { return line.help || line.version; }

// "--name" or "--name=value"; the value may be the next argument. index
// points at the argument and is moved past what was used.
std::string ParseLong(const std::vector<std::string>& arguments, std::size_t& index, CommandLine& line) {
  const std::string_view word = std::string_view(arguments[index]).substr(2);
  const std::size_t equals = word.find('=');
  // Without '=' the position is npos, and substr then takes the whole word.
  const std::string_view name = word.substr(0, equals);
  std::string error;
  const OptionRow* row = FindName(name, error);
  if (row == nullptr) return error;
  // Messages after this point show the full name, even for a shortened option: "--ver=1" is
  // reported as '--version'.
  const std::string shown = "--" + std::string(row->name);
  // Moved before a value is looked for, so that index now stands at the argument that may be the
  // value.
  ++index;
  if (row->argument == Argument::None) {
    // The '=' alone is enough to be refused: "--yes=" fails too, although its value is empty.
    if (equals != std::string_view::npos) return "option '" + shown + "' doesn't allow an argument";
    return row->apply(line, {});
  }
  // The word was cut at its first '=', so later ones belong to the value: "--split=a=b" names the
  // directory "a=b".
  if (equals != std::string_view::npos) return row->apply(line, word.substr(equals + 1));
  if (index == arguments.size()) return "option '" + shown + "' requires an argument";
  // The next argument is taken whatever it looks like, even "--", and index moves past it so that
  // it isn't read again as an option or a name.
  return row->apply(line, arguments[index++]);
}

// "-abc": each letter an option; one that takes an argument takes the rest of
// the word, or else the next argument.
std::string ParseShort(const std::vector<std::string>& arguments, std::size_t& index, CommandLine& line) {
  const std::string_view word = arguments[index];
  ++index;
  for (std::size_t at = 1; at < word.size(); ++at) {
    const OptionRow* row = FindLetter(word[at]);
    if (row == nullptr) return "invalid option -- '" + Shown(word.substr(at, 1)) + "'";
    if (row->argument == Argument::Required) {
      if (at + 1 < word.size()) return row->apply(line, word.substr(at + 1));
      if (index == arguments.size()) return "option requires an argument -- '" + std::string(1, word[at]) + "'";
      return row->apply(line, arguments[index++]);
    }
    std::string error = row->apply(line, {});
    if (!error.empty() || Ends(line)) return error;
  }
  return {};
}

// The combinations of --list, --check and --salvage that cannot be honoured:
// the first two read their inputs alone and write no file, a stream among
// them once; --salvage reads its input anywhere, so not from a stream.
std::string CheckInspection(const CommandLine& line) {
  if (line.json && line.check) return "options '--json' and '--check' exclude each other";
  if (line.enex && (line.list || line.check)) return "option '--enex' is for a conversion, not a listing or a check";
  if (line.list && line.check) return "options '--list' and '--check' exclude each other";
  if (line.salvage && (line.list || line.check)) return "option '--salvage' is for a conversion, not a listing or a check";
  const std::string option = line.list ? "--list" : line.check ? "--check" : line.salvage ? "--salvage" : "";
  if (option.empty()) return {};
  if (!line.salvage && (!line.split.empty() || !line.outputDirectory.empty())) {
    return "option '" + option + "' writes no files: not with '" + (line.split.empty() ? "--output-dir" : "--split") +
           "'";
  }
  if (line.salvage) {
    if (!line.names.empty() && line.names[0] == StandardStreamName) {
      return "option '--salvage' needs INPUT to be a file, not standard input";
    }
    return {};
  }
  if (line.names.empty()) return "option '" + option + "' needs INPUT";
  std::size_t standardInputs = 0;
  for (const std::string& name : line.names) standardInputs += name == StandardStreamName ? 1 : 0;
  if (standardInputs > 1) return "standard input can be named only once";
  return {};
}

// The combinations that cannot be honoured.
std::string CheckCombination(const CommandLine& line) {
  if (line.yes && line.noClobber) return "options '--yes' and '--no-clobber' exclude each other";
  // Archives converted at once cannot each ask whether to replace an output.
  if (line.jobs != 1 && !line.yes && !line.noClobber) return "option '--jobs' needs '--yes' or '--no-clobber'";
  std::string inspection = CheckInspection(line);
  if (!inspection.empty()) return inspection;
  if (!line.split.empty() && !line.outputDirectory.empty()) {
    return "options '--split' and '--output-dir' exclude each other";
  }
  if (line.markdown && line.split.empty()) return "option '--markdown' needs '--split'";
  if (line.enex && line.json) return "options '--enex' and '--json' exclude each other";
  if (!line.split.empty() && (line.enex || line.json)) {
    return std::string("option '") + (line.enex ? "--enex" : "--json") + "' writes one file: not with '--split'";
  }
  if (!line.outputDirectory.empty() && line.names.empty()) return "option '--output-dir' needs the names of the archives";
  if (IsManyArchives(line)) {
    for (const std::string& name : line.names) {
      if (name == StandardStreamName) return "standard input can't be one of several archives";
    }
  } else if (line.split.empty() && !line.list && !line.check && !line.names.empty() &&
             line.names[0] == StandardStreamName && line.names.size() < 2) {
    return "standard input as INPUT needs an OUTPUT name";
  }
  return {};
}

}  // namespace

bool WritesUtf8(const CommandLine& line) { return line.markdown || line.enex || (line.json && !line.list); }

bool IsManyArchives(const CommandLine& line) {
  // With --split the answer depends on the number of names, so it holds only once all of them have
  // been gathered.
  return !line.outputDirectory.empty() || (!line.split.empty() && line.names.size() > 1);
}

std::string ParseCommandLine(const std::vector<std::string>& arguments, CommandLine& line) {
  std::size_t index = 0;
  while (index < arguments.size()) {
    const std::string& word = arguments[index];
    if (word == "--") {
      // Copies everything after the "--" itself; a second "--" among it is a name like any other.
      line.names.insert(line.names.end(), arguments.begin() + static_cast<std::ptrdiff_t>(index) + 1, arguments.end());
      break;
    }
    std::string error;
    // A lone "-" is too short for both option forms and so becomes a name, as does an empty
    // argument.
    if (word.size() > 2 && word.compare(0, 2, "--") == 0) {
      error = ParseLong(arguments, index, line);
    } else if (word.size() > 1 && word[0] == '-') {
      error = ParseShort(arguments, index, line);
    } else {
      line.names.push_back(word);
      ++index;
    }
    // The record keeps what the options before the error have set.
    if (!error.empty()) return error;
    // Returns without checking the combinations, so "-y -n -h" shows the help instead of
    // complaining about the first two.
    if (Ends(line)) return {};
  }
  return CheckCombination(line);
}

std::vector<OptionSpelling> KnownOptions() {
  std::vector<OptionSpelling> spellings;
  for (const OptionRow& row : Options) spellings.push_back({row.letter, row.name, row.argument == Argument::Required});
  return spellings;
}

// The error has to come without a line break of its own, as one is added after it.
std::string UsageErrorText(std::string_view programName, std::string_view error) {
  std::string text(programName);
  text += ": ";
  text += error;
  text += "\nTry '";
  text += programName;
  text += " --help' for more information.\n";
  return text;
}
