// The command line of both programs: options in GNU getopt_long style, and
// the file names that remain.
#pragma once

#include <string>
#include <string_view>
#include <vector>

enum class LineEnds { CrLf, Lf };

// What the command line asks for. Every option sets one field.
struct CommandLine {
  std::vector<std::string> names;  // INPUT and OUTPUT, in order (further names are ignored), or the inputs
                                   // (many archives, --list, --check)
  bool help = false;
  bool version = false;
  bool yes = false;        // replace an existing output without asking
  bool noClobber = false;  // never replace an existing output
  bool quiet = false;      // no introduction, dots, summary or closing banner
  std::string charset;     // the notes' 8-bit character set, empty: bytes as stored
  LineEnds lineEnds = LineEnds::CrLf;
  bool list = false;     // list the notes of each input on standard output instead of converting
  bool json = false;     // the listing as one JSON object per note; without --list, the notes as JSON Lines
  bool check = false;    // check each input whole, writing nothing but the verdict
  bool salvage = false;  // convert past damage, marking what was lost
  std::string split;            // each note into a file of its own in this directory
  bool markdown = false;        // split notes start with "# Title"; .md files
  bool enex = false;            // the notes as one ENEX (XML) file
  std::string outputDirectory;  // every name an input, each into DIRECTORY/NAME.txt
  unsigned jobs = 1;  // many archives: how many are converted at once; 0 for one per processor
};

// The most archives --jobs converts at once: each takes a process and up to
// three descriptors of the run's, which stay well within the usual limit of
// 1,024 open files.
inline constexpr unsigned MostJobs = 256;

// True when the names are all inputs, each converted on its own: with
// --output-dir, or --split and more than one name.
bool IsManyArchives(const CommandLine& line);

// True for the formats written in UTF-8 (--markdown, --enex, --json outside
// --list): their texts are decoded as CP1252 unless a set is named.
bool WritesUtf8(const CommandLine& line);

// The name that stands for standard input (as INPUT) or standard output (as OUTPUT).
inline constexpr std::string_view StandardStreamName = "-";

// Fills line from the arguments (program name excluded). Options may stand
// anywhere; "--" ends them; short options group ("-qy"); an option's argument
// follows as "--opt=VALUE", "--opt VALUE", "-cVALUE" or "-c VALUE"; a long
// option may be shortened to any unambiguous prefix. Parsing stops at --help
// or --version. Returns "" or the usage error (one line, without the program
// name), and checks the combinations the options allow.
std::string ParseCommandLine(const std::vector<std::string>& arguments, CommandLine& line);

// One option as the command line spells it: its letter (0 for none), its
// long name, and whether it takes a value. The shells' completions are
// tested against this list.
struct OptionSpelling {
  char letter;
  std::string_view name;
  bool takesValue;
};

// Every option the parser knows, in the order of its table.
std::vector<OptionSpelling> KnownOptions();

// The two lines a usage error is reported with on standard error.
std::string UsageErrorText(std::string_view programName, std::string_view error);
